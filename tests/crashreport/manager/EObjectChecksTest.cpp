/*
 * Tests name-based type checks on objects given only as untyped pointers, read through their
 * runtime type information. It also tests that checking memory before treating it as an object
 * rejects freed, protected, guarded and non-object data. The sample namespace gives a small
 * exception hierarchy under std::runtime_error. In that hierarchy EMixed places its EAbort base
 * second, behind a polymorphic Mixin. The last test applies the same name checks to
 * std::exception_ptr values.
 */
#include "crashreport/manager/EObjectChecks.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace sample {

class Exception : public std::runtime_error {
public:
    Exception() : std::runtime_error("sample") {}
};
class EAbort : public Exception {};
class EExternal : public Exception {};
class EAccessViolation : public EExternal {};
class Mixin {
public:
    virtual ~Mixin() = default;
};
// Mixin comes first, so the EAbort part of an EMixed is not its first base; the lookup must still
// find it.
class EMixed : public Mixin, public EAbort {};

}  // namespace sample

namespace crashreport {
namespace {

// The cases fix the matching rules. A name is trimmed and compared ignoring case. It may be bare
// or namespace-qualified, and standard-library bases count. A qualifier with the wrong namespace
// fails, and so does an empty name.
TEST(ObjectChecksTest, InheritanceByName) {
    const sample::EAccessViolation fault;
    const sample::EMixed mixed;
    const sample::Exception plain;
    const struct {
        const void* object;
        const char* name;
        bool expected;
    } cases[] = {
        {&fault, "EAccessViolation", true},
        {&fault, " eexternal ", true},  // trimmed, any case
        {&fault, "sample::EExternal", true},
        {&fault, "std::runtime_error", true},
        {&fault, "exception", true},
        {&fault, "EAbort", false},
        {&fault, "other::EExternal", false},
        {&fault, "", false},
        {&mixed, "EAbort", true},  // through the second base
        {&mixed, "Mixin", true},
        {&plain, "EAbort", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ObjectInheritsFromName(c.object, c.name), c.expected);
    }
    // The template form takes the type itself; ObjectInheritsFromAny is true when any one of the
    // listed names matches.
    EXPECT_TRUE(ObjectInheritsFrom<sample::Exception>(&mixed));
    EXPECT_TRUE(ObjectInheritsFromAny(&plain, {"EAbort", "Exception"}));
    EXPECT_FALSE(ObjectInheritsFromAny(&plain, {"EAbort", "EExternal"}));

    // EMixed derives from EAbort, so IsNotAbort must be false for it; plain Exception has no such
    // base.
    EXPECT_TRUE(IsNotAbort(&plain));
    EXPECT_FALSE(IsNotAbort(&mixed));
    // The test expects false for an object derived from EExternal and true for a plain Exception.
    EXPECT_TRUE(IsRaisedByCode(&plain));
    EXPECT_FALSE(IsRaisedByCode(&fault));
    EXPECT_EQ(ClassName(*ObjectTypeInfo(&fault)), "sample::EAccessViolation");
}

TEST(ObjectChecksTest, UnreadableOrForeignMemoryIsNoObject) {
    const sample::Exception plain;
    EXPECT_TRUE(IsValidObject(&plain));
    EXPECT_FALSE(IsValidObject(nullptr));

    // Freed memory, a no-access page and a guard page.
    for (DWORD protection : {DWORD(PAGE_READWRITE), DWORD(PAGE_NOACCESS), DWORD(PAGE_READWRITE | PAGE_GUARD)}) {
        // Each pass starts from a fresh page holding a byte copy of a real object, which must pass
        // first. Only then is the page made unreadable, so a later false result comes from the
        // memory state alone.
        void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        std::memcpy(page, &plain, sizeof(plain));  // a copy that looks right
        EXPECT_TRUE(IsValidObject(page));
        DWORD old = 0;
        if (protection == PAGE_READWRITE) {
            // The PAGE_READWRITE entry in the list stands for the freed-memory case: the page is
            // released rather than reprotected.
            VirtualFree(page, 0, MEM_RELEASE);
        } else {
            VirtualProtect(page, 4096, protection, &old);
        }
        SCOPED_TRACE(protection);
        EXPECT_FALSE(IsValidObject(page));
        EXPECT_FALSE(ObjectInheritsFromName(page, "Exception"));
        // Only reprotected pages are still allocated here; the freed one was released above.
        if (protection != PAGE_READWRITE) VirtualFree(page, 0, MEM_RELEASE);
    }

    // Data that is no object: plain numbers, a pointer to text, a vtable
    // pointer whose type slot points to non-text.
    const uintptr_t numbers[] = {0x12345678, 0, 0};
    // The first word is no vtable pointer, so reading it as an object must fail.
    EXPECT_FALSE(IsValidObject(numbers));
    const char* text = "abc";
    EXPECT_FALSE(IsValidObject(&text));
    // fakeObject's only word points at fakeVtable[2], so the slot just before that entry holds the
    // address of numbers. That address leads to no type record, and the check must reject it.
    const uintptr_t fakeVtable[] = {0, reinterpret_cast<uintptr_t>(numbers), 0};
    const uintptr_t* fakeObject = &fakeVtable[2];
    EXPECT_FALSE(IsValidObject(&fakeObject));
}

// Only an exception of class type can match. An int exception and an empty exception_ptr both give
// false.
TEST(ObjectChecksTest, ExceptionPointersAreCheckedByTheirType) {
    const std::exception_ptr abort = std::make_exception_ptr(sample::EAbort());
    EXPECT_TRUE(ExceptionInheritsFromName(abort, "EAbort"));
    EXPECT_TRUE(ExceptionInheritsFromName(abort, "std::exception"));
    EXPECT_FALSE(ExceptionInheritsFromName(std::make_exception_ptr(42), "EAbort"));
    EXPECT_FALSE(ExceptionInheritsFromName(std::exception_ptr(), "EAbort"));
}

}  // namespace
}  // namespace crashreport
