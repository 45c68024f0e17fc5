// report-bench <work folder>
//
// Saving one report into a log that already holds many: the log is opened
// keeping the newest reports its cap allows, the report added under the cap
// and the log saved, as the reporter does after a crash. The log's file is
// restored before each run. Prints the median over the runs for logs of 50,
// 500 and 5000 reports (the cap is the options' default of 32 reports).
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/log/ELogFile.h"
#include "framework/CodePage.h"
#include "tests/crashreport/SampleReport.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kRuns = 10;

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::string Report(int id) {
    crashreport::testing::SampleReport sample;
    sample.exceptionId = std::to_string(10000 + id);
    return sample.Text();
}

double MedianSaveMs(const std::wstring& folder, int reports, int cap) {
    const std::wstring original = folder + L"\\log-" + std::to_wstring(reports) + L".rvl";
    const std::wstring work = folder + L"\\work.rvl";
    {
        crashreport::TLogFile log(framework::WideToCp936(original), false);
        for (int i = 0; i < reports; ++i) log.AddItem(Report(i), -1);
        log.Save();
    }
    const std::string newReport = Report(reports);
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
        CopyFileW(original.c_str(), work.c_str(), FALSE);
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        crashreport::TLogFile log(framework::WideToCp936(work), false, cap);
        log.AddItem(newReport, cap);
        log.Save();
        QueryPerformanceCounter(&end);
        times.push_back(Milliseconds(start, end));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const int cap = static_cast<int>(crashreport::TRavelinOptionValues().LogMaxReports);
    std::printf("report_bytes %zu\n", Report(0).size());
    std::printf("log_cap %d\n", cap);
    const double ms50 = MedianSaveMs(argv[1], 50, cap);
    const double ms5000 = MedianSaveMs(argv[1], 5000, cap);
    const double ms500 = MedianSaveMs(argv[1], 500, cap);
    std::printf("log_save_ms_50 %.2f\n", ms50);
    std::printf("log_save_ms_5000 %.2f\n", ms5000);
    std::printf("log_save_ms_500 %.2f\n", ms500);
    return 0;
}
