#include "installer/PartialDownload.h"

#include "framework/CodePage.h"
#include "framework/FileFlusher.h"
#include "installer/PackageFiles.h"

#include <windows.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

namespace installer {
namespace {

// Takes one piece's answer into the partial file, once its head has passed
// the checks. At most one piece of data is held in memory; a larger body (a
// whole file sent in place of a piece) is written out as it fills the
// buffer.
class PieceWriter : public framework::HttpBodySink {
public:
    struct Target {
        framework::File& file;
        RemoteFile& remote;
        framework::TFileFlusher& flusher;
        int64_t& held;
        const FetchControl& control;
        const std::function<void(const std::string&)>& keepValidator;
    };

    PieceWriter(const Target& target, int64_t first, int64_t last, std::vector<std::byte>& buffer)
        : target_(target), first_(first), last_(last), written_(first), buffer_(buffer) {
        buffer_.clear();
    }

    void Begin(const framework::HttpResponse& response) override {
        const AnswerBody body = CheckPieceAnswer(response, first_, last_, target_.remote);
        begun_ = true;
        const int64_t start = body.start;
        expected_ = body.length;
        // The answer is the file: what the partial file holds behind the
        // start (an older version, data past a restart) goes now.
        if (static_cast<int64_t>(target_.file.Size()) != start) {
            target_.flusher.Wait();
            target_.file.Seek(start);
            target_.file.SetEnd();
            target_.flusher.Request(start);
            target_.held = target_.flusher.Wait();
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

    bool Write(std::span<const std::byte> bytes) override {
        if (received_ + static_cast<int64_t>(bytes.size()) > expected_) {
            throw BadAnswer("The server sent more than the " + std::to_string(expected_) + " bytes it announced");
        }
        received_ += static_cast<int64_t>(bytes.size());
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        if (buffer_.size() >= static_cast<size_t>(kPieceSize)) WriteOut();
        target_.held = target_.flusher.Durable();
        return !target_.control.PauseRequested();
    }

    // Writes out what is buffered and has it made durable; returns the size
    // of the partial data, or the start asked for when no answer came.
    int64_t Finish() {
        WriteOut();
        if (begun_) target_.flusher.Request(written_);
        return written_;
    }

    bool Brought() const { return received_ > 0; }
    bool Complete() const { return begun_ && received_ == expected_; }
    int64_t Received() const { return received_; }
    int64_t Expected() const { return expected_; }

private:
    void WriteOut() {
        if (buffer_.empty()) return;
        target_.file.Write(buffer_.data(), buffer_.size());
        written_ += static_cast<int64_t>(buffer_.size());
        buffer_.clear();
    }

    const Target& target_;
    const int64_t first_;
    const int64_t last_;
    int64_t written_;
    std::vector<std::byte>& buffer_;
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
    // The next request goes out while the disk makes the last piece durable.
    framework::TFileFlusher flusher(partial, std::min<int64_t>(held, static_cast<int64_t>(partial.Size())));
    const PieceWriter::Target target{partial, file, flusher, held, control, keepValidator};
    std::vector<std::byte> buffer;
    buffer.reserve(static_cast<size_t>(kPieceSize) + 1);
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
        held = flusher.Wait();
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
    held = flusher.Wait();
}

}  // namespace installer
