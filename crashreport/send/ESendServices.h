#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a send takes from its surroundings, in one struct handed in where the
// send is made (SendReportNow, TSendJob): the only way a test puts its fakes
// into the send library. Every member may be left as it is: the send then
// shows no progress dialog, shows its boxes with MessageBoxW, ends the
// program with TerminateApplication and asks the machine's name servers.
namespace crashreport {

struct TSendReport;
class TSendProgressView;

struct TSendServices {
    // Opens the send-progress dialog for `report` when the options ask for
    // one (centred and kept in front, or in the corner of the work area
    // while the report is sent in the background) and returns it once it is
    // on screen; null when there is none.
    std::function<TSendProgressView*(const TSendReport& report, bool centred)> OpenProgress;
    // Shows a box to the person (the result of the send, a closed tracker
    // entry).
    std::function<void(const std::string& text, const std::string& caption, UINT flags)> ShowMessage;
    // Ends or restarts the program.
    std::function<void(bool restart)> Terminate;
    // The name servers asked for the recipients' mail exchangers.
    std::vector<std::string> DNSServers;
    // The limit of each network wait, in milliseconds.
    uint32_t Timeout = 30000;
};

// The flags of the boxes a send shows: information or error icon,
// task-modal, topmost, service notification.
inline constexpr UINT kSentMessageFlags = 0x242040;
inline constexpr UINT kFailedMessageFlags = 0x242010;

}  // namespace crashreport
