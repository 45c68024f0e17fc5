#pragma once

#include "crashreport/core/ECallStack.h"
#include "crashreport/core/ETextHelpers.h"
#include "crashreport/dialogs/EDialogReport.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// The values the central handler keeps for the exception being handled and
// across exceptions; the dialogs, the log and the send path read them. Only
// the handling thread writes them, one exception at a time (HandlerLock).
namespace crashreport {

struct THandlerState {
    // The step being run; quoted by the internal-error report.
    int HandlerStep = 0;
    TDateTime ExceptionTime = 0;  // local
    std::string ExceptionID;   // four upper-case hexadecimal digits
    // 0 none, 1 message box, 2 message-style dialog, 3 detailed dialog.
    uint8_t DialogType = 0;
    uint8_t DialogTypeByFilter = 0;
    // Set before the report steps; the exception notify events may clear it.
    uint8_t ContinueFlag = 0;
    // Read and cleared by the action events; 0 also records a failed save.
    uint8_t ExecuteFlag = 0;
    // Set by the error event to ask for another attempt.
    uint8_t RetryFlag = 0;
    uint8_t SendWanted = 0;
    uint8_t AttachScreenshot = 0;
    // Set by the log when the report is a repeat of one it holds.
    bool ReportAlreadyLogged = false;
    std::string DialogMessage;
    uint32_t ExceptionsCount = 0;
    std::deque<TDateTime> ErrorTimes;  // of the reported exceptions, oldest first
    std::vector<std::string> CustomData;
    uintptr_t LastFaultAddress = 0;
    // The exception's call stack (and the other threads' behind it).
    TRavelinStackList CallStack;
    // The text report: its general part, the whole text, and the copy that
    // is sent (the log's text when SendOptions asks for the log).
    TDialogReport Report;
    // The user asked for the report on the clipboard.
    bool CopyToClipboardChecked = false;
};

THandlerState& HandlerState();

}  // namespace crashreport
