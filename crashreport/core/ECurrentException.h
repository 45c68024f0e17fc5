#pragma once

#include <windows.h>

#include <cstdint>

// The one store of the exception in process, read and written by any
// thread under one lock. It holds two views of it: the raise, recorded by
// the capture's entry and cleared once its dispatch is done (the last
// non-null object and address stay known for the internal-error report);
// and the record whose events run, which the central handler makes current
// for the time of its handling.
namespace crashreport {

class TRavelinModulesList;
class TRavelinStackList;
class TRavelinModuleOptions;

struct TCurrentException {
    const void* Object = nullptr;
    const void* Address = nullptr;
    uint8_t Flag = 0;
};

// The exception being handled, as every notify event and the report code
// see it. It crosses module boundaries through the event exports, so its
// layout is fixed: nine 32-bit words. The report text is owned by whoever
// filled the record and is copied by a module that keeps it.
struct TRavelinExceptionRecord {
    const void* ExceptionObject = nullptr;  // a polymorphic C++ object, or null
    const void* ExceptionAddress = nullptr;
    uint32_t ExceptionThreadID = 0;
    EXCEPTION_RECORD* ExceptionRecordPtr = nullptr;
    CONTEXT* ContextPtr = nullptr;
    const char* ReportText = nullptr;
    TRavelinModulesList* ModulesList = nullptr;
    TRavelinStackList* CallStack = nullptr;
    TRavelinModuleOptions* Options = nullptr;
};
static_assert(sizeof(TRavelinExceptionRecord) == 9 * 4, "the event exports pass nine 32-bit words");

void SetCurrentException(const void* object, const void* address, uint8_t flag);
// Clears the current pair; the last seen object and address stay.
void ClearCurrentException();
TCurrentException CurrentException();
const void* LastExceptionObject();
const void* LastExceptionAddress();

// The record of the exception whose events are running.
TRavelinExceptionRecord CurrentExceptionRecord();
void SetCurrentExceptionRecord(const TRavelinExceptionRecord& record);
// Clears it when it is still the record of the handling that `options`
// belong to.
void ClearCurrentExceptionRecord(const TRavelinModuleOptions* options);

}  // namespace crashreport
