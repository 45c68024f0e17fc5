#pragma once

#include "framework/File.h"
#include "framework/HttpClient.h"
#include "installer/DownloadLimits.h"
#include "installer/PieceAnswer.h"

#include <cstdint>
#include <functional>
#include <string>

namespace installer {

// What the fetch loop asks of the thread that runs it.
class FetchControl {
public:
    // A pause ends the piece under way after the block that is arriving.
    virtual bool PauseRequested() const = 0;
    // Blocks while a pause is requested.
    virtual void WaitWhilePaused() = 0;

protected:
    ~FetchControl() = default;
};

// Data kept without a validator is proved by asking for this many of its
// last bytes again (all of it when it is shorter).
inline constexpr int64_t kProofBytes = 65536;

// Fetches `url` into `partial`, one ranged piece at a time, from `held`
// bytes on until it holds `file.size` bytes.
//
// On entry `held` is where to resume. When `unproven` is empty, the partial
// file's first `held` bytes are of the version `file.validator` names (0
// when nothing is known of them). Otherwise nothing names their version (a
// server without validators, or data an earlier installer kept without
// one), and `unproven` holds their last bytes: the first request asks for
// them again, and the answer must repeat them before anything is written
// behind them; when it does not, the fetch starts again from byte 0. Bytes
// behind `held` stay in the file until an answer has proved to be the file;
// only then is the file cut there. Each answer is checked before any of it
// is written (CheckPieceAnswer); resumed pieces carry If-Range with the
// validator, and a server that sends the whole file instead (Range ignored,
// or another version of the same size) restarts it from byte 0. When the
// validator of the data changes, or data without one is proved to be of
// the version the server names, `keepValidator` gets it before any byte of
// that version is written.
//
// Each piece is appended in one write when it is complete and then counts
// in `held`, which the caller's work events read; bytes that arrive before
// a failure or a pause are written too, and the next piece starts right
// behind them. Broken connections, time-outs and 5xx answers are tried
// again as `limits` say; the last failure is thrown when they are used up.
// On return, and when a piece fails, everything received is written and
// counts in `held`.
//
// Nothing is flushed to the disk: a run that is interrupted (closed, killed,
// failed) leaves every written byte in the file, and what a power cut
// leaves behind cannot be told from the file's size, where the next run
// resumes, so a flush per piece would buy nothing for its cost; an archive
// damaged so fails the install step's check, which removes it.
void FetchIntoPartialFile(framework::HttpClient& client, const std::string& url, framework::File& partial,
                          RemoteFile& file, int64_t& held, const std::string& unproven, FetchControl& control,
                          const DownloadLimits& limits, const std::function<void(const std::string&)>& keepValidator);

}  // namespace installer
