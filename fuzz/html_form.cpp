// A bug tracker's page as the submitters scrape it: the values of its
// input, textarea and select fields, the number after a marker, and
// character references.
#include "crashreport/send/EHTMLScanner.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string name = input.ConsumeRandomLengthString(16);
    const std::string text = input.ConsumeRandomLengthString(16);
    const std::string page = input.ConsumeRemainingBytesAsString();
    std::string value;
    crashreport::GetHTMLInputValue(page, name, value);
    crashreport::GetHTMLTextareaValue(page, name, value);
    crashreport::GetHTMLSelectValue(page, name, value);
    crashreport::GetHTMLSelectValueByText(page, name, text, value);
    crashreport::ExtractTokenAfter("show_bug.cgi?id=", page, 1);
    crashreport::ExtractTokenAfter(name, page, 2);
    size_t position = 0;
    for (int tags = 0; tags < 64; ++tags) {
        const size_t before = position;
        if (crashreport::ExtractHTMLTag(page, "<input", {">"}, position).empty() && position == before) break;
        if (position <= before) __builtin_trap();  // every call walks on
    }
    std::string decoded = page;
    crashreport::DecodeHTMLEntities(decoded);
    if (decoded.size() > page.size()) __builtin_trap();
    return 0;
}
