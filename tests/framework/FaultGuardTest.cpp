/*
 * Checks CallCatchingFaults, which runs a callable and returns the EXCEPTION_RECORD of a
 * structured exception raised inside it, or nothing when the call returns. Helpers cause an access
 * violation, an integer division by zero and a raised exception, one of them beneath a frame that
 * links its own handler record. The tests check that the call stops at the fault and that the
 * chain head is restored. They also check that C++ exceptions pass through, that a witness sees
 * the fault while the faulting frame still exists, and that guards nest.
 */
#include "framework/FaultGuard.h"

#include "framework/ExceptionChain.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace framework {
namespace {

// Raised through RaiseException, then expected back as the record's code.
constexpr DWORD kRaisedCode = 0xE0A1DE02;

// The pointer is read at run time: a write through a known null pointer
// would let the compiler drop the call.
__attribute__((noinline)) void WriteToNull() {
    volatile int* volatile nothing = nullptr;
    *nothing = 1;
}

// Global and volatile, so the quotient must be stored and the division cannot be left out.
volatile int quotient = 0;

__attribute__((noinline)) void DivideByZero() {
    // Volatile, so the divisor is unknown at compile time and the division takes place at run
    // time.
    volatile int zero = 0;
    quotient = 7 / zero;
}

// A fault several frames down, one of which registers a handler of its own
// that leaves the fault to the frames above.
EXCEPTION_DISPOSITION __cdecl PassOn(EXCEPTION_RECORD*, void*, CONTEXT*, void*) { return ExceptionContinueSearch; }

__attribute__((noinline)) void FaultBelowAFrameOfItsOwn(int depth) {
    if (depth > 0) {
        // Recurses `depth` frames before registering, so the guard's handler lies many frames
        // above the fault.
        FaultBelowAFrameOfItsOwn(depth - 1);
        return;
    }
    // Written before it is linked in (the compiler sees no other reader).
    struct {
        void* volatile next;
        void* volatile handler;
    } registration;
    // Links the record, next pointer first and handler second, at the head of the chain. The fault
    // never returns here, so the record is never unlinked, and the guard alone must put the head
    // back.
    registration.next = framework::ExceptionChainHead();
    registration.handler = reinterpret_cast<void*>(&PassOn);
    framework::SetExceptionChainHead(&registration);
    WriteToNull();
    // Keeps the frame, and the registration in it, alive during the call.
    asm volatile("" : : "r"(&registration) : "memory");
}

TEST(FaultGuardTest, AFaultEndsTheCallWithItsRecord) {
    const struct {
        const char* name;
        std::function<void()> call;
        DWORD code;
    } cases[] = {
        {"write to address 0", WriteToNull, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)},
        {"division by zero", DivideByZero, static_cast<DWORD>(EXCEPTION_INT_DIVIDE_BY_ZERO)},
        {"raised system exception", [] { RaiseException(kRaisedCode, 0, 0, nullptr); }, kRaisedCode},
        {"below a frame that passes it on", [] { FaultBelowAFrameOfItsOwn(20); },
         static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Read before each case, so any record left linked afterwards fails the check.
        void* const chain = framework::ExceptionChainHead();
        bool after = false;
        const std::optional<EXCEPTION_RECORD> fault = CallCatchingFaults([&] {
            c.call();
            // Set only if control comes back from the call, which a fault must prevent.
            after = true;
        });
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->ExceptionCode, c.code);
        EXPECT_FALSE(after) << "the call goes no further than the fault";
        EXPECT_EQ(framework::ExceptionChainHead(), chain) << "the handler chain is as it was";
    }
}

TEST(FaultGuardTest, ACallThatReturnsGivesNoRecordAndItsExceptionsPassThrough) {
    int calls = 0;
    EXPECT_FALSE(CallCatchingFaults([&] { ++calls; }).has_value());
    EXPECT_EQ(calls, 1);
    void* const chain = framework::ExceptionChainHead();
    // A thrown C++ exception leaves CallCatchingFaults as itself, not as a fault record, and the
    // chain head is restored on that way out too.
    EXPECT_THROW(CallCatchingFaults([] { throw std::runtime_error("thrown"); }), std::runtime_error);
    EXPECT_EQ(framework::ExceptionChainHead(), chain);
}

constexpr uint32_t kStackMarker = 0x5EC7E7A9;

__attribute__((noinline)) void FaultWithMarkerOnStack() {
    // Two copies of the marker sit in the faulting frame, and the asm line below keeps the array
    // alive across the fault.
    volatile uint32_t marker[2] = {kStackMarker, kStackMarker};
    WriteToNull();
    asm volatile("" : : "r"(marker) : "memory");
}

// Filled by Witness; global because the witness is a plain function that cannot capture.
struct Witnessed {
    DWORD code = 0;
    DWORD threadID = 0;
    bool markerSeen = false;
    int calls = 0;
} witnessed;

// Looks for the faulting frame's marker just above the fault's stack
// pointer: the call is not abandoned yet.
void Witness(EXCEPTION_POINTERS& fault) {
    ++witnessed.calls;
    witnessed.code = fault.ExceptionRecord->ExceptionCode;
    witnessed.threadID = GetCurrentThreadId();
    // Reading 64 words (256 bytes) up from the fault's Esp finds the marker while
    // FaultWithMarkerOnStack's frame is still in place.
    const auto* stack = reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(fault.ContextRecord->Esp));
    for (int i = 0; i < 64; ++i) witnessed.markerSeen = witnessed.markerSeen || stack[i] == kStackMarker;
}

TEST(FaultGuardTest, AWitnessSeesTheFaultBeforeTheCallIsAbandoned) {
    witnessed = {};
    // The witness is the second argument and gets the fault's EXCEPTION_POINTERS.
    const std::optional<EXCEPTION_RECORD> fault = CallCatchingFaults(FaultWithMarkerOnStack, Witness);
    ASSERT_TRUE(fault.has_value());
    EXPECT_EQ(witnessed.calls, 1);
    EXPECT_EQ(witnessed.code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    // The witness runs on the faulting thread itself.
    EXPECT_EQ(witnessed.threadID, GetCurrentThreadId());
    EXPECT_TRUE(witnessed.markerSeen);
    EXPECT_FALSE(CallCatchingFaults([] {}, Witness).has_value());
    EXPECT_EQ(witnessed.calls, 1) << "a call that returns is no fault";
}

TEST(FaultGuardTest, GuardsNestAndTheThreadGoesOnAfterManyFaults) {
    int innerFaults = 0;
    const std::optional<EXCEPTION_RECORD> outer = CallCatchingFaults([&] {
        for (int i = 0; i < 100; ++i) {
            // Each inner guard catches its own fault and returns a record, which tests true, so
            // the outer guard never sees these faults.
            if (CallCatchingFaults(WriteToNull)) ++innerFaults;
        }
        // After 100 caught faults the thread still runs, and this last fault goes to the outer
        // guard.
        WriteToNull();
    });
    EXPECT_EQ(innerFaults, 100);
    ASSERT_TRUE(outer.has_value());
    EXPECT_EQ(outer->ExceptionCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

}  // namespace
}  // namespace framework
