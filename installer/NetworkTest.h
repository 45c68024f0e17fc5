#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace installer {

// The system's view of the Internet, as the network test asks for it.
class ConnectionProbe {
public:
    // Whether a connection to the site of `url` can be made now (forced: a
    // cached answer does not count).
    virtual bool CheckConnection(const std::string& url) = 0;
    // WinINet's connected state (INTERNET_STATE_* bits); nothing when the
    // query fails.
    virtual std::optional<DWORD> ConnectedState() = 0;
    // Whether the system reports a connection at all.
    virtual bool GetConnectedState() = 0;

protected:
    ~ConnectionProbe() = default;
};

// True when the computer counts as online: both sites can be reached, WinINet
// is not in its offline state and the system reports a connection. Stops at
// the first failed step; an exception also means offline.
bool IsInternetConnected(ConnectionProbe& probe, const std::string& firstSite, const std::string& secondSite);

// The probe on WinINet.
class WinInetConnectionProbe : public ConnectionProbe {
public:
    bool CheckConnection(const std::string& url) override;
    std::optional<DWORD> ConnectedState() override;
    bool GetConnectedState() override;
};

}  // namespace installer
