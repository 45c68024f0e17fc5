// A stand-in for a mail program's Simple MAPI DLL: it records every call it
// gets to the file that ALDENFOR_MAPI_RECORD names and answers as
// ALDENFOR_MAPI_MODE says ("ok", "abort": the user cancelled,
// "logon-fails", "send-fails").
#include <windows.h>
#include <mapi.h>

#include <cstdio>
#include <string>

namespace {

// A value of 1024 characters or more makes GetEnvironmentVariableA report the size it needs, so it
// reads as empty, the same as an unset variable.
std::string Environment(const char* name) {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

// The file is reopened in append mode for each line, so lines from successive calls and processes
// pile up. Nothing is written while ALDENFOR_MAPI_RECORD is unset.
void Record(const std::string& line) {
    const std::string path = Environment("ALDENFOR_MAPI_RECORD");
    if (path.empty()) return;
    if (FILE* file = fopen(path.c_str(), "ab")) {
        fwrite(line.data(), 1, line.size(), file);
        fputc('\n', file);
        fclose(file);
    }
}

// Null pointers show as "(null)", so a record tells them apart from empty strings.
std::string Text(const char* text) { return text ? text : "(null)"; }

}  // namespace

extern "C" {

// In logon-fails mode the session handle is left unset. Otherwise 0x5151 is handed out, which
// later logoff and send lines print as 20817.
__declspec(dllexport) ULONG WINAPI MAPILogon(ULONG_PTR, LPSTR, LPSTR, FLAGS flags, ULONG, LPLHANDLE session) {
    Record("logon flags=" + std::to_string(flags));
    if (Environment("ALDENFOR_MAPI_MODE") == "logon-fails") return MAPI_E_LOGON_FAILURE;
    *session = 0x5151;
    return SUCCESS_SUCCESS;
}

__declspec(dllexport) ULONG WINAPI MAPILogoff(LHANDLE session, ULONG_PTR, FLAGS, ULONG) {
    Record("logoff session=" + std::to_string(session));
    return SUCCESS_SUCCESS;
}

__declspec(dllexport) ULONG WINAPI MAPISendMail(LHANDLE session, ULONG_PTR, lpMapiMessage message, FLAGS flags,
                                                ULONG) {
    // Each field goes on its own line: recipients as class|name|address and attachments as
    // path|name|position.
    Record("send session=" + std::to_string(session) + " flags=" + std::to_string(flags));
    Record("subject=" + Text(message->lpszSubject));
    Record("note=" + Text(message->lpszNoteText));
    for (ULONG i = 0; i < message->nRecipCount; ++i) {
        const MapiRecipDesc& recipient = message->lpRecips[i];
        Record("recipient=" + std::to_string(recipient.ulRecipClass) + "|" + Text(recipient.lpszName) + "|" +
               Text(recipient.lpszAddress));
    }
    for (ULONG i = 0; i < message->nFileCount; ++i) {
        const MapiFileDesc& file = message->lpFiles[i];
        Record("file=" + Text(file.lpszPathName) + "|" + Text(file.lpszFileName) + "|" +
               std::to_string(file.nPosition));
    }
    // The mode is checked only after recording, so abort and send-fails still leave the whole
    // message on record. Any other mode, including unset, succeeds.
    const std::string mode = Environment("ALDENFOR_MAPI_MODE");
    if (mode == "abort") return MAPI_USER_ABORT;
    if (mode == "send-fails") return MAPI_E_FAILURE;
    return SUCCESS_SUCCESS;
}

}  // extern "C"
