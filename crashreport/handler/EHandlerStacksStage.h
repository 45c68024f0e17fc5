#pragma once

#include "crashreport/handler/EHandlerContext.h"

// The threads-and-stacks stage of the central handler: the exception's call
// stack, and those of the program's other threads.
namespace crashreport {

// Step 4: the call stack of the exception: a memory leak's allocation
// stacks, the stack a caller built already (CallRavelin), or the raising
// thread's stack as it was copied at the raise.
void BuildRaisingCallStack(THandlerContext& context);

// Steps 4 and 5 for the threads: the raising thread's creation stack, then
// the stacks the options want (call_stack_options kMainThreadStacks,
// kOtherThreadStacks), each followed by its thread's creation stack, are
// appended to the call stack. The threads the options ask to stop
// (handling_options kHoldOtherThreads; kHoldMainThread unless
// kSpareMainThread for the main thread itself) are held
// together while the stacks are copied, so the copies show one moment.
// Nothing allocates while a thread is held: a held thread may own the
// heap's lock (or the loader's), which it could not give back; so the
// threads run again before the report is made.
void AddOtherThreadsStacks(THandlerContext& context);

}  // namespace crashreport
