/*
 * Counts start-up and shutdown calls: only the first InitializeZipLibrary sets up the registry,
 * signatures and cabinet bindings, and only the last matching FinalizeZipLibrary undoes them.
 */
#include "ziplib/ZipLibrary.h"

#include "ziplib/akCabGbls.h"
#include "ziplib/azCntn.h"
#include "ziplib/azZipObj.h"

namespace ziplib {
namespace {

int g_initializations = 0;

}  // namespace

void InitializeZipLibrary() {
    if (g_initializations++ > 0) return;
    InitializeClassRegistry();
    SetZipSignatures(0, 0, 0);
    InitializeArcKit(SystemLibraryLoader());
}

void FinalizeZipLibrary() {
    // A call with nothing initialized does nothing, so an extra finalize cannot push the count
    // below zero.
    if (g_initializations == 0 || --g_initializations > 0) return;
    FinalizeArcKit();
    FinalizeClassRegistry();
}

}  // namespace ziplib
