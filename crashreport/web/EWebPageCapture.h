#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a web program wrote for one request, kept for its crash report as
// the last web page. A program can write gigabytes, so only the first
// kMaxPageBytes are kept (the headers and the page as far as that); the
// rest is counted, not kept. Binary bytes are kept as they are.
namespace crashreport {

class TWebPageCapture {
public:
    static constexpr size_t kMaxPageBytes = 1024 * 1024;

    TWebPageCapture() = default;
    // Keeps the first `maxBytes` bytes instead: only the fuzzer, to which a
    // megabyte a run is slow, has use for another cap.
    explicit TWebPageCapture(size_t maxBytes) : maxBytes_(maxBytes) {}

    // Counts `bytes` and keeps what still fits of them: it reads the first
    // Room() bytes only. Throws std::bad_alloc when memory for the kept
    // bytes runs out (nothing is lost then but those bytes).
    void Append(std::string_view bytes);
    // How many more bytes are kept.
    size_t Room() const { return maxBytes_ - page_.size(); }

    const std::string& Page() const { return page_; }
    // Every byte written, the ones past the cap included.
    unsigned long long WrittenBytes() const { return written_; }
    // The kept output holds an empty line: a CGI answer's header block is
    // over, and whatever follows goes to the visitor as the page.
    bool HeaderBlockEnded() const { return headerBlockEnded_; }

private:
    size_t maxBytes_ = kMaxPageBytes;
    std::string page_;
    unsigned long long written_ = 0;
    // No character but CR since the last line feed (or the start).
    bool lineEmpty_ = true;
    bool headerBlockEnded_ = false;
};

}  // namespace crashreport
