#pragma once

#include "crashreport/log/ELogFile.h"

#include <cstdio>
#include <string>

// Prints each report of a log as the test scripts read it: lines
// "report <n> <field>=<value>", then the report's text on one line with its
// line breaks written as "\n".
inline int PrintLogReports(const std::string& logFile) {
    crashreport::TLogFile log(logFile, true);
    for (int i = 0; i < log.GetCount(); ++i) {
        const auto field = [&](const char* name, const char* key) {
            std::printf("report %d %s=%s\n", i, name, log.GetItemValue(key, i).c_str());
        };
        field("main", "1.2");
        field("module", "2.3");
        field("class", "2.5");
        field("message", "2.6");
        field("address", "2.2");
        field("id", crashreport::kExceptionIDField);
        field("count", crashreport::kExceptionCountField);
        field("built", "1.5");
        std::printf("report %d text=", i);
        for (char c : log.Item(i)) std::printf(c == '\r' ? "" : c == '\n' ? "\\n" : "%c", c);
        std::printf("\n");
    }
    return 0;
}
