#include "installer/PartialDownload.h"

#include "framework/CodePage.h"
#include "framework/FileFlusher.h"
#include "installer/PackageFiles.h"

#include <stdexcept>
#include <vector>

namespace installer {
namespace {

// Takes one piece's answer into the partial file. At most one piece of data
// is held in memory; a larger body (a whole file sent in place of a piece)
// is written out as it fills the buffer.
class PieceWriter : public framework::HttpBodySink {
public:
    PieceWriter(framework::File& file, int64_t written, std::vector<std::byte>& buffer,
                framework::TFileFlusher& flusher, int64_t& held, const FetchControl& control)
        : file_(file),
          requestedStart_(written),
          written_(written),
          buffer_(buffer),
          flusher_(flusher),
          held_(held),
          control_(control) {
        buffer_.clear();
    }

    void Begin(const framework::HttpResponse& response) override {
        if (response.StatusCode == 200) {
            // The server ignored the Range header: its body is the file from
            // byte 0, which must not be appended to the data held.
            flusher_.Wait();
            file_.Seek(0);
            file_.SetEnd();
            written_ = 0;
            flusher_.Request(0);
            held_ = flusher_.Wait();
            return;
        }
        const auto range = framework::ParseContentRange(response.ContentRange);
        if (response.StatusCode != 206 || !range || !range->First || *range->First != requestedStart_) {
            throw std::runtime_error("The answer to a request for the bytes from " + std::to_string(requestedStart_) +
                                     " was \"" + response.StatusLine + "\" with Content-Range \"" +
                                     response.ContentRange + "\"");
        }
    }

    bool Write(std::span<const std::byte> bytes) override {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        if (buffer_.size() >= static_cast<size_t>(kPieceSize)) WriteOut();
        held_ = flusher_.Durable();
        return !control_.PauseRequested();
    }

    // Writes out what is buffered and has it made durable; returns the size
    // of the partial file.
    int64_t Finish() {
        WriteOut();
        flusher_.Request(written_);
        return written_;
    }

private:
    void WriteOut() {
        if (buffer_.empty()) return;
        file_.Write(buffer_.data(), buffer_.size());
        written_ += static_cast<int64_t>(buffer_.size());
        buffer_.clear();
    }

    framework::File& file_;
    const int64_t requestedStart_;
    int64_t written_;
    std::vector<std::byte>& buffer_;
    framework::TFileFlusher& flusher_;
    int64_t& held_;
    const FetchControl& control_;
};

// A 416 answer that names the size we hold as the file's whole size.
bool NothingLeftToSend(const framework::HttpError& error, int64_t held) {
    if (error.StatusCode() != 416) return false;
    const auto range = framework::ParseContentRange(error.Response().ContentRange);
    return range && !range->First && range->Total == held;
}

}  // namespace

void FetchIntoPartialFile(framework::HttpClient& client, const std::string& url, framework::File& partial,
                          int64_t fileSize, int64_t& held, FetchControl& control) {
    // The next request goes out while the disk makes the last piece durable.
    framework::TFileFlusher flusher(partial, held);
    std::vector<std::byte> buffer;
    buffer.reserve(static_cast<size_t>(kPieceSize) + 1);
    int64_t written = held;
    while (written < fileSize) {
        control.WaitWhilePaused();
        client.Range = PieceRange(written, fileSize);
        PieceWriter writer(partial, written, buffer, flusher, held, control);
        const int64_t before = written;
        try {
            client.Get(url, writer);
        } catch (const framework::HttpError& error) {
            // An error status comes before any byte of a body.
            if (NothingLeftToSend(error, written)) break;
            throw;
        } catch (...) {
            writer.Finish();
            held = flusher.Wait();
            throw;
        }
        written = writer.Finish();
        if (written <= before && !control.PauseRequested()) {
            throw std::runtime_error("The server sent no new data for the range " + client.Range + " of " +
                                     framework::Cp936ToUtf8(url));
        }
    }
    held = flusher.Wait();
}

}  // namespace installer
