#pragma once

#include <windows.h>

// Window procedures run inside the system's callback dispatcher, which on
// Wine, and for 32-bit programs on 64-bit Windows, swallows any exception
// that escapes them: a processor fault in a window procedure would vanish,
// and the program would go on from the middle of whatever it was doing
// (an installation left half done behind a wizard that never moves on).
//
// While a TUnhandledFaultFrame lives, an exception that nothing inside it
// handles goes where it would go at the top of a thread instead: to the
// process's unhandled-exception filter (UnhandledExceptionFilter, and so a
// crash reporter's filter), after which the process ends with the
// exception's code, unless the filter continues execution. C++ exceptions
// do not pass through it (they unwind from tables and are caught at every
// Windows frame), and one must never unwind through it: the code it guards
// catches every C++ exception.
//
// It is an exception registration record of the thread's chain (fs:[0]), so
// it must live on the stack and be destroyed in the reverse order of its
// creation, as a local variable is.
namespace framework {

class TUnhandledFaultFrame {
public:
    TUnhandledFaultFrame() noexcept;
    ~TUnhandledFaultFrame();
    TUnhandledFaultFrame(const TUnhandledFaultFrame&) = delete;
    TUnhandledFaultFrame& operator=(const TUnhandledFaultFrame&) = delete;

private:
    struct Registration {
        void* next;
        void* handler;
    };
    Registration registration_;
};

}  // namespace framework
