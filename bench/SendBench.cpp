// Sends a report file the crash reporter's way, a number of times, and
// prints each round's milliseconds (timed in-process, so Wine's start-up is
// not counted):
//   send-bench smtp <port> <file> <rounds>   e-mail with the file attached,
//                                             with AUTH LOGIN
//   send-bench http <port> <file> <rounds>   multipart upload of the file
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/send/EMailSMTP.h"
#include "crashreport/send/ESendProgress.h"
#include "crashreport/send/ESocketsUnit.h"
#include "crashreport/send/EWebUpload.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool SendOnce(const std::string& mode, uint16_t port, const std::string& file, std::string& error) {
    using namespace crashreport;
    if (mode == "smtp") {
        TSMTPMail mail;
        mail.From = "bench@example.com";
        mail.Host = "127.0.0.1";
        mail.Port = port;
        mail.UserName = "reporter";
        mail.Password = "Pa55:word with blanks";
        mail.Recipients = "developer@example.com";
        mail.Subject = "Bug report";
        mail.Body = "A report with its archive.";
        mail.Attachments = {file};
        const TRavelinModuleOptions options("");
        TSendProgress progress(options);
        return SendEmailBySMTP(mail, progress, error);
    }
    TUploadRequest upload;
    upload.Host = "127.0.0.1";
    upload.Path = "/upload";
    upload.Port = port;
    upload.FilePaths = {file};
    upload.FileNames = {"BugReport.zip"};
    return UploadFilesHTTP(upload, error) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: send-bench smtp|http <port> <file> <rounds>\n");
        return 2;
    }
    crashreport::InitializeESockets();
    const std::string mode = argv[1];
    const auto port = static_cast<uint16_t>(atoi(argv[2]));
    const int rounds = atoi(argv[4]);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    for (int round = 0; round < rounds; ++round) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        std::string error;
        if (!SendOnce(mode, port, argv[3], error)) {
            fprintf(stderr, "send failed: %s\n", error.c_str());
            return 1;
        }
        QueryPerformanceCounter(&end);
        printf("%.3f\n", (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart);
        fflush(stdout);
    }
    crashreport::FinalizeESockets();
    return 0;
}
