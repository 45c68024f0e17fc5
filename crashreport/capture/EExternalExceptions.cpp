/*
 * Builds the fixed-buffer exception objects for Windows exception records. MakeExternalException
 * picks the class from the record's code, formats the message in a local buffer and constructs the
 * object in the caller's storage by placement new. MakeOwnedExternalException builds the same
 * object into shared heap storage. It returns a pointer whose deleter only runs the destructor;
 * the storage is freed when the deleter's captured copy goes.
 */
#include "crashreport/capture/EExternalExceptions.h"

#include <cstdio>

namespace crashreport {

EFixedMessageError::EFixedMessageError(const char* message) {
    // Passing the text as an argument to "%s" stops it being read as a format, and anything past
    // 159 characters is cut off before the terminator.
    std::snprintf(message_, sizeof(message_), "%s", message);
}

namespace {

template <typename Class>
EExternal* Make(TExternalExceptionStorage& storage, const char* message, DWORD code, const void* address) {
    // A subclass that grows beyond EExternal's size, the room the storage has, fails to compile.
    static_assert(sizeof(Class) <= sizeof(storage.Bytes));
    // Constructed in place with no heap use, so the caller must run the destructor itself.
    return new (storage.Bytes) Class(message, code, address);
}

// The first information word of an access violation: 0, 1 and 8 are the read, write and execute
// kinds Windows reports.
const char* AccessKind(ULONG_PTR kind) {
    switch (kind) {
        case 0: return "Read of";
        case 1: return "Write of";
        case 8: return "Execution of";
        default: return "Access of";
    }
}

}  // namespace

EExternal* MakeExternalException(const EXCEPTION_RECORD& record, const void* address,
                                 TExternalExceptionStorage& storage) {
    char message[160];
    const DWORD code = record.ExceptionCode;
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
            // With fewer than two information words there is no accessed address to name.
            if (record.NumberParameters >= 2) {
                std::snprintf(message, sizeof(message), "Access violation at address %08X. %s address %08X",
                              static_cast<unsigned>(reinterpret_cast<uintptr_t>(address)),
                              AccessKind(record.ExceptionInformation[0]),
                              static_cast<unsigned>(record.ExceptionInformation[1]));
            } else {
                std::snprintf(message, sizeof(message), "Access violation at address %08X",
                              static_cast<unsigned>(reinterpret_cast<uintptr_t>(address)));
            }
            return Make<EAccessViolation>(storage, message, code, address);
        case EXCEPTION_STACK_OVERFLOW: return Make<EStackOverflow>(storage, "Stack overflow", code, address);
        case EXCEPTION_INT_DIVIDE_BY_ZERO: return Make<EDivByZero>(storage, "Division by zero", code, address);
        case EXCEPTION_INT_OVERFLOW: return Make<EIntOverflow>(storage, "Integer overflow", code, address);
        case EXCEPTION_PRIV_INSTRUCTION: return Make<EPrivilege>(storage, "Privileged instruction", code, address);
        case EXCEPTION_ILLEGAL_INSTRUCTION:
            return Make<EInvalidInstruction>(storage, "Illegal instruction", code, address);
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
            return Make<EZeroDivide>(storage, "Floating point division by zero", code, address);
        case EXCEPTION_FLT_INVALID_OPERATION:
            return Make<EInvalidOp>(storage, "Invalid floating point operation", code, address);
        default:
            // Codes not listed keep their number in hexadecimal, e.g. 0x20000001 gives "External
            // exception 20000001".
            std::snprintf(message, sizeof(message), "External exception %X", static_cast<unsigned>(code));
            return Make<EExternalException>(storage, message, code, address);
    }
}

std::shared_ptr<const EExternal> MakeOwnedExternalException(const EXCEPTION_RECORD& record, const void* address) {
    auto storage = std::make_shared<TExternalExceptionStorage>();
    EExternal* exception = MakeExternalException(record, address, *storage);
    // The lambda holds a copy of `storage`, so the bytes live as long as the returned pointer; the
    // deleter only destroys, since placement new allocated nothing.
    return std::shared_ptr<const EExternal>(exception, [storage](const EExternal* made) { made->~EExternal(); });
}

}  // namespace crashreport
