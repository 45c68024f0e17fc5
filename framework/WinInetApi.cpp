/*
 * Loads wininet.dll once per process on first use, binds its entry points into a WinInetApi table,
 * and keeps either that table or the Win32Error that stopped the binding. SystemWinInet reports a
 * failure as nullptr, while RequireSystemWinInet throws the stored error again. InternetHandle
 * closes each handle through the table that opened it.
 */
#include "framework/WinInetApi.h"

#include "framework/SystemLibrary.h"

#include <optional>

namespace framework {
namespace {

// A Win32Error thrown here stops the binding, and SystemBinding stores the error in place of a
// table.
WinInetApi Bind(HMODULE library) {
    WinInetApi api;
    FindFunction(library, "InternetOpenW", api.InternetOpenW);
    FindFunction(library, "InternetConnectW", api.InternetConnectW);
    FindFunction(library, "InternetCloseHandle", api.InternetCloseHandle);
    FindFunction(library, "InternetSetOptionW", api.InternetSetOptionW);
    FindFunction(library, "InternetCrackUrlW", api.InternetCrackUrlW);
    FindFunction(library, "InternetCombineUrlW", api.InternetCombineUrlW);
    FindFunction(library, "HttpOpenRequestW", api.HttpOpenRequestW);
    FindFunction(library, "HttpSendRequestW", api.HttpSendRequestW);
    FindFunction(library, "HttpSendRequestExW", api.HttpSendRequestExW);
    FindFunction(library, "HttpEndRequestW", api.HttpEndRequestW);
    FindFunction(library, "HttpQueryInfoW", api.HttpQueryInfoW);
    FindFunction(library, "InternetWriteFile", api.InternetWriteFile);
    FindFunction(library, "InternetReadFile", api.InternetReadFile);
    FindFunction(library, "InternetQueryDataAvailable", api.InternetQueryDataAvailable);
    FindFunction(library, "FtpOpenFileW", api.FtpOpenFileW);
    FindFunction(library, "InternetGetLastResponseInfoW", api.InternetGetLastResponseInfoW);
    return api;
}

struct Binding {
    std::optional<WinInetApi> api;
    std::optional<Win32Error> failure;
};

const Binding& SystemBinding() {
    // The function-local static runs the loader only once, even across threads, and keeps a
    // failure too, so a missing library is not searched for again on each call.
    static const Binding binding = [] {
        Binding bound;
        try {
            bound.api = Bind(LoadSystemLibrary(L"wininet.dll"));
        } catch (const Win32Error& error) {
            bound.failure = error;
        }
        return bound;
    }();
    return binding;
}

}  // namespace

const WinInetApi* SystemWinInet() {
    const Binding& binding = SystemBinding();
    return binding.api ? &*binding.api : nullptr;
}

const WinInetApi& RequireSystemWinInet() {
    const Binding& binding = SystemBinding();
    // failure is set whenever api is not, because the loader stores every Win32Error it catches;
    // any other exception leaves the static uninitialised, so the next call tries again.
    if (!binding.api) throw *binding.failure;
    return *binding.api;
}

InternetHandle& InternetHandle::operator=(InternetHandle&& other) noexcept {
    if (this != &other) {
        Close();
        // The table pointer moves with the handle, so the handle is still closed through the table
        // that opened it.
        api_ = other.api_;
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

InternetHandle::~InternetHandle() {
    // A handle WinINet refuses to close is of no further use to anyone: it
    // is given up, and whoever had to know asked Close() for the answer.
    Close();
}

bool InternetHandle::Close() {
    if (!handle_) return true;
    // The handle is cleared before the call, so a later Close or the destructor never closes it a
    // second time, even when this call fails.
    return api_->InternetCloseHandle(std::exchange(handle_, nullptr)) != FALSE;
}

}  // namespace framework
