/*
 * Wraps one Windows handle in a move-only owner whose traits supply both the value that means
 * "empty" and the call that releases a handle, then names one alias per kind of handle. Moves pass
 * the handle on through release(), which leaves the source holding its empty value, so only the
 * last owner ever closes it. The destructor and reset() close a held handle only when it differs
 * from that empty value. The two plain HANDLE traits differ only in which value counts as empty.
 */
#pragma once

#include <windows.h>
#include <wininet.h>

#include <utility>

namespace framework {

// Move-only owner of one Windows handle. The traits name the value that means
// "no handle" and the call that releases one, so INVALID_HANDLE_VALUE and
// nullptr can never be confused.
template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : handle_(handle) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    Handle get() const { return handle_; }
    // Valid means "not the traits' empty value", so for a UniqueFileHandle a null HANDLE counts as
    // valid and would be passed to CloseHandle.
    bool valid() const { return handle_ != Traits::invalid(); }
    explicit operator bool() const { return valid(); }

    // Gives up ownership without closing; the caller must now close the returned handle.
    Handle release() { return std::exchange(handle_, Traits::invalid()); }
    // The new value is stored before the old one is closed, so the owner never holds a handle
    // while it is being released.
    void reset(Handle handle = Traits::invalid()) {
        Handle old = std::exchange(handle_, handle);
        if (old != Traits::invalid()) Traits::close(old);
    }

private:
    Handle handle_ = Traits::invalid();
};

struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle invalid() { return nullptr; }
    static void close(Handle h) { CloseHandle(h); }
};

struct FileHandleTraits {
    using Handle = HANDLE;
    // CreateFileW reports failure with INVALID_HANDLE_VALUE rather than null, so a failed open is
    // never closed.
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Handle h) { CloseHandle(h); }
};

struct FindHandleTraits {
    using Handle = HANDLE;
    // FindFirstFileW also fails with INVALID_HANDLE_VALUE, and its handles are released with
    // FindClose, not CloseHandle.
    static Handle invalid() { return INVALID_HANDLE_VALUE; }
    static void close(Handle h) { FindClose(h); }
};

struct InternetHandleTraits {
    using Handle = HINTERNET;
    static Handle invalid() { return nullptr; }
    static void close(Handle h) { InternetCloseHandle(h); }
};

struct RegistryKeyTraits {
    using Handle = HKEY;
    static Handle invalid() { return nullptr; }
    static void close(Handle h) { RegCloseKey(h); }
};

struct GdiObjectTraits {
    using Handle = HGDIOBJ;
    static Handle invalid() { return nullptr; }
    static void close(Handle h) { DeleteObject(h); }
};

struct ModuleTraits {
    using Handle = HMODULE;
    static Handle invalid() { return nullptr; }
    static void close(Handle h) { FreeLibrary(h); }
};

struct VectoredHandlerTraits {
    using Handle = PVOID;
    static Handle invalid() { return nullptr; }
    // The handle is the cookie from AddVectoredExceptionHandler; closing it removes the handler.
    static void close(Handle h) { RemoveVectoredExceptionHandler(h); }
};

using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueFileHandle = UniqueHandle<FileHandleTraits>;
using UniqueFindHandle = UniqueHandle<FindHandleTraits>;
using UniqueInternetHandle = UniqueHandle<InternetHandleTraits>;
using UniqueRegistryKey = UniqueHandle<RegistryKeyTraits>;
using UniqueGdiObject = UniqueHandle<GdiObjectTraits>;
using UniqueModule = UniqueHandle<ModuleTraits>;
using UniqueVectoredHandler = UniqueHandle<VectoredHandlerTraits>;

}  // namespace framework
