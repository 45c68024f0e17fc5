#include "crashreport/capture/EEvents.h"

#include "crashreport/capture/EEventExports.h"
#include "crashreport/core/EModuleInfo.h"
#include "crashreport/core/ERVData.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace crashreport {
namespace {

std::mutex registryLock;
std::vector<std::shared_ptr<const TRavelinEventHandlers>> registered;
TRavelinEventHandlers globalProcedures;
TRavelinExceptionRecord currentRecord;

// The registered handlers, newest first, then the process-wide procedures:
// every one whose slot for the event is assigned.
template <typename Slot, typename... Arguments>
void RunHandlers(Slot TRavelinEventHandlers::*slot, Arguments&... arguments) {
    std::vector<std::shared_ptr<const TRavelinEventHandlers>> snapshot;
    {
        std::lock_guard lock(registryLock);
        snapshot.assign(registered.rbegin(), registered.rend());
    }
    for (const auto& handlers : snapshot) {
        if ((*handlers).*slot) ((*handlers).*slot)(arguments...);
    }
    if (globalProcedures.*slot) (globalProcedures.*slot)(arguments...);
}

// The raising module's export `name`, typed as `declared`; null when the
// exception belongs to this module or the raising module cannot take the
// call.
template <typename Function>
Function* RaisingModuleExport(Function*, const char* name) {
    HMODULE module = ModuleOfAddress(currentRecord.ExceptionAddress);
    if (!module || module == ThisModule()) return nullptr;
    const std::optional<TRVDataContents> contents = ReadRVDataResource(GetRVDataResource(module), false);
    if (!contents || !IsCompatibleRVDATAVersion(contents->Version)) return nullptr;
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

template <typename Function>
Function* ModuleExport(HMODULE module, Function*, const char* name) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// A flag through a byte of the export's form.
template <typename Call>
void PassFlag(bool& flag, Call call) {
    uint8_t byte = flag ? 1 : 0;
    call(&byte);
    flag = byte != 0;
}

}  // namespace

void RegisterEventHandlers(const std::shared_ptr<const TRavelinEventHandlers>& handlers) {
    std::lock_guard lock(registryLock);
    registered.push_back(handlers);
}

void UnregisterEventHandlers(const std::shared_ptr<const TRavelinEventHandlers>& handlers) {
    std::lock_guard lock(registryLock);
    registered.erase(std::remove(registered.begin(), registered.end(), handlers), registered.end());
}

TRavelinEventHandlers& GlobalEventProcedures() { return globalProcedures; }

const TRavelinExceptionRecord& CurrentExceptionRecord() { return currentRecord; }
void SetCurrentExceptionRecord(const TRavelinExceptionRecord& record) { currentRecord = record; }

void DoExceptionNotify(bool& handled) {
    RunHandlers(&TRavelinEventHandlers::ExceptionNotify, currentRecord, handled);
}
void DoHandledExceptionNotify(bool& handled) {
    RunHandlers(&TRavelinEventHandlers::HandledExceptionNotify, currentRecord, handled);
}
void DoExceptionActionNotify(uint32_t action, bool& execute) {
    RunHandlers(&TRavelinEventHandlers::ExceptionActionNotify, currentRecord, action, execute);
}
void DoExceptionErrorNotify(uint32_t action, bool& retry) {
    RunHandlers(&TRavelinEventHandlers::ExceptionErrorNotify, currentRecord, action, retry);
}
void DoPasswordRequest(std::string& password) {
    RunHandlers(&TRavelinEventHandlers::PasswordRequest, password);
    if (password.size() > kMaxPasswordLength) password.resize(kMaxPasswordLength);
}
void DoCustomDataRequest(TTextLines& lines) {
    RunHandlers(&TRavelinEventHandlers::CustomDataRequest, currentRecord, lines);
}
void DoAttachedFilesRequest(TTextLines& files) {
    RunHandlers(&TRavelinEventHandlers::AttachedFilesRequest, currentRecord, files);
}
void DoCustomWebFieldsRequest(TTextLines& fields) {
    RunHandlers(&TRavelinEventHandlers::CustomWebFieldsRequest, currentRecord, fields);
}
void DoCustomButtonClick(bool& closeDialog) {
    RunHandlers(&TRavelinEventHandlers::CustomButtonClickNotify, currentRecord, closeDialog);
}

void ForwardExceptionNotify(bool& handled) {
    if (auto* call = RaisingModuleExport(&Ravelin_ExceptionNotifyEvent, "Ravelin_ExceptionNotifyEvent")) {
        PassFlag(handled, [&](uint8_t* byte) { call(&currentRecord, byte); });
    }
}
void ForwardHandledExceptionNotify(bool& handled) {
    if (auto* call = RaisingModuleExport(&Ravelin_HandledExceptionNotifyEvent, "Ravelin_HandledExceptionNotifyEvent")) {
        PassFlag(handled, [&](uint8_t* byte) { call(&currentRecord, byte); });
    }
}
// The action and error events hand over a copy: the other module's
// handlers must not change the record of the report in progress.
void ForwardExceptionActionNotify(uint32_t action, bool& execute) {
    if (auto* call = RaisingModuleExport(&Ravelin_ExceptionActionNotifyEvent, "Ravelin_ExceptionActionNotifyEvent")) {
        const TRavelinExceptionRecord copy = currentRecord;
        PassFlag(execute, [&](uint8_t* byte) { call(&copy, action, byte); });
    }
}
void ForwardExceptionErrorNotify(uint32_t action, bool& retry) {
    if (auto* call = RaisingModuleExport(&Ravelin_ExceptionErrorNotifyEvent, "Ravelin_ExceptionErrorNotifyEvent")) {
        const TRavelinExceptionRecord copy = currentRecord;
        PassFlag(retry, [&](uint8_t* byte) { call(&copy, action, byte); });
    }
}
void ForwardCustomDataRequest(TTextLines& lines) {
    if (auto* call = RaisingModuleExport(&Ravelin_CustomDataRequestEventEx, "Ravelin_CustomDataRequestEventEx")) {
        ExchangeLines(lines, [&](const TRavelinLinesExchange& exchange) { call(&currentRecord, &exchange); });
    }
}
void ForwardAttachedFilesRequest(TTextLines& files) {
    if (auto* call = RaisingModuleExport(&Ravelin_AttachedFilesRequestEvent, "Ravelin_AttachedFilesRequestEvent")) {
        ExchangeLines(files, [&](const TRavelinLinesExchange& exchange) { call(&currentRecord, &exchange); });
    }
}
void ForwardCustomWebFieldsRequest(TTextLines& fields) {
    if (auto* call = RaisingModuleExport(&Ravelin_CustomWebFieldsRequestEvent, "Ravelin_CustomWebFieldsRequestEvent")) {
        ExchangeLines(fields, [&](const TRavelinLinesExchange& exchange) { call(&currentRecord, &exchange); });
    }
}
void ForwardCustomButtonClick(bool& closeDialog) {
    if (auto* call = RaisingModuleExport(&Ravelin_CustomButtonClickEvent, "Ravelin_CustomButtonClickEvent")) {
        PassFlag(closeDialog, [&](uint8_t* byte) { call(&currentRecord, byte); });
    }
}

void CustomDataRequest(TTextLines& lines) {
    ForwardCustomDataRequest(lines);
    DoCustomDataRequest(lines);
}
void AttachedFilesRequest(TTextLines& files) {
    ForwardAttachedFilesRequest(files);
    DoAttachedFilesRequest(files);
}
void CustomWebFieldsRequest(TTextLines& fields) {
    ForwardCustomWebFieldsRequest(fields);
    DoCustomWebFieldsRequest(fields);
}

void RequestModulePassword(HMODULE module, std::string& password) {
    if (!module) return;
    char buffer[kMaxPasswordLength + 1] = {};
    std::memcpy(buffer, password.data(), std::min(password.size(), kMaxPasswordLength));
    if (auto* withRecord = ModuleExport(module, &Ravelin_PasswordRequestEventEx, "Ravelin_PasswordRequestEventEx")) {
        withRecord(&currentRecord, buffer, kMaxPasswordLength);
    } else if (auto* plain = ModuleExport(module, &Ravelin_PasswordRequestEvent, "Ravelin_PasswordRequestEvent")) {
        plain(buffer, kMaxPasswordLength);
    } else {
        return;
    }
    password = buffer;
}

}  // namespace crashreport
