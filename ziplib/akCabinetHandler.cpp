#include "ziplib/akCabinetHandler.h"

#include "framework/CodePage.h"
#include "framework/Win32Error.h"

#include <algorithm>

namespace ziplib {
namespace {

constexpr int kCreate = 0x100;
constexpr int kExclusive = 0x400;
constexpr int kReadWrite = 2;
constexpr int kWriteOnly = 1;
constexpr int kUnknownHandle = -1;

int LastError() { return static_cast<int>(GetLastError()); }

}  // namespace

TFileStream32* TStreamCabinetFileHandler::Find(INT_PTR handle) const {
    for (const auto& stream : streams_) {
        if (reinterpret_cast<INT_PTR>(stream->Handle()) == handle) return stream.get();
    }
    return nullptr;
}

INT_PTR TStreamCabinetFileHandler::Open(const std::string& name, int flags, int, int& error) {
    unsigned mode = fmCreate;
    if (!(flags & kCreate)) {
        mode = (flags & kReadWrite) ? fmOpenReadWrite : (flags & kWriteOnly) ? fmOpenWrite : fmOpenRead;
        mode |= (flags & kExclusive) ? fmShareExclusive : fmShareDenyNone;
    }
    try {
        streams_.push_back(std::make_unique<TFileStream32>(name, mode));
    } catch (const framework::Win32Error& failure) {
        error = static_cast<int>(failure.code());
        return -1;
    }
    error = 0;
    return reinterpret_cast<INT_PTR>(streams_.back()->Handle());
}

UINT TStreamCabinetFileHandler::Read(INT_PTR handle, void* buffer, UINT count, int& error) {
    TFileStream32* stream = Find(handle);
    if (!stream) {
        error = ERROR_INVALID_HANDLE;
        return static_cast<UINT>(kUnknownHandle);
    }
    const auto got = static_cast<UINT>(stream->Read(buffer, count));
    error = got < count ? LastError() : 0;
    return got;
}

UINT TStreamCabinetFileHandler::Write(INT_PTR handle, const void* buffer, UINT count, int& error) {
    TFileStream32* stream = Find(handle);
    if (!stream) {
        error = ERROR_INVALID_HANDLE;
        return static_cast<UINT>(kUnknownHandle);
    }
    const auto written = static_cast<UINT>(stream->Write(buffer, count));
    error = written < count ? LastError() : 0;
    return written;
}

int TStreamCabinetFileHandler::Close(INT_PTR handle, int& error) {
    const auto found = std::find_if(streams_.begin(), streams_.end(), [handle](const auto& stream) {
        return reinterpret_cast<INT_PTR>(stream->Handle()) == handle;
    });
    if (found == streams_.end()) {
        error = ERROR_INVALID_HANDLE;
        return kUnknownHandle;
    }
    streams_.erase(found);
    error = 0;
    return 0;
}

long TStreamCabinetFileHandler::Seek(INT_PTR handle, long distance, int origin, int& error) {
    TFileStream32* stream = Find(handle);
    if (!stream) {
        error = ERROR_INVALID_HANDLE;
        return kUnknownHandle;
    }
    const int64_t position = stream->Seek(distance, origin);
    error = origin == soBeginning && position != distance ? LastError() : 0;
    return static_cast<long>(position);
}

int TStreamCabinetFileHandler::Delete(const std::string& name, int& error) {
    if (DeleteFileW(framework::Cp936ToWide(name).c_str())) {
        error = 0;
        return 0;
    }
    error = LastError();
    return -1;
}

}  // namespace ziplib
