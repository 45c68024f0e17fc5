#include "ziplib/ZipLibrary.h"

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
}

void FinalizeZipLibrary() {
    if (g_initializations == 0 || --g_initializations > 0) return;
    FinalizeClassRegistry();
}

}  // namespace ziplib
