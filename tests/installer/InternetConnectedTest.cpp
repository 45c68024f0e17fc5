/*
 * Checks IsInternetConnected against a scripted probe and against the real WinINet probe on local
 * servers. The scripted probe logs each call it gets, in order, so a case can pin down both the
 * answer and how far the check went before it stopped. Every case starts from a fresh probe on
 * which every step passes, and its setUp function breaks exactly one thing.
 */
#include "installer/NetworkTest.h"
#include "tests/support/TestServers.h"

#include <wininet.h>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace installer {
namespace {

// Stands in for the network: each override first appends its name to calls, then answers from the
// public fields a case sets.
class ScriptedProbe : public ConnectionProbe {
public:
    bool CheckConnection(const std::string& url) override {
        calls.push_back("check " + url);
        // Thrown after logging, so a failing probe still shows up as one "check" call.
        if (throws) throw std::runtime_error("probe failed");
        return reachable.count(url) != 0;
    }
    std::optional<DWORD> ConnectedState() override {
        calls.push_back("state");
        return state;
    }
    bool GetConnectedState() override {
        calls.push_back("connected");
        return connected;
    }

    std::set<std::string> reachable{"a", "b"};
    // An empty state stands for a failed state query.
    std::optional<DWORD> state = INTERNET_STATE_CONNECTED;
    bool connected = true;
    bool throws = false;
    std::vector<std::string> calls;
};

TEST(InternetConnectedTest, EveryStepMustPassAndTheFirstFailureEndsTheTest) {
    using Calls = std::vector<std::string>;
    const Calls all = {"check a", "check b", "state", "connected"};
    const struct {
        const char* name;
        void (*setUp)(ScriptedProbe&);
        bool online;
        Calls calls;
    } cases[] = {
        {"online", [](ScriptedProbe&) {}, true, all},
        {"first site unreachable", [](ScriptedProbe& p) { p.reachable.erase("a"); }, false, {"check a"}},
        {"second site unreachable", [](ScriptedProbe& p) { p.reachable.erase("b"); }, false, {"check a", "check b"}},
        {"state query fails", [](ScriptedProbe& p) { p.state.reset(); }, false, {"check a", "check b", "state"}},
        {"WinINet disconnected", [](ScriptedProbe& p) { p.state = INTERNET_STATE_DISCONNECTED; }, false,
         {"check a", "check b", "state"}},
        {"disconnected among other bits",
         [](ScriptedProbe& p) { p.state = INTERNET_STATE_DISCONNECTED | INTERNET_STATE_DISCONNECTED_BY_USER; }, false,
         {"check a", "check b", "state"}},
        {"connected and idle", [](ScriptedProbe& p) { p.state = INTERNET_STATE_CONNECTED | INTERNET_STATE_IDLE; },
         true, all},
        {"system reports no connection", [](ScriptedProbe& p) { p.connected = false; }, false, all},
        {"a failing probe", [](ScriptedProbe& p) { p.throws = true; }, false, {"check a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedProbe probe;
        c.setUp(probe);
        // The expected step order is: check the first URL, check the second, read the state, then
        // ask GetConnectedState. A thrown probe error is expected to come back as false rather
        // than escape.
        EXPECT_EQ(IsInternetConnected(probe, "a", "b"), c.online);
        EXPECT_EQ(probe.calls, c.calls);
    }
}

// Uses the real WinINet probe against local servers: a closed port in either position makes the
// result false.
TEST(InternetConnectedTest, OnlineOnlyWhenBothLocalSitesAnswer) {
    const std::string up1 = testing_support::NginxUrl() + "/";
    const std::string up2 = testing_support::FaultServerUrl() + "/";
    const std::string down = testing_support::ClosedPortUrl() + "/";
    WinInetConnectionProbe probe;
    EXPECT_TRUE(IsInternetConnected(probe, up1, up2));
    EXPECT_FALSE(IsInternetConnected(probe, down, up2));
    EXPECT_FALSE(IsInternetConnected(probe, up1, down));
}

}  // namespace
}  // namespace installer
