// One entry's data: its encryption header, its compressed bytes read and
// deciphered, decompressed by its method and written to the output file.
#include "ziplib/ArcUnZip.EntryData.h"

#include "ziplib/AzFiles.h"
#include "ziplib/AzLib.h"
#include "ziplib/DecompressorMemory.h"
#include "ziplib/LegacyMethods.h"
#include "ziplib/StandardMethods.h"
#include "ziplib/ZipTexts.h"

namespace ziplib {
namespace {

// Compression method numbers as the ZIP format writes them in entry headers; 2 to 5 are the reduce
// variants.
constexpr uint16_t kStored = 0;
constexpr uint16_t kShrunk = 1;
constexpr uint16_t kReducedFirst = 2;
constexpr uint16_t kReducedLast = 5;
constexpr uint16_t kImploded = 6;
constexpr uint16_t kDeflated = 8;

}  // namespace

TArcUnZip::TEntryData::TEntryData(TArcUnZip& zip, TOutputFile& output, uint64_t uncompressedSize)
    : zip_(zip), output_(output), uncompressedSize_(uncompressedSize) {}

// Reads exactly count bytes, and a short read means the archive ended early. Any deciphering
// happens in place, so decompressors see plain bytes.
void TArcUnZip::TEntryData::Fetch(uint8_t* buffer, size_t count) {
    zip_.ProcessMessages();
    if (zip_.ReadArchive(buffer, count) != count) throw EFatalUnzipError(texts::kPrematureEnd);
    // workHeader_ is the entry that ExtractEntry is extracting.
    const TZipHeaderInfo& entry = zip_.workHeader_;
    if (!entry.Encrypted()) return;
    // Compressed data may be deciphered by the application's own cipher;
    // stored data always by the built-in one.
    if (entry.CompressionMethod != kStored && zip_.OnDecrypt) {
        zip_.OnDecrypt(zip_, buffer, static_cast<int>(count), zip_.password_);
    } else {
        zip_.keys_.DecryptData(buffer, count);
    }
}

void TArcUnZip::TEntryData::FlushOutput(const uint8_t* data, size_t count) {
    if (count == 0) return;
    // Each accepted write fits the remaining room, so written_ never exceeds uncompressedSize_ and
    // the subtraction cannot wrap. With a declared size of 100, 90 written and 20 offered, this
    // throws before anything is written.
    if (count > uncompressedSize_ - written_) throw EBiggerThanUncompressed(texts::kBiggerThanUncompressed);
    if (output_.Stream().Write(data, count) != count) throw ECantWriteUCF(texts::kCantWrite);
    // The CRC covers exactly the bytes written; ExtractEntry seeds crc_ and inverts it afterwards.
    zip_.crc_ = UpdateCRC(zip_.crc_, data, count);
    written_ += count;
    if (zip_.OnFilePercentDone) {
        zip_.OnFilePercentDone(zip_, CompressionRate(static_cast<int64_t>(written_),
                                                     static_cast<int64_t>(uncompressedSize_)));
    }
    zip_.bytesDone_ += static_cast<int64_t>(count);
    if (zip_.OnTotalPercentDone) zip_.OnTotalPercentDone(zip_, CompressionRate(zip_.bytesDone_, zip_.totalBytes_));
}

// Consumes the encryption header; on a retry, the caller seeks back before calling again.
uint8_t TArcUnZip::CheckPassword(const std::string& password) {
    uint8_t header[kEncryptionHeaderSize];
    if (ReadArchive(header, sizeof(header)) != sizeof(header)) throw EFatalUnzipError(texts::kPrematureEnd);
    return keys_.DecryptHeader(password, header);
}

// Stored data passes straight from the entry's input to its output.
void TArcUnZip::Decompress(TEntryData& data, uint64_t compressedSize, TDecompressorMemory& memory) {
    const uint16_t method = workHeader_.CompressionMethod;
    if (method == kStored) {
        UnStore(data, data, compressedSize, memory.OutputBlock());
        return;
    }
    const bool legacy = method >= kShrunk && method <= kImploded;
    if (method != kDeflated && !legacy) {
        // Nothing is written for an unknown method; the caller's size and CRC checks then decide
        // the entry.
        DoHandleMessage(texts::kUnknownMethodMessage, texts::kUnknownMethod, texts::kZipError, MB_OK);
        return;
    }
    TEntryInput input(data, compressedSize, memory.InputBlock());
    const uint64_t size = workHeader_.UncompressedSize();
    if (method == kDeflated) {
        memory.inflater.Inflate(input, data, memory.OutputBlock());
    } else if (method == kShrunk) {
        Unshrink(input, data, size);
    } else if (method <= kReducedLast) {
        // Methods 2 to 5 become compression factors 1 to 4.
        Unreduce(input, data, size, method - kReducedFirst + 1);
    } else {
        // Explode takes the entry's flags, whose bits in the ZIP format choose the dictionary size
        // and whether literals are coded.
        Explode(input, data, size, workHeader_.Flags);
    }
}

}  // namespace ziplib
