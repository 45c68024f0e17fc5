/*
 * Implements the cabinet API's file callbacks over TFileStream32 objects kept in streams_. The
 * handle given to the API is the stream's Win32 file handle, and read, write, seek and close find
 * the stream by a linear search on it. Failures reach the caller only as codes: ErrorCodeOf turns
 * a Win32Error into its code and an EStreamError into ERROR_INVALID_PARAMETER, then returns the
 * call's failure value. Close destroys the stream, and with it the file it owns.
 */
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
// Returned for a handle not in streams_; Read and Write give it as a UINT, 0xFFFFFFFF.
constexpr int kUnknownHandle = -1;

int LastError() { return static_cast<int>(GetLastError()); }

// The cabinet API takes results and error codes, never exceptions: a
// stream's failure becomes `failed`, with its code in `error`.
template <typename Result, typename Call>
Result ErrorCodeOf(int& error, Result failed, Call call) {
    try {
        // Cleared first, so a call that succeeds leaves 0.
        error = 0;
        return call();
    } catch (const framework::Win32Error& failure) {
        error = static_cast<int>(failure.code());
    } catch (const EStreamError&) {
        error = ERROR_INVALID_PARAMETER;
    }
    return failed;
}

}  // namespace

TFileStream32* TStreamCabinetFileHandler::Find(INT_PTR handle) const {
    for (const auto& stream : streams_) {
        if (reinterpret_cast<INT_PTR>(stream->Handle()) == handle) return stream.get();
    }
    return nullptr;
}

INT_PTR TStreamCabinetFileHandler::Open(const std::string& name, int flags, int, int& error) {
    unsigned mode = fmCreate;
    // With the create bit set, mode is fmCreate alone and the other bits are ignored; otherwise 2
    // is tested before 1, so 0x402 gives fmOpenReadWrite with fmShareExclusive and 0 gives
    // fmOpenRead with fmShareDenyNone.
    if (!(flags & kCreate)) {
        mode = (flags & kReadWrite) ? fmOpenReadWrite : (flags & kWriteOnly) ? fmOpenWrite : fmOpenRead;
        mode |= (flags & kExclusive) ? fmShareExclusive : fmShareDenyNone;
    }
    return ErrorCodeOf(error, INT_PTR{-1}, [&] {
        // A stream is added only once its file opens; a throwing constructor leaves streams_
        // unchanged and Open returns -1.
        streams_.push_back(std::make_unique<TFileStream32>(name, mode));
        return reinterpret_cast<INT_PTR>(streams_.back()->Handle());
    });
}

UINT TStreamCabinetFileHandler::Read(INT_PTR handle, void* buffer, UINT count, int& error) {
    TFileStream32* stream = Find(handle);
    if (!stream) {
        error = ERROR_INVALID_HANDLE;
        return static_cast<UINT>(kUnknownHandle);
    }
    // A failing read reports 0 bytes with the error code set.
    return ErrorCodeOf(error, 0u, [&] { return static_cast<UINT>(stream->Read(buffer, count)); });
}

UINT TStreamCabinetFileHandler::Write(INT_PTR handle, const void* buffer, UINT count, int& error) {
    TFileStream32* stream = Find(handle);
    if (!stream) {
        error = ERROR_INVALID_HANDLE;
        return static_cast<UINT>(kUnknownHandle);
    }
    return ErrorCodeOf(error, 0u, [&] { return static_cast<UINT>(stream->Write(buffer, count)); });
}

int TStreamCabinetFileHandler::Close(INT_PTR handle, int& error) {
    const auto found = std::find_if(streams_.begin(), streams_.end(), [handle](const auto& stream) {
        return reinterpret_cast<INT_PTR>(stream->Handle()) == handle;
    });
    if (found == streams_.end()) {
        error = ERROR_INVALID_HANDLE;
        return kUnknownHandle;
    }
    // Erasing the unique_ptr destroys the stream, which owns its file.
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
    // The origin is passed to the stream unchanged; a failing seek gives -1.
    return ErrorCodeOf(error, -1L, [&] { return static_cast<long>(stream->Seek(distance, origin)); });
}

int TStreamCabinetFileHandler::Delete(const std::string& name, int& error) {
    // The name is converted from code page 936; on failure the code comes from GetLastError and
    // the result is -1.
    if (DeleteFileW(framework::Cp936ToWide(name).c_str())) {
        error = 0;
        return 0;
    }
    error = LastError();
    return -1;
}

}  // namespace ziplib
