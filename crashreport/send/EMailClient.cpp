/*
 * Sends mail through one of two paths. The first is Simple MAPI, loaded from the default mail
 * client's DLL or mapi32.dll. The second starts the program registered for mailto links with a
 * percent-encoded link. SendByMAPI builds MAPI file and recipient tables whose string pointers
 * point into local vectors that stay alive until the send returns. SendFileByMailClient tries MAPI
 * first and falls back to a mailto link whose body is the file's text. MailtoCommandLine shortens
 * the body so the line fits the command-line limit, and StartMailtoCommand launches the client and
 * raises its window.
 */
#include "crashreport/send/EMailClient.h"

#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreRegistry.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/core/ETextHelpers.h"
#include "crashreport/log/EReportFiles.h"
#include "crashreport/manager/EWindowHelpers.h"
#include "crashreport/send/EMailMessage.h"
#include "crashreport/send/EMailSMTP.h"
#include "framework/Application.h"
#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"
#include "framework/Win32Error.h"

#include <windows.h>
#include <mapi.h>

namespace crashreport {
namespace {

// The longest command line, in characters, that CreateProcess accepts.
constexpr size_t kCommandLineLimit = 32767;
constexpr char kMailClients[] = "SOFTWARE\\Clients\\Mail";

template <typename Function>
Function Bind(HMODULE library, const char* name) {
    // The cast passes through void* to turn the FARPROC into the typed MAPI pointer. The result is
    // null when the export is missing.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH * 2];
    // When the buffer is too small, the returned length is the size needed, which fails the test
    // below, so the path is returned unchanged.
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
    return length > 0 && length < sizeof(full) ? std::string(full, length) : path;
}

void AppendEncoded(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    // Bytes of 128 and above pass unchanged, so double-byte characters stay intact. Any other byte
    // becomes %XX: a space becomes "%20", "&" becomes "%26", CR becomes "%0D".
    if (c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 128) {
        out += static_cast<char>(c);
    } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
}

std::string MailtoEncode(const std::string& text) {
    std::string encoded;
    for (unsigned char c : text) AppendEncoded(encoded, c);
    return encoded;
}

// The program's main window as the owner of the mail program's dialogs, when
// the mail is sent from the main thread; a window of another thread would
// wait for a thread that is busy sending.
ULONG_PTR MAPIParentWindow() {
    const DWORD mainThread = framework::Application().MainThreadId();
    // A zero id means the main thread is not known, so MAPI gets no parent window.
    if (mainThread == 0 || GetCurrentThreadId() != mainThread) return 0;
    return reinterpret_cast<ULONG_PTR>(FindProcessMainWindow(GetCurrentProcessId()));
}

}  // namespace

std::string DefaultMailDLL() {
    // The current user's default client is tried before the machine's. A root whose client has no
    // DLLPath falls through to the next root.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const std::string client = ReadRegString(root, kMailClients, "");
        if (client.empty()) continue;
        const std::string path = ReadRegString(root, std::string(kMailClients) + "\\" + client, "DLLPath");
        if (!path.empty()) return ExpandEnvVars(path);
    }
    return {};
}

bool SendByMAPI(const TClientMail& mail, std::string& error) {
    const std::string subject = mail.Expand(mail.Subject);
    const std::string body = mail.Expand(mail.Body);
    const std::string dll = DefaultMailDLL();
    // The default client's DLL comes first. When it is unnamed or fails to load, mapi32.dll is
    // used.
    framework::UniqueModule library(dll.empty() ? nullptr : LoadLibraryA(dll.c_str()));
    if (!library) library.reset(LoadLibraryA("mapi32.dll"));
    if (!library) {
        error = "Cannot open the MAPI dll.";
        return false;
    }
    const auto logon = Bind<LPMAPILOGON>(library.get(), "MAPILogon");
    const auto logoff = Bind<LPMAPILOGOFF>(library.get(), "MAPILogoff");
    const auto sendMail = Bind<LPMAPISENDMAIL>(library.get(), "MAPISendMail");
    if (!logon || !logoff || !sendMail) {
        error = "Cannot found the MAPI functions.";
        return false;
    }

    const ULONG_PTR parent = MAPIParentWindow();
    LHANDLE session = 0;
    // MAPI_LOGON_UI lets the provider show its logon dialog. Once logon succeeds, the session is
    // released by logoff after the send.
    if (logon(parent, nullptr, nullptr, MAPI_LOGON_UI, 0, &session) != SUCCESS_SUCCESS) {
        error = "Cannot LogOn into the MAPI service.";
        return false;
    }

    // The tables grow with the lists: any number of files and recipients.
    std::vector<std::string> paths, names;
    // ExtraFiles come before Attachments. Empty or missing entries are skipped, and each kept path
    // is made absolute and given its display name.
    for (const auto* list : {&mail.ExtraFiles, &mail.Attachments}) {
        for (const std::string& file : *list) {
            if (file.empty() || !FileExists(file)) continue;
            paths.push_back(FullPath(mail.Expand(file)));
            names.push_back(AttachmentName(mail.AttachmentName, paths.back()));
        }
    }
    // Both string vectors are complete before any data() pointer is taken, so no later growth can
    // move the strings the table points to.
    std::vector<MapiFileDesc> files(paths.size());
    for (size_t i = 0; i < files.size(); ++i) {
        // The MAPI value -1, meaning the attachment is not placed at a position in the note text.
        files[i].nPosition = 0xFFFFFFFF;
        files[i].lpszPathName = paths[i].data();
        files[i].lpszFileName = names[i].data();
    }
    std::vector<std::string> addresses = SplitRecipients(mail.To);
    std::vector<std::string> smtpAddresses;
    // The "SMTP:" prefix gives each recipient an explicit address type, so the provider does not
    // have to resolve the bare name.
    for (const std::string& address : addresses) smtpAddresses.push_back("SMTP:" + address);
    std::vector<MapiRecipDesc> recipients(addresses.size());
    for (size_t i = 0; i < recipients.size(); ++i) {
        recipients[i].ulRecipClass = MAPI_TO;
        recipients[i].lpszName = addresses[i].data();
        recipients[i].lpszAddress = smtpAddresses[i].data();
    }
    std::string cleanSubject = RemoveControlChars(subject);
    // A copy, because MapiMessage takes non-const char pointers. The body keeps its line breaks;
    // only the subject is stripped of control characters.
    std::string noteText = body;
    MapiMessage message{};
    message.lpszSubject = cleanSubject.data();
    message.lpszNoteText = noteText.data();
    message.nRecipCount = static_cast<ULONG>(recipients.size());
    message.lpRecips = recipients.empty() ? nullptr : recipients.data();
    message.nFileCount = static_cast<ULONG>(files.size());
    message.lpFiles = files.empty() ? nullptr : files.data();

    // MAPI_DIALOG lets the user edit the message before sending, and only when ShowDialog is set.
    const ULONG result =
        sendMail(session, parent, &message, MAPI_LOGON_UI | (mail.ShowDialog ? MAPI_DIALOG : 0), 0);
    logoff(session, parent, 0, 0);
    // A user who cancels the mail program's dialog (MAPI_USER_ABORT) is not reported as an error.
    if (result != SUCCESS_SUCCESS && result != MAPI_USER_ABORT) {
        error = "Cannot send the MAPI message.";
        return false;
    }
    return true;
}

bool SendMAPIEmail(const std::string& to, const std::string& subject, const std::string& body,
                   const std::string& attachments, std::string& error) {
    TClientMail mail;
    mail.To = to;
    mail.Subject = subject;
    mail.Body = body;
    // The attachment list is split with the same routine as the recipients.
    mail.Attachments = SplitRecipients(attachments);
    return SendByMAPI(mail, error);
}

std::string MailtoLink(const std::string& to, const std::string& subject, const std::string& body) {
    // The recipients go in as given; only the subject and the body are encoded.
    return "mailto:" + to + "?Subject=" + MailtoEncode(subject) + "&Body=" + MailtoEncode(body);
}

std::string MailtoCommandLine(const std::string& command, const std::string& to, const std::string& subject,
                              const std::string& body) {
    // The first "%1" is replaced by the link. Without one, the link is appended after a space.
    const size_t placeholder = command.find("%1");
    const auto lineFor = [&](const std::string& link) {
        return placeholder == std::string::npos ? command + " " + link
                                                : command.substr(0, placeholder) + link + command.substr(placeholder + 2);
    };
    const std::string full = lineFor(MailtoLink(to, subject, body));
    if (full.size() <= kCommandLineLimit) return full;
    // The length of the line with an empty body. If even that is over the limit, no line is
    // possible and '' is returned.
    const size_t fixed = lineFor(MailtoLink(to, subject, "")).size();
    if (fixed > kCommandLineLimit) return {};
    // Keep as much of the body as fits, never half of a double-byte character.
    std::string encoded;
    size_t kept = 0;
    while (kept < body.size()) {
        // A byte of 0x81 or more starts a double-byte character and is taken together with the
        // next byte. A lead byte at the very end is encoded alone.
        const size_t width = static_cast<unsigned char>(body[kept]) >= 0x81 && kept + 1 < body.size() ? 2 : 1;
        std::string piece;
        for (size_t i = 0; i < width; ++i) AppendEncoded(piece, static_cast<unsigned char>(body[kept + i]));
        // With 7 characters of room and the body "a b\r\n", "a%20b" (5 characters) fits, but
        // adding "%0D" would make 8, so the loop stops there.
        if (fixed + encoded.size() + piece.size() > kCommandLineLimit) break;
        encoded += piece;
        kept += width;
    }
    // The empty-body link ends in "&Body=", so the encoded part goes straight after it.
    return lineFor(MailtoLink(to, subject, "").append(encoded));
}

bool SendByShellMailto(const std::string& to, const std::string& subject, const std::string& body,
                       const std::string& reportText, const TTextExpander& expand, std::string& error) {
    // Three line breaks separate the expanded body from the report text. The report text itself is
    // not expanded.
    const std::string fullBody = expand(body) + "\r\n\r\n\r\n" + reportText;
    // The open command registered for the mailto class, with its environment variables expanded.
    const std::string command = ExpandEnvVars(ReadRegString(HKEY_CLASSES_ROOT, "\\mailto\\shell\\open\\command", ""));
    if (command.empty()) {
        error = "No program is registered for mailto links.";
        return false;
    }
    return StartMailtoCommand(command, to, expand(subject), fullBody, error);
}

bool SendFileByMailClient(const std::string& to, const std::string& subject, const std::string& fileName,
                          std::string& error) {
    TClientMail mail;
    mail.To = to;
    mail.Subject = subject;
    mail.Attachments = {fileName};
    if (SendByMAPI(mail, error)) return true;
    return SendByShellMailto(to, subject, "", LoadTextFromFile(fileName), ExpandEnvVars, error);
}

bool StartMailtoCommand(const std::string& command, const std::string& to, const std::string& subject,
                        const std::string& body, std::string& error) {
    // An empty result means that even the link without a body exceeds the limit.
    std::string commandLine = MailtoCommandLine(command, to, subject, body);
    if (commandLine.empty()) {
        error = "The mailto link does not fit a command line.";
        return false;
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    // Asks the mail program to show its first window maximized.
    startup.wShowWindow = SW_SHOWMAXIMIZED;
    PROCESS_INFORMATION process{};
    // CreateProcessA needs a writable command line, hence data() of the local copy. FALSE keeps
    // handles from being inherited.
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process)) {
        error = framework::SystemErrorText(GetLastError());
        return false;
    }
    // Both handles are closed when the function returns. The function does not wait for the mail
    // program to end.
    const framework::UniqueKernelHandle processHandle(process.hProcess);
    const framework::UniqueKernelHandle threadHandle(process.hThread);
    // Bring the mail program's window to the front once it is up; a program
    // that never shows one is left alone after the wait.
    WaitForInputIdle(process.hProcess, 10000);
    // A process that ends within two seconds is left alone. One still running has its main window
    // made topmost, without being moved or resized.
    if (WaitForSingleObject(process.hProcess, 2000) == WAIT_TIMEOUT) {
        if (HWND window = FindProcessMainWindow(process.dwProcessId)) {
            SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
        }
    }
    return true;
}

}  // namespace crashreport
