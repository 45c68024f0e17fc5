#pragma once

#include "framework/File.h"
#include "ziplib/Stream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ziplib {

// A stream over a Win32 file handle that it does not own. Failures of the
// calls throw framework::Win32Error.
class THandleStream : public TStream {
public:
    explicit THandleStream(HANDLE handle) : handle_(handle) {}

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, int origin) override;
    // Leaves the position at the new end, as SetEndOfFile needs it there.
    void SetSize(int64_t size) override;
    int64_t Size() override;

    HANDLE Handle() const { return handle_; }

protected:
    [[noreturn]] void Fail(const char* call) const;
    virtual std::string Subject() const { return {}; }

private:
    HANDLE handle_;
};

// A handle stream that opens and owns its file. The name is 8-bit text in
// code page 936; `mode` is fmCreate or an access and sharing value.
class TFileStream : public THandleStream {
public:
    TFileStream(const std::string& fileName, unsigned mode);
    // Creates a file for reading and writing that must not exist yet; null
    // when a file or folder of that name does.
    static std::unique_ptr<TFileStream> CreateNew(const std::string& fileName);

    const std::string& FileName() const { return fileName_; }

protected:
    std::string Subject() const override;

private:
    TFileStream(const std::string& fileName, framework::UniqueFileHandle file);

    std::string fileName_;
    framework::UniqueFileHandle file_;
};

}  // namespace ziplib
