#include "crashreport/send/ESendReport.h"

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/EExceptionText.h"
#include "crashreport/core/ELastError.h"
#include "crashreport/core/EOSInfo.h"
#include "crashreport/manager/EWindowHelpers.h"
#include "crashreport/manager/EFileVersion.h"
#include "crashreport/send/EBugTrackers.h"
#include "crashreport/send/EHTTPConnection.h"
#include "crashreport/send/EMailClient.h"
#include "crashreport/send/EMailSMTP.h"
#include "crashreport/send/ESendAttachments.h"
#include "crashreport/send/ESendProgress.h"
#include "crashreport/send/EWebUpload.h"
#include "crashreport/send/EWebURL.h"
#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/File.h"

#include <cmath>
#include <cstdio>

namespace crashreport {
namespace {

enum : uint8_t {
    kTextInformation = 0,
    kTextConnecting = 114,
    kTextConnected = 115,
    kTextSending = 116,
    kTextSent = 144,
    kTextNotSent = 145,
    kTextEntryClosed = 146,
};

enum : uint8_t { kEmailBegin = 4, kEmailEnd = 5, kWebBegin = 6, kWebEnd = 7 };
enum : uint8_t { kEmailError = 5, kWebError = 7 };

enum : uint8_t { kNoEmail = 0, kMAPI = 1, kSMTPServer = 2, kSMTPDirect = 3 };
enum : uint8_t { kNoWeb = 0, kHTTP = 1, kHTTPS = 2, kFTP = 3, kBugzilla = 4, kFogBugz = 5, kMantis = 6 };

constexpr char kReportEnd[] = "\r\n\r\n\r\n";

// The state of one SendReportNow run.
class TSendRun {
public:
    explicit TSendRun(const TSendReport& report) : report_(report), options_(*report.Options), values_(options_.values()) {}

    bool Run();
    // The temporary files, deleted whatever happened.
    void DeleteTemporaryFiles() const;

private:
    void Sync(const std::function<void()>& call) const {
        if (report_.Events.SyncWithRaisingThread) {
            report_.Events.SyncWithRaisingThread(call);
        } else {
            call();
        }
    }
    void Action(uint8_t action) {
        if (report_.Events.ActionNotify) Sync([&] { report_.Events.ActionNotify(action, execute_); });
    }
    bool ErrorAsksRetry(uint8_t action) {
        bool retry = false;
        if (report_.Events.ErrorNotify) Sync([&] { report_.Events.ErrorNotify(action, retry); });
        return retry;
    }
    void ShowProgress() const {
        if (report_.ShowSendProgress) {
            report_.ShowSendProgress(report_, (values_.SendOptions & send_options::kSendInBackground) == 0);
        }
    }
    void ShowMessage(const std::string& text, UINT flags) const;
    // One attempt of a branch; an exception out of a road is a failed send
    // recorded under `code`.
    template <typename Road>
    static bool Attempt(TRavelinErrorCode code, const Road& road) {
        try {
            return road();
        } catch (const std::exception& error) {
            SetLastRavelinError(code, ExceptionTextCp936(error));
        } catch (...) {
            SetLastRavelinError(code, "Unknown error.");
        }
        return false;
    }
    TRavelinErrorCode WebErrorCode() const;
    std::string Decorated(const std::string& fileName) const {
        return DecorateFileName(fileName, values_.SendOptions, report_.ComputerName, report_.ExceptionTime);
    }

    void WriteTemporaryLogCopy() const;
    void PrepareAttachments(bool forEmail);
    bool SendReportByEmail();
    bool SendEmailOnce();
    bool SendReportByWeb();
    bool SendWebOnce();
    bool SendByHTTPUpload(const TURLParts& url);
    bool SendByFTPUpload(const TURLParts& url);
    bool UploadOutcome(TRavelinErrorCode code, const std::string& name, int result, const std::string& errorText);
    bool SendToWebTracker();
    void KeepArchive() const;

    const TSendReport& report_;
    const TRavelinModuleOptions& options_;
    const TRavelinOptionValues& values_;
    bool execute_ = true;
    bool closedEntry_ = false;
    std::vector<std::string> attachments_;
    std::vector<std::string> webFields_;
};

void DeleteNamedFile(const std::string& name) {
    // A file never written is no failure: there is nothing to remove.
    if (!name.empty()) DeleteFileW(framework::Cp936ToWide(name).c_str());
}

bool FileExists(const std::string& name) { return framework::FileExists(framework::Cp936ToWide(name)); }

TRavelinErrorCode TSendRun::WebErrorCode() const {
    switch (values_.WebSendMode) {
    case kHTTP:
        return TRavelinErrorCode::eeWebHTTPError;
    case kHTTPS:
        return TRavelinErrorCode::eeWebHTTPSError;
    case kFTP:
        return TRavelinErrorCode::eeWebFTPError;
    default:
        return TRavelinErrorCode::eeWebTrakerError;
    }
}

void TSendRun::ShowMessage(const std::string& text, UINT flags) const {
    const std::string caption = options_.GetExpandedText(kTextInformation);
    if (report_.ShowMessage) {
        report_.ShowMessage(text, caption, flags);
    } else {
        MessageBoxW(nullptr, framework::Cp936ToWide(text).c_str(), framework::Cp936ToWide(caption).c_str(), flags);
    }
}

void TSendRun::WriteTemporaryLogCopy() const {
    const std::string name = GetTempLogFileName(report_.Files);
    if (name.empty()) return;
    std::string text = report_.SendText;
    if (!text.ends_with(kReportEnd)) text += kReportEnd;
    framework::File file = framework::File::Create(framework::Cp936ToWide(name));
    file.Write(text.data(), text.size());
}

void TSendRun::PrepareAttachments(bool forEmail) {
    attachments_ = GetAttachedFiles(report_.Files, forEmail, report_.ScreenshotTaken, report_.PageCaptured);
    if (report_.Events.AttachedFilesRequest) Sync([&] { report_.Events.AttachedFilesRequest(attachments_); });
    std::erase_if(attachments_, [](const std::string& file) { return !FileExists(file); });
    const std::string zipName = GetZipFileName(report_.Files);
    if (!ZipAttachedFiles(zipName, values_.TrackerField7, attachments_)) {
        // The send goes on: every road treats a missing archive as a
        // report without attachment.
        OutputDebugStringW((L"Cannot create the report archive " + framework::Cp936ToWide(zipName)).c_str());
    }
    attachments_ = {zipName};
}

bool TSendRun::SendReportByEmail() {
    execute_ = true;
    Action(kEmailBegin);
    if (!execute_) return false;
    do {
        execute_ = Attempt(TRavelinErrorCode::eeEmailSMTPError, [this] { return SendEmailOnce(); });
    } while (!execute_ && ErrorAsksRetry(kEmailError));
    const bool sent = execute_;
    Action(kEmailEnd);
    return sent;
}

bool TSendRun::SendEmailOnce() {
    std::string body = values_.EmailMessage;
    if (values_.AttachOption != 0) body += kReportEnd + report_.SendText;
    const auto decorate = [this](const std::string& file) { return Decorated(file); };
    std::string error;
    if (values_.EmailSendMode == kSMTPServer || values_.EmailSendMode == kSMTPDirect) {
        ShowProgress();
        TSMTPMail mail;
        mail.DirectMX = values_.EmailSendMode == kSMTPDirect;
        mail.From = values_.SMTPFrom;
        mail.Host = values_.SMTPHost;
        mail.Port = values_.SMTPPort;
        mail.UserName = values_.SMTPUserID;
        mail.Password = values_.SMTPPassword;
        mail.Recipients = values_.EmailAddresses;
        mail.Subject = values_.EmailSubject;
        mail.Body = body;
        mail.Attachments = attachments_;
        mail.AttachmentName = decorate;
        mail.Timeout = report_.Timeout;
        mail.DNSServers = report_.DNSServers;
        if (SendEmailBySMTP(mail, options_, error)) return true;
        SetLastRavelinError(TRavelinErrorCode::eeEmailSMTPError, "SMTP: " + error);
        return false;
    }
    TClientMail mail;
    mail.To = values_.EmailAddresses;
    mail.Subject = values_.EmailSubject;
    mail.Body = body;
    mail.Attachments = attachments_;
    mail.AttachmentName = decorate;
    mail.ShowDialog = (values_.SendOptions & send_options::kShowSendDialog) != 0;
    if (SendByMAPI(mail, error)) return true;
    SetLastRavelinError(TRavelinErrorCode::eeEmailMAPIError, error);
    if (SendByShellMailto(values_.EmailAddresses, values_.EmailSubject, values_.EmailMessage, report_.ReportText,
                          error)) {
        return true;
    }
    SetLastRavelinError(TRavelinErrorCode::eeEmailShellError, error);
    return false;
}

bool TSendRun::SendReportByWeb() {
    execute_ = true;
    Action(kWebBegin);
    if (!execute_) return false;
    do {
        execute_ = Attempt(WebErrorCode(), [this] { return SendWebOnce(); });
    } while (!execute_ && ErrorAsksRetry(kWebError));
    const bool sent = execute_;
    Action(kWebEnd);
    return sent;
}

bool TSendRun::SendWebOnce() {
    ShowProgress();
    TURLParts url;
    // A port text that is no number only fails the parse; the port is
    // replaced from the options anyway.
    ParseURL(values_.TrackerURL, url);
    url.Port = static_cast<uint16_t>(values_.TrackerPort);
    url.UserName = values_.TrackerUserID;
    url.Password = values_.TrackerPassword;
    switch (values_.WebSendMode) {
    case kHTTP:
    case kHTTPS:
        return SendByHTTPUpload(url);
    case kFTP:
        return SendByFTPUpload(url);
    case kBugzilla:
    case kFogBugz:
    case kMantis:
        return SendToWebTracker();
    default:
        return false;
    }
}

void UploadProgress(const TRavelinModuleOptions& options, uint8_t state, int64_t total, int64_t done) {
    switch (state) {
    case usStarting:
        SetSendProgressPosition(0);
        SetSendProgressText(options.GetExpandedText(kTextConnecting));
        break;
    case usConnected:
        SetSendProgressText(options.GetExpandedText(kTextConnected));
        break;
    case usWritten:
        SetSendProgressText(options.GetExpandedText(kTextSending));
        if (total > 0) SetSendProgressPosition(static_cast<int>(std::lround(double(done) / double(total) * 100)));
        break;
    default:
        break;
    }
}

bool TSendRun::SendByHTTPUpload(const TURLParts& url) {
    webFields_.clear();
    if (report_.Events.CustomWebFieldsRequest) Sync([&] { report_.Events.CustomWebFieldsRequest(webFields_); });
    SetUploadProxy(values_.WebProxyURL, values_.WebProxyURL.empty() ? "" : std::to_string(values_.WebProxyPort));
    SetUploadProxyAuth(values_.WebProxyUserID, values_.WebProxyPassword);
    const bool secure = values_.WebSendMode == kHTTPS;
    std::vector<std::string> names;
    for (const std::string& file : attachments_) names.push_back(Decorated(file));
    int result = 0;
    std::string errorText;
    if (!attachments_.empty()) {
        // The URL's path without the "/" that ended its host.
        result = UploadFilesHTTP(url.Host, "/" + url.Path, url.UserName, url.Password, url.Port, secure, attachments_, names,
                                 webFields_,
                                 [this](uint8_t state, int64_t total, int64_t done) {
                                     UploadProgress(options_, state, total, done);
                                 },
                                 errorText, report_.Timeout);
    }
    CloseSendProgress();
    return UploadOutcome(secure ? TRavelinErrorCode::eeWebHTTPSError : TRavelinErrorCode::eeWebHTTPError,
                         secure ? "HTTPS" : "HTTP", result, errorText);
}

bool TSendRun::SendByFTPUpload(const TURLParts& url) {
    SetUploadProxy(values_.WebProxyURL, values_.WebProxyURL.empty() ? "" : std::to_string(values_.WebProxyPort));
    SetUploadProxyAuth(values_.WebProxyUserID, values_.WebProxyPassword);
    std::vector<std::string> names;
    for (const std::string& file : attachments_) names.push_back(Decorated(file));
    std::string errorText;
    const int result = UploadFilesFTP(url.Host, url.Path, url.UserName, url.Password, url.Port, attachments_, names,
                                      [this](uint8_t state, int64_t total, int64_t done) {
                                          UploadProgress(options_, state, total, done);
                                      },
                                      errorText, report_.Timeout);
    CloseSendProgress();
    return UploadOutcome(TRavelinErrorCode::eeWebFTPError, "FTP", result, errorText);
}

bool TSendRun::UploadOutcome(TRavelinErrorCode code, const std::string& name, int result,
                             const std::string& errorText) {
    if (result == 0) return true;
    SetLastRavelinError(code, UploadErrorMessage(name, result, errorText));
    return false;
}

bool TSendRun::SendToWebTracker() {
    TTrackerReport tracker;
    tracker.Version = GetMainModuleVersion();
    tracker.ExceptionClass = report_.ExceptionClass;
    tracker.Description = report_.ExceptionMessage;
    tracker.BugID = report_.ExceptionID;
    tracker.URL = BuildURL(values_.TrackerURL, values_.TrackerUserID, values_.TrackerPassword,
                           std::to_string(values_.TrackerPort));
    tracker.ProxyURL = BuildURL(values_.WebProxyURL, values_.WebProxyUserID, values_.WebProxyPassword,
                                std::to_string(values_.WebProxyPort));
    tracker.UserName = values_.TrackerField1;
    tracker.Password = values_.TrackerField2;
    tracker.Project = ExpandEnvVars(values_.TrackerField4);
    tracker.Category = ExpandEnvVars(values_.TrackerField5);
    tracker.AssignedTo = ExpandEnvVars(values_.TrackerField3);
    tracker.FileName = attachments_.empty() ? std::string() : attachments_.front();
    if (!tracker.FileName.empty() && !FileExists(tracker.FileName)) tracker.FileName.clear();
    tracker.CustomFields = {"FogBugzTrialID=" + values_.TrackerField6, "OSType=" + GetOSName(),
                            "OSBuild=" + GetOSBuild(), "ReproduceText=" + values_.ReproduceText};

    const TRavelinModuleOptions& options = options_;
    const uint32_t timeout = report_.Timeout;
    const THTTPConnectionFactory connection = [&options, timeout](const std::string& url, const std::string& proxy) {
        auto made = std::make_unique<THTTPConnection>(url, proxy, options);
        made->Timeout = timeout;
        return std::unique_ptr<THTTPConnectionBase>(std::move(made));
    };
    THTTPResponse response;
    uint8_t result = trUnknownError;
    try {
        switch (values_.WebSendMode) {
        case kBugzilla:
            result = SendReportToTracker<THTTPBugzillaSendReport>(connection, tracker, response);
            break;
        case kFogBugz:
            result = SendReportToTracker<THTTPFogBugzSendReport>(connection, tracker, response);
            break;
        default:
            result = SendReportToTracker<THTTPMantisSendReport>(connection, tracker, response);
            break;
        }
    } catch (const std::exception& error) {
        // A tracker that cannot be reached fails like one whose pages differ.
        result = trUnknownError;
        response.ErrorText = ExceptionTextCp936(error);
    }
    const bool dialogShown = IsSendProgressShown();
    CloseSendProgress();
    if (result == trClosed && dialogShown) {
        ShowMessage(options_.GetExpandedText(kTextEntryClosed), kSentMessageFlags);
        closedEntry_ = true;
    }
    if (result == trSent || result == trClosed) return true;
    SetLastRavelinError(TRavelinErrorCode::eeWebTrakerError,
                        TrackerErrorMessage(options_, result, response.ErrorCode, response.ErrorText));
    return false;
}

void TSendRun::KeepArchive() const {
    const std::string zipName = GetZipFileName(report_.Files);
    if (!FileExists(zipName)) return;
    const std::string kept = KeptArchiveName(report_.OutputPath, Decorated(zipName));
    if (!KeepFailedArchive(zipName, kept)) {
        // The archive is deleted with the other temporary files; a report
        // that cannot be kept is still in the log.
        OutputDebugStringW((L"Cannot keep the report archive as " + framework::Cp936ToWide(kept)).c_str());
    }
}

bool TSendRun::Run() {
    execute_ = true;
    ClearLastRavelinError();
    WriteTemporaryLogCopy();
    SaveLastHTMLPage(report_.Files, report_.PageCaptured, report_.LastHTMLPage);
    SaveXMLLogFile(report_.Files, report_.ReportText, report_.LogPassword);

    bool result = true;
    bool emailPrepared = false;
    if (values_.EmailSendMode != kNoEmail) {
        PrepareAttachments(true);
        emailPrepared = true;
        if (values_.EmailSendMode != kNoEmail) result = SendReportByEmail() && result;
    }
    if (values_.WebSendMode != kNoWeb) {
        if (!emailPrepared || values_.AttachOption != 0) PrepareAttachments(false);
        result = SendReportByWeb() && result;
    }
    if (!result && (values_.HandlingOptions & handling_options::kCopyToClipboardOnFailure) != 0) {
        CopyTextToClipboard(report_.ReportText);
    }
    if ((values_.SendOptions & send_options::kShowSendResult) != 0 && !closedEntry_) {
        ShowMessage(options_.GetExpandedText(result ? kTextSent : kTextNotSent),
                    result ? kSentMessageFlags : kFailedMessageFlags);
    }
    if (!result && (values_.HandlingOptions & handling_options::kKeepArchiveOnFailure) != 0) KeepArchive();
    return result;
}

void TSendRun::DeleteTemporaryFiles() const {
    DeleteNamedFile(GetZipFileName(report_.Files));
    DeleteNamedFile(GetXMLLogFileName(report_.Files));
    if (!report_.IsCGIApplication) DeleteNamedFile(GetLastHTMLPageFileName(report_.Files));
    DeleteNamedFile(GetTempLogFileName(report_.Files));
}

}  // namespace

std::string UploadErrorMessage(const std::string& name, int code, const std::string& errorText) {
    std::string detail;
    if (code == -1) {
        detail = " - Cannot find the \"wininet.dll\" library.";
    } else if (!errorText.empty()) {
        detail = " (" + errorText + ")";
    }
    return name + " error code: " + std::to_string(code) + detail;
}

std::string TrackerErrorMessage(const TRavelinModuleOptions& options, uint8_t result, uint32_t errorCode,
                                const std::string& errorText) {
    static constexpr uint8_t kTexts[] = {147, 148, 150, 149, 151, 152};  // results 2 to 7
    const uint8_t text = result >= trUnknownError && result <= trModifyFailed ? kTexts[result - trUnknownError] : 147;
    char details[64];
    std::snprintf(details, sizeof details, "Error Code: %u\r\nError Message: \"", static_cast<unsigned>(errorCode));
    return options.GetExpandedText(text) + "\r\n\r\n" + details + errorText + "\"";
}

bool SendReportNow(const TSendReport& report) {
    TSendRun run(report);
    bool result = false;
    try {
        result = run.Run();
    } catch (const std::exception& error) {
        // Only the report's own files are written outside the roads.
        SetLastRavelinError(TRavelinErrorCode::eeLogError, "Report files: " + ExceptionTextCp936(error));
    } catch (...) {
        SetLastRavelinError(TRavelinErrorCode::eeLogError, "Report files: unknown error.");
    }
    run.DeleteTemporaryFiles();
    return result;
}

}  // namespace crashreport
