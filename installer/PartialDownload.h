#pragma once

#include "framework/File.h"
#include "framework/HttpClient.h"

#include <cstdint>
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

// Fetches `url` into `partial` (opened at its end), one ranged piece at a
// time, from its current size until it holds `fileSize` bytes. Each piece is
// appended to the file and flushed before it counts in `held`, which the
// caller's work events read; bytes that arrive before a failure or a pause
// count too, and the next piece starts right behind them. A server that
// ignores the Range header sends the whole file, which replaces the partial
// data; one that names its whole size as unsatisfiable (416) has nothing
// left to send. Throws when a piece fails, after writing out the bytes that
// did arrive.
void FetchIntoPartialFile(framework::HttpClient& client, const std::string& url, framework::File& partial,
                          int64_t fileSize, int64_t& held, FetchControl& control);

}  // namespace installer
