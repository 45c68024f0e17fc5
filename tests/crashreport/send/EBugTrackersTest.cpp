// The three bug-tracker submitters against stand-ins of the trackers (see
// tests/servers/tracker_standins.py): not the real trackers, but servers of
// the pages, fields and markers the submitters rely on, which keep what
// they are sent.
#include "crashreport/send/EBugTrackers.h"
#include "crashreport/send/EWebURL.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/crashreport/send/SendPeers.h"
#include "tests/support/TestServers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace crashreport {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::ReadRecord;

// One row per tracker submitter. Every TrackerTest case runs once per row and reads the row
// through GetParam().
struct Tracker {
    const char* name;
    std::wstring folder;
    uint16_t (*port)();
    // Takes a connection factory so the fixture can supply RecordingConnection, and returns one of
    // the tr* result codes.
    uint8_t (*send)(const THTTPConnectionFactory&, const TTrackerReport&, THTTPResponse&);
    // Pages that create an entry or attach to it.
    std::vector<const char*> creationPages;
    // The progress states of a new entry, each once in a row.
    std::vector<int> newEntryStates;
    // Requests a refused login makes.
    int loginRequests;
};

// Lets gtest print a parameter by its name rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const Tracker& tracker) { return out << tracker.name; }

// The third row lists no creation pages, so the repeat check in the first case loops over nothing
// for it.
const Tracker kTrackers[] = {
    // Mantis answers a failed login with a redirect to its login page.
    {"Mantis", L"mantis", testing::MantisPort, SendReportToTracker<THTTPMantisSendReport>, {"bug_report.php"},
     {0, 1, 2, 3, 4, 6, 7, 8, 9}, 2},
    // Bugzilla creates the entry and then attaches the archive.
    {"Bugzilla", L"bugzilla", testing::BugzillaPort, SendReportToTracker<THTTPBugzillaSendReport>,
     {"post_bug.cgi", "attachment.cgi"}, {0, 1, 2, 4, 3, 6, 7, 6, 7, 8, 9}, 1},
    {"FogBugz", L"fogbugz", testing::FogBugzPort, SendReportToTracker<THTTPFogBugzSendReport>, {},
     {0, 1, 2, 4, 3, 6, 7, 8, 9}, 1},
};

// Records the progress states it reports into a vector owned by the fixture, so that vector must
// outlive every connection the factory makes.
class RecordingConnection : public THTTPConnectionBase {
public:
    RecordingConnection(const std::string& url, const std::string& proxy, std::vector<int>& states)
        : THTTPConnectionBase(url, proxy), states_(states) {}
    void UpdateProgress(uint8_t state, int32_t) override {
        // Only a change of state is kept, so a state reported several times in a row appears once.
        // For example, reports 6, 6, 7, 6 give 6, 7, 6, which is how newEntryStates can hold a
        // state twice.
        if (states_.empty() || states_.back() != state) states_.push_back(state);
    }

private:
    std::vector<int>& states_;
};

class TrackerTest : public ::testing::TestWithParam<Tracker> {
protected:
    void SetUp() override {
        archive = testing_support::PackageBytes(70000, 5);
        testing::WriteWholeFile(folder.path() + L"\\BugReport.zip", archive);
        report.Version = "1.0";
        report.ExceptionClass = "EAccessViolation";
        report.Description = "Access violation at address 0040F1A2. Read of address 00000000.";
        report.URL = BuildURL("http://127.0.0.1/" + std::string(GetParam().name), "", "",
                              std::to_string(GetParam().port()));
        report.UserName = testing::kTrackerUser;
        report.Password = testing::kTrackerPassword;
        report.Project = testing::kTrackerProject;
        report.Category = testing::kTrackerCategory;
        report.AssignedTo = "developer";
        // The submitter gets the archive path in code page 936 rather than as a wide string.
        report.FileName = folder.Cp936(L"BugReport.zip");
        // Extra fields given as name=value pairs.
        report.CustomFields = {"OSType=Windows 7", "OSBuild=7601", "ReproduceText=Click twice"};
    }

    uint8_t Send() {
        // A new RecordingConnection is made for each request, and all of them append into the one
        // states vector, so states collects every connection of one Send in order.
        const THTTPConnectionFactory factory = [this](const std::string& url, const std::string& proxy) {
            auto connection = std::make_unique<RecordingConnection>(url, proxy, states);
            connection->Timeout = 5000;
            return std::unique_ptr<THTTPConnectionBase>(std::move(connection));
        };
        return GetParam().send(factory, report, response);
    }

    std::wstring EntryFile(int entry, const std::wstring& field) const {
        return GetParam().folder + L"\\" + std::to_wstring(entry) + L"\\" + field;
    }
    // The entry whose title holds `id`; 0 when none does.
    int EntryOf(const std::string& id) const {
        // Entries are numbered from 1 without gaps. The first entry whose status record is empty
        // ends the scan.
        for (int entry = 1; !ReadRecord(EntryFile(entry, L"status")).empty(); ++entry) {
            // Matches the bracketed id, e.g. "(A1B2)" in "[v1.0 - 1]: EAccessViolation (A1B2)", so
            // "(A1)" would not match that entry.
            if (ReadRecord(EntryFile(entry, L"title")).find("(" + id + ")") != std::string::npos) return entry;
        }
        return 0;
    }
    // The log keeps every request of the run, one per line. Cases keep only the part after its
    // size at their start, so they see only their own requests.
    std::string Requests() const { return ReadRecord(GetParam().folder + L"\\requests.log"); }

    testing::TestFolder folder{L"tracker"};
    std::string archive;
    TTrackerReport report;
    THTTPResponse response;
    std::vector<int> states;
};

TEST_P(TrackerTest, ANewErrorGetsAnEntryAndARepeatRaisesItsCount) {
    report.BugID = "A1B2";
    ASSERT_EQ(Send(), trSent) << response.ErrorText << response.Body;
    const int entry = EntryOf("A1B2");
    ASSERT_NE(entry, 0);
    EXPECT_EQ(ReadRecord(EntryFile(entry, L"title")), "[v1.0 - 1]: EAccessViolation (A1B2)");
    EXPECT_EQ(ReadRecord(EntryFile(entry, L"description")), report.Description);
    EXPECT_EQ(ReadRecord(EntryFile(entry, L"attachment.BugReport.zip")), archive);
    // The first send's states must match the row exactly, with repeats in a row already folded by
    // UpdateProgress.
    EXPECT_EQ(states, GetParam().newEntryStates);

    // Taken here so the repeat's requests can be cut out of the shared log.
    const std::string before = Requests();
    // Without this, states would still hold the first send's states.
    states.clear();
    ASSERT_EQ(Send(), trSent) << response.ErrorText;
    EXPECT_EQ(EntryOf("A1B2"), entry);
    EXPECT_EQ(ReadRecord(EntryFile(entry + 1, L"status")), "") << "no second entry";
    // The count in the title goes from 1 to 2 on the repeat.
    EXPECT_EQ(ReadRecord(EntryFile(entry, L"title")), "[v1.0 - 2]: EAccessViolation (A1B2)");
    EXPECT_EQ(ReadRecord(EntryFile(entry, L"description")), report.Description);
    const std::string repeat = Requests().substr(before.size());
    // A repeat requests no page that creates or attaches, and the next line shows the archive is
    // not sent again.
    for (const char* page : GetParam().creationPages) EXPECT_THAT(repeat, Not(HasSubstr(page)));
    EXPECT_THAT(ReadRecord(EntryFile(entry, L"fields.txt")), Not(HasSubstr("BugReport.zip")));
}

TEST_P(TrackerTest, AWrongPasswordEndsAfterTheLogin) {
    report.BugID = "BAD1";
    report.Password = "wrong";
    const std::string before = Requests();
    // A refused login stops the send: the requests made must number exactly the row's
    // loginRequests, and no entry with the id may exist.
    EXPECT_EQ(Send(), trLoginFailed);
    const std::string requests = Requests().substr(before.size());
    EXPECT_EQ(std::count(requests.begin(), requests.end(), '\n'), GetParam().loginRequests) << requests;
    EXPECT_EQ(EntryOf("BAD1"), 0);
}

TEST_P(TrackerTest, AClosedEntryIsLeftAlone) {
    report.BugID = "C105";
    ASSERT_EQ(Send(), trSent) << response.ErrorText;
    const int entry = EntryOf("C105");
    ASSERT_NE(entry, 0);
    testing::SetControl(EntryFile(entry, L"status"), "closed");
    EXPECT_EQ(Send(), trClosed);
    EXPECT_EQ(ReadRecord(EntryFile(entry, L"title")), "[v1.0 - 1]: EAccessViolation (C105)");
}

TEST_P(TrackerTest, ACountAtItsLimitIsNotRaised) {
    report.BugID = "F999";
    ASSERT_EQ(Send(), trSent) << response.ErrorText;
    const int entry = EntryOf("F999");
    ASSERT_NE(entry, 0);
    // The title is forced to count 9999. The resend still returns trSent, but the title keeps
    // 9999.
    testing::SetControl(EntryFile(entry, L"title"), "[v1.0 - 9999]: EAccessViolation (F999)");
    EXPECT_EQ(Send(), trSent);
    EXPECT_EQ(ReadRecord(EntryFile(entry, L"title")), "[v1.0 - 9999]: EAccessViolation (F999)");
}

TEST_P(TrackerTest, AnEntryWithoutArchive) {
    report.BugID = "0F11";
    // An empty FileName means no attachment, so the entry folder holds only the four records
    // listed below.
    report.FileName.clear();
    ASSERT_EQ(Send(), trSent) << response.ErrorText;
    const int entry = EntryOf("0F11");
    ASSERT_NE(entry, 0);
    EXPECT_THAT(testing::RecordFiles(GetParam().folder + L"\\" + std::to_wstring(entry)),
                ::testing::ElementsAre(L"description", L"fields.txt", L"status", L"title"));
}

TEST_P(TrackerTest, AnUnreachableTrackerFailsAtTheLogin) {
    report.BugID = "DEAD";
    // Nothing listens on ClosedPort, so the first request, the login, cannot connect.
    report.URL = BuildURL("http://127.0.0.1/x", "", "", std::to_string(testing::ClosedPort()));
    EXPECT_EQ(Send(), trLoginFailed);
    EXPECT_EQ(response.ErrorText, "The attempt to connect to the server failed.");
}

// Each instance is named after its row, e.g. Trackers/TrackerTest.AClosedEntryIsLeftAlone/<name>.
INSTANTIATE_TEST_SUITE_P(Trackers, TrackerTest, ::testing::ValuesIn(kTrackers),
                         [](const ::testing::TestParamInfo<Tracker>& info) { return std::string(info.param.name); });

TEST(FogBugzTest, TheTrialIDIsSentOnlyWhenSet) {
    const std::string url = BuildURL("http://127.0.0.1/fb", "", "", std::to_string(testing::FogBugzPort()));
    TTrackerReport report;
    report.URL = url;
    report.UserName = "nobody";
    THTTPResponse response;
    EXPECT_EQ(SendReportToTracker<THTTPFogBugzSendReport>(THTTPFogBugzSendReport().ConnectionClass, report, response),
              trLoginFailed);
    EXPECT_EQ(ReadRecord(L"fogbugz\\session\\trial-id"), "(none)");
    report.CustomFields = {"FogBugzTrialID=trial-42"};
    // The result is not checked here; only the recorded trial id matters.
    SendReportToTracker<THTTPFogBugzSendReport>(THTTPFogBugzSendReport().ConnectionClass, report, response);
    EXPECT_EQ(ReadRecord(L"fogbugz\\session\\trial-id"), "trial-42");
}

}  // namespace
}  // namespace crashreport
