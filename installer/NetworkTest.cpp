/*
 * Decides whether the computer is online through a probe: IsInternetConnected asks whether both
 * sites answer a forced connection, then whether WinINet's connected state lacks the disconnected
 * bit, then whether the system reports a connection. The WinINet probe answers each of these
 * questions with one WinINet call.
 */
#include "installer/NetworkTest.h"

#include <wininet.h>

namespace installer {

bool IsInternetConnected(ConnectionProbe& probe, const std::string& firstSite, const std::string& secondSite) {
    try {
        if (!probe.CheckConnection(firstSite) || !probe.CheckConnection(secondSite)) return false;
        const std::optional<DWORD> state = probe.ConnectedState();
        // A failed state query counts as offline, and so does the disconnected bit when it is set
        // among other bits.
        if (!state || (*state & INTERNET_STATE_DISCONNECTED)) return false;
        return probe.GetConnectedState();
    } catch (...) {
        // The test only tells online from offline; a failure to ask is offline.
        return false;
    }
}

bool WinInetConnectionProbe::CheckConnection(const std::string& url) {
    return InternetCheckConnectionA(url.c_str(), FLAG_ICC_FORCE_CONNECTION, 0) != FALSE;
}

std::optional<DWORD> WinInetConnectionProbe::ConnectedState() {
    DWORD state = 0;
    DWORD size = sizeof(state);
    if (!InternetQueryOptionA(nullptr, INTERNET_OPTION_CONNECTED_STATE, &state, &size)) return std::nullopt;
    return state;
}

bool WinInetConnectionProbe::GetConnectedState() {
    DWORD flags = 7;
    return InternetGetConnectedState(&flags, 0) != FALSE;
}

}  // namespace installer
