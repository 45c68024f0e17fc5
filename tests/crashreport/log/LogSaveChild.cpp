// log_save_child <log file> <megabytes>
//
// Adds a report of about <megabytes> MB to the log and saves it: a save long
// enough for LogFileCrashTest to kill the process while it writes.
#include "crashreport/log/ELogFile.h"
#include "framework/CodePage.h"

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    crashreport::TLogFile log(framework::WideToCp936(argv[1]), false);
    const size_t bytes = static_cast<size_t>(std::stoi(argv[2])) << 20;
    std::string report = "Ravelin 6.0.12\r\n\r\nCall Stack Information:\r\n-\r\n|x|\r\n";
    report.append(bytes, 'x');
    log.AddItem(report, -1);
    log.Save();
    return 0;
}
