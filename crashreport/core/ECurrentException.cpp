#include "crashreport/core/ECurrentException.h"

#include <windows.h>

namespace crashreport {
namespace {

SRWLOCK lock = SRWLOCK_INIT;
TCurrentException current;
const void* lastObject = nullptr;
const void* lastAddress = nullptr;

}  // namespace

void SetCurrentException(const void* object, const void* address, uint8_t flag) {
    AcquireSRWLockExclusive(&lock);
    current = {object, address, flag};
    if (object) lastObject = object;
    if (address) lastAddress = address;
    ReleaseSRWLockExclusive(&lock);
}

void ClearCurrentException() {
    AcquireSRWLockExclusive(&lock);
    current = {};
    ReleaseSRWLockExclusive(&lock);
}

TCurrentException CurrentException() {
    AcquireSRWLockShared(&lock);
    const TCurrentException result = current;
    ReleaseSRWLockShared(&lock);
    return result;
}

const void* LastExceptionObject() {
    AcquireSRWLockShared(&lock);
    const void* result = lastObject;
    ReleaseSRWLockShared(&lock);
    return result;
}

const void* LastExceptionAddress() {
    AcquireSRWLockShared(&lock);
    const void* result = lastAddress;
    ReleaseSRWLockShared(&lock);
    return result;
}

}  // namespace crashreport
