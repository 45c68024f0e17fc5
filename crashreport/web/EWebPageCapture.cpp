#include "crashreport/web/EWebPageCapture.h"

#include <algorithm>

namespace crashreport {

void TWebPageCapture::Append(std::string_view bytes) {
    const std::string_view kept = bytes.substr(0, std::min(Room(), bytes.size()));
    // The header block ends at the first line that is empty but for a CR;
    // the scan stops there, so a long page costs it nothing.
    for (size_t i = 0; i < kept.size() && !headerBlockEnded_; ++i) {
        if (kept[i] == '\n') {
            headerBlockEnded_ = lineEmpty_;
            lineEmpty_ = true;
        } else if (kept[i] != '\r') {
            lineEmpty_ = false;
        }
    }
    page_.append(kept);
    written_ += bytes.size();
}

}  // namespace crashreport
