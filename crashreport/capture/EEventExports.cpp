/*
 * Implements the exported event entry points through which another module runs this module's event
 * handlers. The entry points that take a record wrap it in TForeignRecordScope for the length of
 * the call. The scope makes the record current, and the EEvents Do functions run the handlers. On
 * the way out the scope restores the record that was current before. A flag arrives as a byte, is
 * read into a bool and is written back as 0 or 1. A list of text lines arrives as a
 * TRavelinLinesExchange: LinesSent reads it in and SendLinesBack returns it through the caller's
 * sink.
 */
#include "crashreport/capture/EEventExports.h"

#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/capture/EExternalExceptions.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/manager/EObjectChecks.h"

#include <algorithm>
#include <cstring>

namespace crashreport {

std::vector<std::string> LinesSent(const TRavelinLinesExchange& exchange) {
    // A null Lines reads as empty text. Any line that TextLines leaves ending in CR loses that CR,
    // so lines joined by CR LF in ExchangeLines arrive without it.
    std::vector<std::string> lines = TextLines(exchange.Lines ? exchange.Lines : "");
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    return lines;
}

void SendLinesBack(const std::vector<std::string>& lines, const TRavelinLinesExchange& exchange) {
    // Without an Add function nothing goes back, and the caller's list stays as it was. Otherwise
    // Add gets one call per line, in order.
    if (!exchange.Add) return;
    for (const std::string& line : lines) exchange.Add(exchange.Sink, line.c_str());
}

namespace {

bool IsObjectOfThisModule(const void* object) {
    if (!IsValidObject(object)) return false;
    // Takes the object's first pointer as its vtable. An object whose class was compiled into
    // another module therefore counts as foreign even when it can be read.
    const void* vtable = *static_cast<const void* const*>(object);
    return ModuleOfAddress(vtable) == ThisModule();
}

// Makes a caller's record current for the time of one export call.
class TForeignRecordScope {
public:
    explicit TForeignRecordScope(const TRavelinExceptionRecord* caller)
        : saved_(CurrentExceptionRecord()), record_(caller ? *caller : TRavelinExceptionRecord{}) {
        // The caller's report text pointer is never taken over into the record made current here.
        record_.ReportText = nullptr;
        if (!IsObjectOfThisModule(record_.ExceptionObject)) {
            record_.ExceptionObject = nullptr;
            // The replacement EExternal is built in place inside storage_. If the Windows record
            // is absent or cannot be read, the exception object stays null.
            if (record_.ExceptionRecordPtr && IsValidBlockAddr(record_.ExceptionRecordPtr, sizeof(EXCEPTION_RECORD))) {
                created_ = MakeExternalException(*record_.ExceptionRecordPtr,
                                                 record_.ExceptionRecordPtr->ExceptionAddress, storage_);
                record_.ExceptionObject = created_;
            }
        }
        // A readable options pointer from the caller is swapped for this module's options;
        // anything else becomes null. A null value also tells the destructor not to store options.
        record_.Options = IsValidObject(record_.Options) ? ModuleOptions() : nullptr;
        SetCurrentExceptionRecord(record_);
    }
    ~TForeignRecordScope() {
        // created_ was built in storage_, so it is ended by an explicit destructor call and never
        // deleted.
        if (created_) created_->~EExternal();
        // What this module's handlers changed in its options reaches the
        // caller through the shared copy.
        if (TRavelinModuleOptionsEx* options = record_.Options ? ModuleOptions() : nullptr) options->StoreShared();
        // The saved record is restored last, after the options are stored, so nested export calls
        // each give back the record that was current before them.
        SetCurrentExceptionRecord(saved_);
    }
    TForeignRecordScope(const TForeignRecordScope&) = delete;
    TForeignRecordScope& operator=(const TForeignRecordScope&) = delete;

    const TRavelinExceptionRecord& Record() const { return record_; }

private:
    TRavelinExceptionRecord saved_;
    TRavelinExceptionRecord record_;
    TExternalExceptionStorage storage_;
    EExternal* created_ = nullptr;
};

void RunPasswordHandlers(char* buffer, uint32_t size) {
    if (!buffer) return;
    // strnlen stops at `size`, so a buffer with no zero within `size` characters is still read no
    // further than that.
    std::string password(buffer, strnlen(buffer, size));
    DoPasswordRequest(password);
    // Example: with size 8 and a 12-character password from the handlers, 8 characters are copied
    // and the zero goes to buffer[8]. The buffer has room for it because it holds `size`
    // characters plus the terminator.
    const size_t length = std::min<size_t>(password.size(), size);
    std::memcpy(buffer, password.data(), length);
    buffer[length] = '\0';
}

template <typename Do>
void RunFlagEvent(const TRavelinExceptionRecord* record, uint8_t* flag, Do doEvent) {
    // A null flag skips the handlers and leaves the current record untouched.
    if (!flag) return;
    const TForeignRecordScope scope(record);
    // Any nonzero byte reads as true.
    bool value = *flag != 0;
    doEvent(scope.Record(), value);
    *flag = value ? 1 : 0;
}

void RunLinesEvent(const TRavelinExceptionRecord* record, const TRavelinLinesExchange* exchange,
                   void (*doEvent)(const TRavelinExceptionRecord&, TTextLines&)) {
    // A null exchange runs no handler and sends nothing back.
    if (!exchange) return;
    const TForeignRecordScope scope(record);
    TTextLines lines = LinesSent(*exchange);
    doEvent(scope.Record(), lines);
    SendLinesBack(lines, *exchange);
}

}  // namespace
}  // namespace crashreport

using namespace crashreport;

// No record comes with this form, so the handlers see whichever record is already current.
void WINAPI Ravelin_PasswordRequestEvent(char* buffer, uint32_t size) { RunPasswordHandlers(buffer, size); }

void WINAPI Ravelin_PasswordRequestEventEx(const TRavelinExceptionRecord* record, char* buffer, uint32_t size) {
    // The scope is made even when the buffer is null, in which case the handlers do not run.
    TForeignRecordScope scope(record);
    RunPasswordHandlers(buffer, size);
}

void WINAPI Ravelin_ExceptionNotifyEvent(const TRavelinExceptionRecord* record, uint8_t* handled) {
    RunFlagEvent(record, handled, DoExceptionNotify);
}

void WINAPI Ravelin_HandledExceptionNotifyEvent(const TRavelinExceptionRecord* record, uint8_t* handled) {
    RunFlagEvent(record, handled, DoHandledExceptionNotify);
}

void WINAPI Ravelin_ExceptionActionNotifyEvent(const TRavelinExceptionRecord* record, uint32_t action,
                                               uint8_t* execute) {
    RunFlagEvent(record, execute, [action](const TRavelinExceptionRecord& current, bool& value) {
        DoExceptionActionNotify(current, action, value);
    });
}

void WINAPI Ravelin_ExceptionErrorNotifyEvent(const TRavelinExceptionRecord* record, uint32_t action, uint8_t* retry) {
    RunFlagEvent(record, retry, [action](const TRavelinExceptionRecord& current, bool& value) {
        DoExceptionErrorNotify(current, action, value);
    });
}

void WINAPI Ravelin_CustomDataRequestEventEx(const TRavelinExceptionRecord* record,
                                             const TRavelinLinesExchange* lines) {
    RunLinesEvent(record, lines, DoCustomDataRequest);
}

void WINAPI Ravelin_AttachedFilesRequestEvent(const TRavelinExceptionRecord* record,
                                              const TRavelinLinesExchange* files) {
    RunLinesEvent(record, files, DoAttachedFilesRequest);
}

void WINAPI Ravelin_CustomWebFieldsRequestEvent(const TRavelinExceptionRecord* record,
                                                const TRavelinLinesExchange* fields) {
    RunLinesEvent(record, fields, DoCustomWebFieldsRequest);
}

void WINAPI Ravelin_CustomButtonClickEvent(const TRavelinExceptionRecord* record, uint8_t* closeDialog) {
    RunFlagEvent(record, closeDialog, DoCustomButtonClick);
}
