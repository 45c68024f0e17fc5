// Writes the report-log seeds: a log of three reports laid out by the log's
// own writer (the test suite's sample report, as the report builder writes
// one), and one report alone for the XML target.
#include "crashreport/log/ELogReports.h"
#include "tests/crashreport/SampleReport.h"

#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string corpus = argv[1];
    crashreport::TLogReports log;
    crashreport::testing::SampleReport report;
    log.AddItem(report.Text(), -1);
    report.exceptionId = "A0B1";
    report.withAssembler = false;
    log.AddItem(report.Text(), -1);
    report.exceptionId = "31C3";
    report.count = "7";
    report.withCpu = false;
    log.AddItem(report.Text(), -1);
    std::ofstream(corpus + "/log_file/three-reports.rvl", std::ios::binary) << log.GetText();
    std::ofstream(corpus + "/log_xml/report.txt", std::ios::binary) << log.Item(0);
    return 0;
}
