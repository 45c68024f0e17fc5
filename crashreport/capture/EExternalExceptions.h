#pragma once

#include <windows.h>

#include <exception>
#include <memory>
#include <new>

// Exception objects for processor faults and foreign raises, and for the
// other events the reporter turns into exceptions. They are made where the
// fault is caught, possibly on an exhausted stack with the process heap
// locked, so they own no heap memory: the message is a fixed buffer.
namespace crashreport {

class EFixedMessageError : public std::exception {
public:
    explicit EFixedMessageError(const char* message);
    const char* what() const noexcept override { return message_; }

private:
    char message_[160];
};

// A processor fault or an operating-system exception record.
class EExternal : public EFixedMessageError {
public:
    EExternal(const char* message, DWORD code, const void* address)
        : EFixedMessageError(message), code_(code), address_(address) {}
    DWORD Code() const { return code_; }
    const void* Address() const { return address_; }

private:
    DWORD code_;
    const void* address_;
};

class EAccessViolation : public EExternal { public: using EExternal::EExternal; };
class EStackOverflow : public EExternal { public: using EExternal::EExternal; };
class EDivByZero : public EExternal { public: using EExternal::EExternal; };
class EIntOverflow : public EExternal { public: using EExternal::EExternal; };
class EPrivilege : public EExternal { public: using EExternal::EExternal; };
class EInvalidInstruction : public EExternal { public: using EExternal::EExternal; };
class EZeroDivide : public EExternal { public: using EExternal::EExternal; };
class EInvalidOp : public EExternal { public: using EExternal::EExternal; };
class EExternalException : public EExternal { public: using EExternal::EExternal; };

// The program called abort().
class EAbnormalTermination : public EFixedMessageError {
public:
    EAbnormalTermination() : EFixedMessageError("The program called abort().") {}
};

// A pure virtual function was called (an object used during its
// construction or after its destruction).
class EAbstractError : public EFixedMessageError {
public:
    EAbstractError() : EFixedMessageError("Abstract Error") {}
};

// std::terminate was called with no exception in flight.
class ETerminateCalled : public EFixedMessageError {
public:
    ETerminateCalled() : EFixedMessageError("The program called std::terminate.") {}
};

// Room for any of the EExternal classes, on the stack of the code that
// caught the fault.
struct TExternalExceptionStorage {
    alignas(EExternal) unsigned char Bytes[sizeof(EExternal)];
};

// Builds the object that fits `record` in `storage` (the caller destroys
// it): access violations name the address and the kind of access as
// "Access violation at address 00401234. Read of address 00000000".
EExternal* MakeExternalException(const EXCEPTION_RECORD& record, const void* address,
                                 TExternalExceptionStorage& storage);
// The same object on the heap, for a handling that may outlive the code that
// caught the fault.
std::shared_ptr<const EExternal> MakeOwnedExternalException(const EXCEPTION_RECORD& record, const void* address);

}  // namespace crashreport
