#include "installer/PartialDownload.h"

#include "framework/CodePage.h"
#include "installer/PackageFiles.h"
#include "installer/RequestRetries.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

namespace installer {
namespace {

// Room for one piece, into which the HTTP client reads its answer: kept
// from piece to piece.
struct PieceBuffer {
    static constexpr size_t kCapacity = static_cast<size_t>(kPieceSize) + 1;
    std::unique_ptr<std::byte[]> bytes{new std::byte[kCapacity]};
    size_t used = 0;
};

// Takes one piece's answer into the partial file, once its head has passed
// the checks. At most one piece of data is held in memory; a larger body (a
// whole file sent in place of a piece) is written out as it fills the
// buffer.
class PieceWriter : public framework::HttpBodySink {
public:
    struct Target {
        framework::File& file;
        // The file's size as this fetch left it; -1 when a write failed
        // and it is not known.
        int64_t& fileSize;
        RemoteFile& remote;
        int64_t& held;
        const FetchControl& control;
        const std::function<void(const std::string&)>& keepValidator;
    };

    // The answer to a request for the bytes `first`..`last`. When it comes
    // from `first`, its first bytes must repeat `held`: the partial file's
    // last bytes, from `first` on, not yet shown to be the server's.
    PieceWriter(const Target& target, int64_t first, int64_t last, const std::string& held, PieceBuffer& buffer)
        : target_(target),
          first_(first),
          last_(last),
          held_(held),
          written_(first + static_cast<int64_t>(held.size())),
          buffer_(buffer) {
        buffer_.used = 0;
    }

    void Begin(const framework::HttpResponse& response) override {
        const AnswerBody body = CheckPieceAnswer(response, first_, last_, target_.remote);
        begun_ = true;
        // The whole file (from 0) needs no comparison: it replaces them.
        toCompare_ = body.start == first_ ? held_.size() : 0;
        const int64_t start = body.start + static_cast<int64_t>(toCompare_);
        expected_ = body.length;
        // The answer is the file: what the partial file holds behind the
        // start (an older version, data past a restart) goes now.
        if (target_.fileSize != start) {
            target_.file.Seek(start);
            target_.file.SetEnd();
            target_.fileSize = start;
            target_.held = start;
        }
        written_ = start;
        // Data from byte 0 on is a version of its own: its validator is kept
        // even when it is the one asked for, or none.
        const std::string validator = framework::ValidatorOf(response);
        if (validator != target_.remote.validator || body.start == 0) {
            target_.keepValidator(validator);
            target_.remote.validator = validator;
        }
    }

    // The bytes are read straight into the piece buffer, behind those it
    // holds (never full here: Write writes out a full buffer); bytes still
    // to be compared come in the client's own block.
    std::span<std::byte> ReadInto(size_t wanted) override {
        if (compared_ < toCompare_) return {};
        return {Room(), std::min(wanted, PieceBuffer::kCapacity - buffer_.used)};
    }

    bool Write(std::span<const std::byte> bytes) override {
        if (received_ + static_cast<int64_t>(bytes.size()) > expected_) {
            throw BadAnswer("The server sent more than the " + std::to_string(expected_) + " bytes it announced");
        }
        received_ += static_cast<int64_t>(bytes.size());
        if (compared_ < toCompare_) bytes = CompareWithHeld(bytes);
        taken_ += static_cast<int64_t>(bytes.size());
        if (bytes.data() == Room()) {
            buffer_.used += bytes.size();
            if (buffer_.used == PieceBuffer::kCapacity) WriteOut();
        } else {
            Take(bytes);
        }
        return !target_.control.PauseRequested();
    }

    // Writes out what is buffered; returns the size of the partial data, or
    // where the request meant to go on when no answer came.
    int64_t Finish() {
        WriteOut();
        return written_;
    }

    // Whether new bytes (beyond those compared) arrived.
    bool Brought() const { return taken_ > 0; }
    bool Complete() const { return begun_ && received_ == expected_; }
    // Whether the answer has shown the held bytes to be the file's.
    bool HeldProven() const { return begun_ && compared_ == toCompare_; }
    int64_t Received() const { return received_; }
    int64_t Expected() const { return expected_; }

private:
    std::byte* Room() const { return buffer_.bytes.get() + buffer_.used; }

    // Compares the first bytes with the held ones still to be compared;
    // returns the rest.
    std::span<const std::byte> CompareWithHeld(std::span<const std::byte> bytes) {
        const size_t count = std::min(bytes.size(), toCompare_ - compared_);
        if (std::memcmp(bytes.data(), held_.data() + compared_, count) != 0) {
            throw FileChanged("The file on the server does not go on from the data kept by an earlier run");
        }
        compared_ += count;
        // The held data is of the version the server names: from now on it
        // resumes by that name.
        if (compared_ == toCompare_ && !target_.remote.validator.empty()) {
            target_.keepValidator(target_.remote.validator);
        }
        return bytes.subspan(count);
    }

    // Copies bytes read elsewhere into the buffer.
    void Take(std::span<const std::byte> bytes) {
        while (!bytes.empty()) {
            const size_t count = std::min(bytes.size(), PieceBuffer::kCapacity - buffer_.used);
            std::copy_n(bytes.data(), count, Room());
            buffer_.used += count;
            bytes = bytes.subspan(count);
            if (buffer_.used == PieceBuffer::kCapacity) WriteOut();
        }
    }

    void WriteOut() {
        if (buffer_.used == 0) return;
        target_.fileSize = -1;
        target_.file.Write(buffer_.bytes.get(), buffer_.used);
        written_ += static_cast<int64_t>(buffer_.used);
        target_.fileSize = written_;
        target_.held = written_;
        buffer_.used = 0;
    }

    const Target& target_;
    const int64_t first_;
    const int64_t last_;
    const std::string held_;
    size_t toCompare_ = 0;
    size_t compared_ = 0;
    int64_t written_;
    PieceBuffer& buffer_;
    bool begun_ = false;
    int64_t expected_ = 0;
    int64_t received_ = 0;
    int64_t taken_ = 0;
};

}  // namespace

void FetchIntoPartialFile(framework::HttpClient& client, const std::string& url, framework::File& partial,
                          RemoteFile& file, int64_t& held, const std::string& unproven, FetchControl& control,
                          const DownloadLimits& limits, const std::function<void(const std::string&)>& keepValidator) {
    int64_t fileSize = static_cast<int64_t>(partial.Size());
    const PieceWriter::Target target{partial, fileSize, file, held, control, keepValidator};
    PieceBuffer buffer;
    int64_t position = held;
    // The held bytes that are still to be shown to be the file's: the last
    // of them, which the next request asks for again.
    std::string toProve = unproven;
    int failures = 0;
    while (position < file.size || !toProve.empty()) {
        control.WaitWhilePaused();
        const int64_t first = position - static_cast<int64_t>(toProve.size());
        client.Range = PieceRange(first, file.size);
        client.IfRange = first > 0 ? file.validator : std::string();
        PieceWriter writer(target, first, std::min(first + kPieceSize, file.size - 1), toProve, buffer);
        std::exception_ptr failure;
        try {
            client.Get(url, writer);
            position = writer.Finish();
            if (writer.HeldProven()) toProve.clear();
            if (writer.Complete() && !toProve.empty()) {
                throw BadAnswer("The answer for the bytes from " + std::to_string(first) +
                                " ended before the data kept by an earlier run could be compared");
            }
            if (writer.Complete() || control.PauseRequested()) {
                failures = 0;
                continue;
            }
            throw framework::HttpTransportError("The connection closed after " + std::to_string(writer.Received()) +
                                                " of " + std::to_string(writer.Expected()) + " bytes from " +
                                                framework::Cp936ToUtf8(url));
        } catch (...) {
            failure = std::current_exception();
        }
        position = writer.Finish();
        if (writer.HeldProven()) toProve.clear();
        const std::optional<Transient> transient = TransientFailure(failure);
        if (!transient) std::rethrow_exception(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const FileChanged&) {
            // Start again from byte 0, keeping the data until the new
            // version's first answer has proved to be the file.
            position = 0;
            toProve.clear();
            file.validator.clear();
        } catch (...) {
        }
        failures = writer.Brought() ? 1 : failures + 1;
        if (failures > limits.MaxRetries) std::rethrow_exception(failure);
        Sleep(RetryDelayMs(limits, *transient, writer.Brought(), failures));
    }
}

}  // namespace installer
