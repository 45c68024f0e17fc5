#pragma once

#include "crashreport/send/ESendProgress.h"

#include <string>
#include <vector>

namespace crashreport::testing {

// A send-progress dialog that keeps what it is told.
class RecordingProgressView : public TSendProgressView {
public:
    void SetText(const std::string& text) override { texts.push_back(text); }
    void SetPosition(int percent) override { positions.push_back(percent); }
    void Close() override { ++closes; }

    std::vector<std::string> texts;
    std::vector<int> positions;
    int closes = 0;
};

}  // namespace crashreport::testing
