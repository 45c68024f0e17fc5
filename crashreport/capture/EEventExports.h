#pragma once

#include "crashreport/capture/EExceptionRecords.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// The event entry points every module with the reporter exports (ordinals
// 7 to 16, ExceptionLog.def), through which another module of the process
// runs this module's event handlers for its exception record. Each one
// makes the caller's record current for the time of the call: its exception
// object is kept when its class belongs to this module, else rebuilt here
// from the Windows exception record (and freed afterwards); its options
// become this module's. Flags travel as bytes (0 or 1).

// A list of text lines handed across modules: the lines going in, joined by
// CR LF, and a sink that receives the lines coming out, one call each; the
// caller clears its own list before the first call of the sink.
struct TRavelinLinesExchange {
    const char* Lines = nullptr;
    void* Sink = nullptr;
    void(WINAPI* Add)(void* sink, const char* line) = nullptr;
};

extern "C" {
// The password buffers hold up to `size` characters and a terminating zero.
void WINAPI Ravelin_PasswordRequestEvent(char* buffer, uint32_t size);
void WINAPI Ravelin_PasswordRequestEventEx(const crashreport::TRavelinExceptionRecord* record, char* buffer,
                                           uint32_t size);
void WINAPI Ravelin_ExceptionNotifyEvent(const crashreport::TRavelinExceptionRecord* record, uint8_t* handled);
void WINAPI Ravelin_HandledExceptionNotifyEvent(const crashreport::TRavelinExceptionRecord* record, uint8_t* handled);
void WINAPI Ravelin_ExceptionActionNotifyEvent(const crashreport::TRavelinExceptionRecord* record, uint32_t action,
                                               uint8_t* execute);
void WINAPI Ravelin_ExceptionErrorNotifyEvent(const crashreport::TRavelinExceptionRecord* record, uint32_t action,
                                              uint8_t* retry);
void WINAPI Ravelin_CustomDataRequestEventEx(const crashreport::TRavelinExceptionRecord* record,
                                             const TRavelinLinesExchange* lines);
void WINAPI Ravelin_AttachedFilesRequestEvent(const crashreport::TRavelinExceptionRecord* record,
                                              const TRavelinLinesExchange* files);
void WINAPI Ravelin_CustomWebFieldsRequestEvent(const crashreport::TRavelinExceptionRecord* record,
                                                const TRavelinLinesExchange* fields);
void WINAPI Ravelin_CustomButtonClickEvent(const crashreport::TRavelinExceptionRecord* record, uint8_t* closeDialog);
}

namespace crashreport {

// The lines a caller sent.
std::vector<std::string> LinesSent(const TRavelinLinesExchange& exchange);
// Hands `lines` back to the caller, in place of its list.
void SendLinesBack(const std::vector<std::string>& lines, const TRavelinLinesExchange& exchange);
inline void WINAPI AddReceivedLine(void* sink, const char* line) {
    static_cast<std::vector<std::string>*>(sink)->push_back(line);
}

// Runs `call(exchange)` with an exchange over `lines`: they go out joined,
// and what comes back replaces them.
template <typename Call>
void ExchangeLines(std::vector<std::string>& lines, Call call) {
    std::string joined;
    for (const std::string& line : lines) joined += line + "\r\n";
    std::vector<std::string> received;
    TRavelinLinesExchange exchange;
    exchange.Lines = joined.c_str();
    exchange.Sink = &received;
    exchange.Add = AddReceivedLine;
    call(exchange);
    lines = std::move(received);
}

}  // namespace crashreport
