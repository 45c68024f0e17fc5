/*
 * Keeps the process's current exception state behind one slim reader/writer lock: writers take it
 * exclusively, readers shared, and every getter returns a copy made under the lock. The raise pair
 * is set and cleared around a dispatch, while the last non-null object and address outlive the
 * clear. The record is set and cleared by the handling whose options it carries.
 */
#include "crashreport/core/ECurrentException.h"

#include "framework/SlimLockHold.h"

namespace crashreport {
namespace {

SRWLOCK lock = SRWLOCK_INIT;
TCurrentException current;
const void* lastObject = nullptr;
const void* lastAddress = nullptr;
TRavelinExceptionRecord currentRecord;

}  // namespace

void SetCurrentException(const void* object, const void* address, uint8_t flag) {
    const framework::ExclusiveHold hold(lock);
    current = {object, address, flag};
    // Null arguments leave the last known values in place, so a later raise without an object or
    // address does not erase them.
    if (object) lastObject = object;
    if (address) lastAddress = address;
}

void ClearCurrentException() {
    const framework::ExclusiveHold hold(lock);
    current = {};
}

TCurrentException CurrentException() {
    const framework::SharedHold hold(lock);
    return current;
}

const void* LastExceptionObject() {
    const framework::SharedHold hold(lock);
    return lastObject;
}

const void* LastExceptionAddress() {
    const framework::SharedHold hold(lock);
    return lastAddress;
}

TRavelinExceptionRecord CurrentExceptionRecord() {
    const framework::SharedHold hold(lock);
    return currentRecord;
}

void SetCurrentExceptionRecord(const TRavelinExceptionRecord& record) {
    const framework::ExclusiveHold hold(lock);
    currentRecord = record;
}

void ClearCurrentExceptionRecord(const TRavelinModuleOptions* options) {
    const framework::ExclusiveHold hold(lock);
    // Comparing the options pointer leaves a record set by a different handling untouched.
    if (currentRecord.Options == options) currentRecord = {};
}

}  // namespace crashreport
