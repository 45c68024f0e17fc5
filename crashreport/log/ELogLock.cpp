#include "crashreport/log/ELogLock.h"

#include "framework/CodePage.h"
#include "framework/Win32Error.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace crashreport {
namespace {

// "Local\Ravelin.Log.<64-bit FNV-1a of the upper-cased full path>": a path
// may be longer than a mutex name may be, and a collision only makes two
// logs wait for each other.
std::wstring MutexName(const std::string& logFileName) {
    const std::wstring name = framework::Cp936ToWide(logFileName);
    std::vector<wchar_t> full(MAX_PATH);
    DWORD length = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length >= full.size()) {
        full.resize(length);
        length = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    std::wstring path = length > 0 && length < full.size() ? std::wstring(full.data(), length) : name;
    if (!path.empty()) CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    uint64_t hash = 0xCBF29CE484222325ull;
    for (const wchar_t c : path) {
        hash = (hash ^ static_cast<uint16_t>(c)) * 0x100000001B3ull;
    }
    wchar_t text[48];
    std::swprintf(text, 48, L"Local\\Ravelin.Log.%016llX", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace

TLogFileLock::TLogFileLock(const std::string& logFileName, DWORD timeoutMs) {
    framework::UniqueKernelHandle mutex(CreateMutexW(nullptr, FALSE, MutexName(logFileName).c_str()));
    if (!mutex) throw framework::Win32Error("CreateMutexW", framework::Cp936ToUtf8(logFileName));
    switch (WaitForSingleObject(mutex.get(), timeoutMs)) {
    case WAIT_OBJECT_0:
    // The holder ended without releasing it; its save, if any, was never
    // renamed over the log, so the log is whole.
    case WAIT_ABANDONED: mutex_ = std::move(mutex); return;
    case WAIT_TIMEOUT:
        throw ELogFileLocked("The log " + framework::Cp936ToUtf8(logFileName) +
                             " stayed in use by another process for " + std::to_string(timeoutMs / 1000) +
                             " seconds.");
    default: throw framework::Win32Error("WaitForSingleObject", framework::Cp936ToUtf8(logFileName));
    }
}

TLogFileLock& TLogFileLock::operator=(TLogFileLock&& other) noexcept {
    if (this != &other) {
        Release();
        mutex_ = std::move(other.mutex_);
    }
    return *this;
}

void TLogFileLock::Release() {
    // Fails only on a thread that does not own it; the mutex is then left
    // abandoned when that thread ends, and the next waiter takes it over.
    if (mutex_) ReleaseMutex(mutex_.get());
    mutex_.reset();
}

}  // namespace crashreport
