#pragma once

#include "ziplib/ArcUnZip.h"
#include "ziplib/EntryInput.h"
#include "ziplib/OutputFile.h"

namespace ziplib {

// One entry's data path: compressed bytes from the archive (across the
// parts of a split archive, deciphered) and decompressed bytes into the
// output file (size limit, CRC-32, progress events).
class TArcUnZip::TEntryData final : public TInputSource, public TOutputSink {
public:
    TEntryData(TArcUnZip& zip, TOutputFile& output, uint64_t uncompressedSize);

    void Fetch(uint8_t* buffer, size_t count) override;
    void FlushOutput(const uint8_t* data, size_t count) override;

    uint64_t Written() const { return written_; }

private:
    TArcUnZip& zip_;
    TOutputFile& output_;
    uint64_t uncompressedSize_;
    uint64_t written_ = 0;
};

}  // namespace ziplib
