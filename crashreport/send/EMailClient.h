#pragma once

#include "crashreport/core/ECoreSystem.h"
#include "crashreport/send/ESendFiles.h"

#include <string>
#include <vector>

// Handing a report to the user's own mail program: through Simple MAPI
// (the program's DLL), or by opening a prefilled "mailto:" link with the
// command registered for the protocol. Failures give false with the text
// in `error`; nothing throws.
namespace crashreport {

struct TClientMail {
    std::string To;  // addresses split at "," and ";"
    std::string Subject;
    std::string Body;
    std::vector<std::string> ExtraFiles;   // attached first
    std::vector<std::string> Attachments;  // empty or missing files left out
    TAttachmentNamer AttachmentName;       // empty: each file's bare name
    bool ShowDialog = false;               // let the user edit before sending
    // Expands the variables of Subject, Body and the files' paths; a report's
    // send gives its options' values, which a later exception cannot change.
    TTextExpander Expand = ExpandEnvVars;
};

// The Simple MAPI DLL of the default mail program (HKCU, then HKLM
// "SOFTWARE\Clients\Mail"); '' when none is registered.
std::string DefaultMailDLL();

// Sends through Simple MAPI; a user who cancels the program's dialog counts
// as sent.
bool SendByMAPI(const TClientMail& mail, std::string& error);
// SendByMAPI for an attachment list of one text, split at "," and ";".
bool SendMAPIEmail(const std::string& to, const std::string& subject, const std::string& body,
                   const std::string& attachments, std::string& error);

// The "mailto:" link: Subject and Body encoded (every byte but "-", digits,
// ASCII letters and bytes 128 to 255 as "%XX"), To as it stands.
std::string MailtoLink(const std::string& to, const std::string& subject, const std::string& body);
// The command line of the registered mailto command (`command`, with its
// "%1" replaced once by the link), with the body cut so that the line fits
// the system's limit of 32767 characters; '' when even an empty body does
// not fit.
std::string MailtoCommandLine(const std::string& command, const std::string& to, const std::string& subject,
                              const std::string& body);

// Starts `command` (a registered mailto command line) on the link, and
// brings the program's window to the front. Success is the program's start;
// nothing waits for it to end.
bool StartMailtoCommand(const std::string& command, const std::string& to, const std::string& subject,
                        const std::string& body, std::string& error);
// StartMailtoCommand with the command registered for mailto links and a
// body of `body`, three line breaks and `reportText`; `expand` expands the
// variables of `subject` and `body` (the command's are the environment's).
bool SendByShellMailto(const std::string& to, const std::string& subject, const std::string& body,
                       const std::string& reportText, const TTextExpander& expand, std::string& error);

// One file handed to the mail program, addressed to `to`: through Simple
// MAPI with the file attached, else (no MAPI program, or it failed) through
// a mailto link with the file's text as the body, since a link carries no
// file.
bool SendFileByMailClient(const std::string& to, const std::string& subject, const std::string& fileName,
                          std::string& error);

}  // namespace crashreport
