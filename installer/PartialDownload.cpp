#include "installer/PartialDownload.h"

#include "framework/CodePage.h"
#include "installer/PackageFiles.h"

#include <windows.h>

#include <algorithm>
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

    PieceWriter(const Target& target, int64_t first, int64_t last, PieceBuffer& buffer)
        : target_(target), first_(first), last_(last), written_(first), buffer_(buffer) {
        buffer_.used = 0;
    }

    void Begin(const framework::HttpResponse& response) override {
        const AnswerBody body = CheckPieceAnswer(response, first_, last_, target_.remote);
        begun_ = true;
        const int64_t start = body.start;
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
        if (validator != target_.remote.validator || start == 0) {
            target_.keepValidator(validator);
            target_.remote.validator = validator;
        }
    }

    // The bytes are read straight into the piece buffer, behind those it
    // holds (never full here: Write writes out a full buffer).
    std::span<std::byte> ReadInto(size_t wanted) override {
        return {Room(), std::min(wanted, PieceBuffer::kCapacity - buffer_.used)};
    }

    bool Write(std::span<const std::byte> bytes) override {
        if (received_ + static_cast<int64_t>(bytes.size()) > expected_) {
            throw BadAnswer("The server sent more than the " + std::to_string(expected_) + " bytes it announced");
        }
        received_ += static_cast<int64_t>(bytes.size());
        if (bytes.data() == Room()) {
            buffer_.used += bytes.size();
            if (buffer_.used == PieceBuffer::kCapacity) WriteOut();
        } else {
            Take(bytes);
        }
        return !target_.control.PauseRequested();
    }

    // Writes out what is buffered; returns the size of the partial data, or
    // the start asked for when no answer came.
    int64_t Finish() {
        WriteOut();
        return written_;
    }

    bool Brought() const { return received_ > 0; }
    bool Complete() const { return begun_ && received_ == expected_; }
    int64_t Received() const { return received_; }
    int64_t Expected() const { return expected_; }

private:
    std::byte* Room() const { return buffer_.bytes.get() + buffer_.used; }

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
    int64_t written_;
    PieceBuffer& buffer_;
    bool begun_ = false;
    int64_t expected_ = 0;
    int64_t received_ = 0;
};

// Whether another attempt may succeed, and how long a 503 asks to wait.
struct Transient {
    std::optional<int64_t> retryAfterSeconds;
};

std::optional<Transient> TransientFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const framework::HttpTransportError&) {
        return Transient{};
    } catch (const FileChanged&) {
        return Transient{};
    } catch (const framework::HttpError& error) {
        if (error.StatusCode() < 500) return std::nullopt;
        const int64_t seconds = RetryAfterSeconds(error.Response().RetryAfter);
        return Transient{seconds >= 0 ? std::optional<int64_t>(seconds) : std::nullopt};
    } catch (...) {
        return std::nullopt;
    }
}

uint32_t RetryDelayMs(const DownloadLimits& limits, const Transient& transient, bool brought, int failures) {
    if (transient.retryAfterSeconds) {
        return static_cast<uint32_t>(std::min<int64_t>(*transient.retryAfterSeconds * 1000, limits.MaxRetryDelayMs));
    }
    if (brought) return 0;
    const int doublings = std::min(failures - 1, 20);
    return static_cast<uint32_t>(
        std::min<uint64_t>(static_cast<uint64_t>(limits.FirstRetryDelayMs) << doublings, limits.MaxRetryDelayMs));
}

}  // namespace

void FetchIntoPartialFile(framework::HttpClient& client, const std::string& url, framework::File& partial,
                          RemoteFile& file, int64_t& held, FetchControl& control, const DownloadLimits& limits,
                          const std::function<void(const std::string&)>& keepValidator) {
    int64_t fileSize = static_cast<int64_t>(partial.Size());
    const PieceWriter::Target target{partial, fileSize, file, held, control, keepValidator};
    PieceBuffer buffer;
    int64_t position = held;
    int failures = 0;
    while (position < file.size) {
        control.WaitWhilePaused();
        client.Range = PieceRange(position, file.size);
        client.IfRange = position > 0 ? file.validator : std::string();
        PieceWriter writer(target, position, std::min(position + kPieceSize, file.size - 1), buffer);
        std::exception_ptr failure;
        try {
            client.Get(url, writer);
            position = writer.Finish();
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
        const std::optional<Transient> transient = TransientFailure(failure);
        if (!transient) std::rethrow_exception(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const FileChanged&) {
            // Start again from byte 0, keeping the data until the new
            // version's first answer has proved to be the file.
            position = 0;
            file.validator.clear();
        } catch (...) {
        }
        failures = writer.Brought() ? 1 : failures + 1;
        if (failures > limits.MaxRetries) std::rethrow_exception(failure);
        Sleep(RetryDelayMs(limits, *transient, writer.Brought(), failures));
    }
}

}  // namespace installer
