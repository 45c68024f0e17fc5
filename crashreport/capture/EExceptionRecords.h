#pragma once

#include "crashreport/capture/ECallStackSeam.h"
#include "crashreport/core/ECurrentException.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

// The records that describe the exception being handled to the rest of the
// reporter (the one every event sees, TRavelinExceptionRecord, is kept in
// the store of the current exception, ECurrentException.h).
namespace crashreport {

// An exception object of any module: the object and its dynamic type (a
// thrown C++ object need not be polymorphic, so the type travels with it).
struct TExceptionObjectRef {
    const void* Object = nullptr;
    const std::type_info* Type = nullptr;

    // The readable class name, '' without a type.
    std::string ClassName() const;
    // what() of a std::exception in code page 936, like the report's other
    // texts; '' otherwise.
    std::string Message() const;
    bool InheritsFrom(std::string_view className) const;
};

// How the exception reached the dispatcher: the OS hooks, the application
// framework's handler, or a web framework (none in this program).
enum class TCallerKind : uint8_t { Hooks = 0, Application = 1, Web = 2 };

// 0 ordinary; 1 to become a safecall error result; 2 caught by the thread
// framework's own thread procedure (stack recorded, no report).
enum class TExceptionKind : uint8_t { Ordinary = 0, SafeCall = 1, ThreadFramework = 2 };

struct TExceptNotifyParams {
    uint8_t HandledFlag = 0;
    CONTEXT* ContextPtr = nullptr;
    EXCEPTION_RECORD* ExceptionRecordPtr = nullptr;
    const TCapturedStack* PrebuiltStack = nullptr;
    uint32_t StackTop = 0;
    uint32_t StackPosition = 0;
    DWORD ThreadID = 0;
    // The window that had the keyboard focus when the exception arrived
    // (for the screenshot), its class and text.
    HWND FocusWindow = nullptr;
    std::string FocusClassName;
    std::string FocusText;
};

// What the handling reads of the raising thread and of its exception,
// copied while the raising thread waits: a handler left behind after its
// time-out, and a send in the background, read only memory of their own
// once that thread has gone on (and freed its exception, its facts, its
// stack).
struct TRaiseCopies {
    // The raising thread's facts; their Context and ExceptionRecord are
    // those the dispatch named.
    TThreadExceptionData Facts;
    std::optional<TCapturedStack> PrebuiltStack;
    // Keeps the exception object alive; null when the code that raised it
    // keeps it to itself (an object handed in by another module).
    std::shared_ptr<const void> ExceptionOwner;
    // The message of a std::exception, and the fault that reading it met.
    std::optional<std::string> Message;
    std::optional<EXCEPTION_RECORD> MessageFault;
};

// What the handling thread hands to the central handler.
struct TExceptionHandlingRequest {
    TExceptionObjectRef Exception;
    const void* ExceptAddress = nullptr;
    uint8_t RaiseFlag = 0;
    TExceptionKind Kind = TExceptionKind::Ordinary;
    HMODULE Module = nullptr;
    TCallerKind CallerKind = TCallerKind::Hooks;
    // Its pointers point into Copies.
    TExceptNotifyParams Params;
    std::shared_ptr<const TRaiseCopies> Copies;
    // The raising thread's per-thread facts (its stack copy): Copies->Facts.
    const TThreadExceptionData* RaisingThreadData = nullptr;
    // In a library whose host carries the reporter: why the host did not
    // take this exception (EHostForwarding.h); null otherwise.
    const char* ForwardingRefusal = nullptr;
};

// The central handler: true when the exception counts as handled by the
// library.
using TCentralHandler = bool (*)(const TExceptionHandlingRequest& request);

}  // namespace crashreport
