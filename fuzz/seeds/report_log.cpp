// Writes the report-log seeds: a log of a short report laid out by the
// log's own writer (the test suite's sample report, as the report builder
// writes one), and one whole report alone for the XML target. Short, as the
// fuzzer's inputs grow only a little past the longest seed.
#include "crashreport/log/ELogReports.h"
#include "tests/crashreport/SampleReport.h"

#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string corpus = argv[1];
    crashreport::TLogReports log;
    crashreport::testing::SampleReport report;
    std::ofstream(corpus + "/log_xml/report.txt", std::ios::binary) << report.Text();
    report.withAssembler = false;
    report.withCpu = false;
    report.count = "7";
    log.AddItem(report.Text(), -1);
    std::ofstream(corpus + "/log_file/short-report.rvl", std::ios::binary) << log.GetText();
    return 0;
}
