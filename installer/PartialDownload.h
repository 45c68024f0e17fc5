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
// time, from its current size until it holds `fileSize` bytes. Each piece
// is appended to the file and counts in `held`, which the caller's work
// events read, once it is durable (flushed, which happens while the next
// piece arrives); bytes that arrive before a failure or a pause are written
// too, and the next piece starts right behind them. A server that ignores
// the Range header sends the whole file, which replaces the partial data; one
// that names the size held as unsatisfiable (416) has nothing left to send.
// On return, and when a piece fails, everything written is durable and
// counts in `held`.
void FetchIntoPartialFile(framework::HttpClient& client, const std::string& url, framework::File& partial,
                          int64_t fileSize, int64_t& held, FetchControl& control);

}  // namespace installer
