#pragma once

#include "ziplib/azSStrm.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ziplib {

// The file an entry is extracted into. A file of that name that exists
// already is replaced only by Commit(), once the new data is complete and
// verified: until then the data goes to a temporary file beside it. A file
// that is never committed is deleted.
class TOutputFile {
public:
    // Throws framework::Win32Error when the file cannot be created.
    TOutputFile(const std::string& fileName, int bufferSize, bool flushOnClose);
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;
    ~TOutputFile();

    TLFNFileStream& Stream() { return *stream_; }

    // Gives the file its last-write time (from a DOS date-time, local time)
    // and, when given, its attributes, closes it and puts it in place. With
    // `replaceReadOnly` a read-only file in the way loses that attribute
    // first. Throws framework::FileInUse when another program holds the file
    // in the way, framework::Win32Error for every other failure.
    void Commit(uint32_t dosDateTime, std::optional<uint32_t> attributes, bool replaceReadOnly);

private:
    void Discard() noexcept;

    std::string fileName_;
    // The temporary file beside an existing one; empty when writing directly.
    std::string temporaryName_;
    std::unique_ptr<TLFNFileStream> stream_;
};

}  // namespace ziplib
