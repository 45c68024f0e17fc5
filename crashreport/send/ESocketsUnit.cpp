#include "crashreport/send/ESocketsUnit.h"

#include "crashreport/core/ECoreUnits.h"
#include "crashreport/send/ESocketsClient.h"
#include "framework/Win32Error.h"

#include <winsock2.h>

#include <atomic>

namespace crashreport {
namespace {

TUnitLifetime socketsUnit("ESockets");
std::atomic<bool> winSockStarted{false};

void ESocketsStartUp() { StartWinSock(); }

void ESocketsShutdown() {
    if (winSockStarted.exchange(false)) WSACleanup();
}

}  // namespace

void StartWinSock() {
    if (winSockStarted) return;
    WSADATA data;
    const int code = WSAStartup(MAKEWORD(1, 1), &data);
    if (code != 0) throw ERavelinSocketError("Cannot start WinSock: " + framework::SystemErrorText(code));
    // Two threads may have started it at once; WinSock counts starts, so
    // the extra one is given back.
    if (winSockStarted.exchange(true)) WSACleanup();
}

void InitializeESockets() { socketsUnit.Initialize(ESocketsStartUp); }

void FinalizeESockets() { socketsUnit.Finalize(ESocketsShutdown); }

}  // namespace crashreport
