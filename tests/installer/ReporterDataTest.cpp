// The installer's builds carry the crash-reporter settings of
// installer/CrashReporter.settings.in, with the delivery addresses the
// build was configured with; only the test build has the freeze watchdog on.
// Both check their memory: leaks, overruns and second frees.
#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/callstack/ERVData.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/leaks/ELeaksOptions.h"
#include "crashreport/send/EWebURL.h"
#include "tests/support/BuildFiles.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct TStoredData {
    crashreport::TRavelinOptionValues values;
    std::vector<crashreport::TRavelinExceptionFilter> filters;
    uint8_t leakOptions = 0;
};

std::optional<TStoredData> StoredData(const char* executable) {
    HMODULE image =
        LoadLibraryExW(testing_support::BuildFile(executable).c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!image) return std::nullopt;
    const auto contents = crashreport::ReadRVDataResource(crashreport::GetRVDataResource(image), false);
    std::optional<TStoredData> data;
    if (contents) {
        crashreport::TRavelinModuleOptions options("");
        framework::ByteReader stream(framework::AsBytes(contents->OptionsStream));
        options.LoadFromStream(stream, contents->Version);
        data = TStoredData{options.values(), options.ExceptionsFilters().Items(), crashreport::ReadLeakOptions(image)};
    }
    FreeLibrary(image);
    return data;
}

TEST(ReporterDataTest, EachBuildCarriesItsSettings) {
    const struct {
        const char* executable;
        bool freezeActivate;
        uint32_t freezeTimeout;
    } builds[] = {{ALDENFOR_SETUP, false, 60}, {ALDENFOR_SETUP_FAULTS, true, 5}};
    for (const auto& build : builds) {
        SCOPED_TRACE(build.executable);
        const auto data = StoredData(build.executable);
        ASSERT_TRUE(data);
        const crashreport::TRavelinOptionValues* values = &data->values;
        const auto& filters = data->filters;
        EXPECT_EQ(values->ExceptionDialogType, 2);
        EXPECT_EQ(values->TerminateOperation, 1);
        // Every reported exception ends the installer.
        ASSERT_EQ(filters.size(), 1u);
        EXPECT_EQ(filters[0], (crashreport::TRavelinExceptionFilter{1, "std::exception", "", 0, 1, 2, 1}));
        EXPECT_EQ(values->SaveLogFile, 1);
        EXPECT_EQ(values->EmailSendMode, crashreport::TEmailSendMode::SMTPServer);
        EXPECT_EQ(values->EmailAddresses, REPORT_EMAIL);
        EXPECT_EQ(values->SMTPHost, REPORT_SMTP_HOST);
        EXPECT_EQ(values->SMTPPort, REPORT_SMTP_PORT);
        EXPECT_EQ(values->WebSendMode, crashreport::TWebSendMode::HTTP);
        // The reporter reads the port apart from the URL: "host:port" in it
        // would be read as a user name.
        crashreport::TURLParts upload;
        ASSERT_TRUE(crashreport::ParseURL(values->TrackerURL, upload));
        EXPECT_EQ(upload.UserName, "");
        const std::string port = values->TrackerPort ? ":" + std::to_string(values->TrackerPort) : "";
        EXPECT_EQ(upload.Scheme + "://" + upload.Host + port + "/" + upload.Path, REPORT_UPLOAD_URL);
        EXPECT_EQ(values->FreezeActivate, build.freezeActivate);
        EXPECT_EQ(values->FreezeTimeout, build.freezeTimeout);
        EXPECT_EQ(data->leakOptions, crashreport::loCatchLeaks | crashreport::loCatchLeaksExceptions);
    }
}

}  // namespace
