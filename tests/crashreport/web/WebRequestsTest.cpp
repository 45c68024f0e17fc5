/*
 * Checks how the reporter tracks web requests, using ISAPI control blocks served inside this test
 * process. TWebPageCapture keeps the first kMaxPageBytes that a request writes and notes where its
 * header block ends. TISAPIRequestScope registers a request for the calling thread and puts
 * KeepingWriteClient into the block's WriteClient; that function keeps a copy of each write and
 * passes the bytes on to the server's own function. Leaving the scope gives the block the server's
 * function back and ends the request. TestServer records, per connection, what reaches the server,
 * so the tests can compare it with what the request kept and with the error page that
 * WriteWebErrorPage sends.
 */
#include "crashreport/web/EWebPageCapture.h"
#include "crashreport/web/EWebRequests.h"
#include "crashreport/web/EWebTools.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>

namespace crashreport {
namespace {

TEST(WebPageCaptureTest, KeepsTheFirstBytesAndSeesTheHeaderBlockEnd) {
    // Three bytes short of the cap, so in "past the cap" only "\n\na" of the next write fits, and
    // in the last case "abc" fills the cap exactly.
    const std::string large(TWebPageCapture::kMaxPageBytes - 3, 'x');
    // The split empty line shows that the end of the headers is found across Append calls; the
    // last case shows that bytes dropped past the cap are never searched for it.
    const struct {
        const char* name;
        std::vector<std::string> writes;
        std::string kept;
        bool headerBlockEnded;
    } cases[] = {
        {"nothing written", {}, "", false},
        {"header lines only", {"Content-Type: text/html\r\n", "X-Page: 1\r\n"},
         "Content-Type: text/html\r\nX-Page: 1\r\n", false},
        {"headers and a page", {"Content-Type: text/html\r\n\r\n<p>"}, "Content-Type: text/html\r\n\r\n<p>", true},
        {"lines ended by LF alone", {"A: 1\n\n<p>"}, "A: 1\n\n<p>", true},
        {"the empty line split between writes", {"A: 1\r", "\n\r", "\n"}, "A: 1\r\n\r\n", true},
        {"an empty header block", {"\r\n<p>"}, "\r\n<p>", true},
        {"binary bytes", {std::string("A: 1\n\n\0\x01\xff", 9)}, std::string("A: 1\n\n\0\x01\xff", 9), true},
        {"past the cap", {large, "\n\nabcdef"}, large + "\n\na", true},
        {"the end of the headers past the cap", {large, "abc", "\n\n"}, large + "abc", false},
    };
    // Page holds only the kept bytes while WrittenBytes counts every byte appended, so the two
    // differ once the cap is reached.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TWebPageCapture capture;
        size_t written = 0;
        for (const std::string& bytes : c.writes) {
            capture.Append(bytes);
            written += bytes.size();
        }
        EXPECT_EQ(capture.Page(), c.kept);
        EXPECT_EQ(capture.HeaderBlockEnded(), c.headerBlockEnded);
        EXPECT_EQ(capture.WrittenBytes(), written);
        // Room is what is left under the cap: zero in both cap cases, since kept is exactly
        // kMaxPageBytes long there.
        EXPECT_EQ(capture.Room(), TWebPageCapture::kMaxPageBytes - c.kept.size());
    }
}

// The server side of ISAPI for requests served on threads of this test:
// what each connection (its ConnID is a number) received.
struct TestServer {
    // Keyed by the ConnID value; two served threads append to it at once, hence the lock.
    static std::map<uintptr_t, std::string> received;
    // When set, header requests fail as they do on a server that has already sent headers, so the
    // error page must go out without its own headers.
    static bool refuseHeaders;
    static SRWLOCK lock;

    static BOOL WINAPI WriteClient(HCONN connection, LPVOID buffer, LPDWORD bytes, DWORD) {
        AcquireSRWLockExclusive(&lock);
        received[reinterpret_cast<uintptr_t>(connection)].append(static_cast<const char*>(buffer), *bytes);
        ReleaseSRWLockExclusive(&lock);
        return TRUE;
    }
    static BOOL WINAPI ServerSupportFunction(HCONN connection, DWORD request, LPVOID buffer, LPDWORD,
                                             LPDWORD dataType) {
        if (request != HSE_REQ_SEND_RESPONSE_HEADER || refuseHeaders) return FALSE;
        AcquireSRWLockExclusive(&lock);
        // Status and header text are recorded as "status <status>\n<headers>", so a test can see
        // exactly what was sent as headers.
        received[reinterpret_cast<uintptr_t>(connection)] +=
            std::string("status ") + static_cast<const char*>(buffer) + "\n" + reinterpret_cast<const char*>(dataType);
        ReleaseSRWLockExclusive(&lock);
        return TRUE;
    }
};
std::map<uintptr_t, std::string> TestServer::received;
bool TestServer::refuseHeaders = false;
SRWLOCK TestServer::lock = SRWLOCK_INIT;

// What the reporter's replacement of WriteClient does with the requests.
BOOL WINAPI KeepingWriteClient(HCONN connection, LPVOID buffer, LPDWORD bytes, DWORD reserved) {
    // A write on a connection with no registered request fails without reaching any server
    // function, since the server's function is only known through the request.
    const std::shared_ptr<TISAPIRequest> request = ISAPIRequestOfConnection(connection);
    if (!request) return FALSE;
    request->Keep(buffer, bytes);
    // ServerWriteClient is the server's function saved when the scope was made, so the bytes still
    // reach the client after being kept.
    return request->ServerWriteClient()(connection, buffer, bytes, reserved);
}

// Only ConnID and the two server callbacks are set; everything else, dwHttpStatusCode included,
// stays zero.
EXTENSION_CONTROL_BLOCK ControlBlock(uintptr_t connection) {
    EXTENSION_CONTROL_BLOCK block{};
    block.cbSize = sizeof block;
    block.ConnID = reinterpret_cast<HCONN>(connection);
    block.WriteClient = TestServer::WriteClient;
    block.ServerSupportFunction = TestServer::ServerSupportFunction;
    return block;
}

void Write(EXTENSION_CONTROL_BLOCK& block, std::string text) {
    DWORD bytes = static_cast<DWORD>(text.size());
    block.WriteClient(block.ConnID, text.data(), &bytes, 0);
}

// One request served on a thread of its own: it writes "<id> <i>" pieces
// while the other request writes its own, then waits for `release` while
// the test looks at the requests.
struct ServedRequest {
    uintptr_t Connection;
    // Manual-reset events: Written is set once all 20 pieces are out, and Release lets the thread
    // leave its scope.
    HANDLE Written = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE Release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD ThreadID = 0;
    TWriteClient WriteClientAfter = nullptr;

    static DWORD WINAPI Serve(void* parameter) {
        auto& served = *static_cast<ServedRequest*>(parameter);
        EXTENSION_CONTROL_BLOCK block = ControlBlock(served.Connection);
        {
            const TISAPIRequestScope scope(block, KeepingWriteClient);
            for (int piece = 1; piece <= 20; ++piece) {
                Write(block, std::to_string(served.Connection) + " " + std::to_string(piece) + ";");
                // Giving up the time slice lets the two threads' pieces interleave, so a mix-up
                // between their pages would show.
                Sleep(0);
            }
            SetEvent(served.Written);
            WaitForSingleObject(served.Release, 10000);
        }
        // The scope has ended here, so this records what the block holds after the scope restored
        // it.
        served.WriteClientAfter = block.WriteClient;
        return 0;
    }
};

std::string Pieces(uintptr_t connection) {
    std::string pieces;
    for (int piece = 1; piece <= 20; ++piece) pieces += std::to_string(connection) + " " + std::to_string(piece) + ";";
    return pieces;
}

TEST(WebRequestsTest, RequestsOnTwoThreadsKeepTheirOwnPageAndBlock) {
    TestServer::received.clear();
    // Aggregate initialisation sets only Connection, so 7 and 8 are the two ConnIDs.
    ServedRequest first{7}, second{8};
    HANDLE threads[] = {CreateThread(nullptr, 0, ServedRequest::Serve, &first, 0, &first.ThreadID),
                        CreateThread(nullptr, 0, ServedRequest::Serve, &second, 0, &second.ThreadID)};
    ASSERT_EQ(WaitForSingleObject(first.Written, 10000), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(second.Written, 10000), WAIT_OBJECT_0);

    // Both threads are still inside their scopes, so each must be found by its thread ID, with its
    // own connection and only its own 20 pieces, both kept and forwarded.
    for (const ServedRequest* served : {&first, &second}) {
        const std::shared_ptr<TISAPIRequest> request = ISAPIRequestOfThread(served->ThreadID);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(request->Connection()), served->Connection);
        EXPECT_EQ(request->Output().Page(), Pieces(served->Connection));
        EXPECT_EQ(TestServer::received[served->Connection], Pieces(served->Connection)) << "passed on to the server";
    }
    // The test thread itself serves no request.
    EXPECT_EQ(ISAPIRequestOfThread(GetCurrentThreadId()), nullptr);

    // Holding the shared_ptr keeps the request object alive after its scope has ended, for the
    // Answer check below.
    const std::shared_ptr<TISAPIRequest> kept = ISAPIRequestOfThread(first.ThreadID);
    SetEvent(first.Release);
    SetEvent(second.Release);
    WaitForMultipleObjects(2, threads, TRUE, 10000);
    for (HANDLE handle : threads) CloseHandle(handle);
    EXPECT_EQ(first.WriteClientAfter, TestServer::WriteClient) << "the block gets the server's own back";
    EXPECT_EQ(ISAPIRequestOfThread(first.ThreadID), nullptr);
    EXPECT_EQ(ISAPIRequestOfConnection(reinterpret_cast<HCONN>(first.Connection)), nullptr);
    // Answer on an ended request returns false, whatever the callback would return.
    EXPECT_FALSE(kept->Answer([](EXTENSION_CONTROL_BLOCK&, TWriteClient) { return true; }))
        << "a request that is over is not answered";
    // The server function last replaced by a scope is still reported after the requests are over.
    EXPECT_EQ(LastServerWriteClient(), TestServer::WriteClient);
}

TEST(WebRequestsTest, UnreadableWritesAreNotKept) {
    EXTENSION_CONTROL_BLOCK block = ControlBlock(9);
    const TISAPIRequestScope scope(block, KeepingWriteClient);
    const std::shared_ptr<TISAPIRequest> request = ISAPIRequestOfThread(GetCurrentThreadId());
    ASSERT_NE(request, nullptr);
    DWORD bytes = 4;
    request->Keep(nullptr, &bytes);
    // A count pointer of 16 cannot be read; such a write is dropped like the null buffer above and
    // is not even counted in WrittenBytes.
    request->Keep("abcd", reinterpret_cast<const DWORD*>(16));
    EXPECT_EQ(request->Output().WrittenBytes(), 0u);
    // A readable write afterwards is still kept, so a rejected write leaves the capture usable.
    request->Keep("abcd", &bytes);
    EXPECT_EQ(request->Output().Page(), "abcd");
}

TEST(WebRequestsTest, TheErrorPageGoesToTheCrashedThreadsRequest) {
    // In the first case the headers are accepted, so after the page the request wrote come the
    // status "200 Error", the headers with Content-Length 4 for "PAGE", and then the page; in the
    // second case the refused headers leave only the page after what was already sent.
    const struct {
        const char* name;
        bool refuseHeaders;  // the extension sent its own already
        std::string received;
    } cases[] = {
        {"headers and page", false,
         "<p>page written</p>status 200 Error\nContent-Type: text/html\r\nContent-Length: 4\r\nContent:\r\n\r\nPAGE"},
        {"page after what was sent", true, "<p>page written</p>PAGE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer::received.clear();
        TestServer::refuseHeaders = c.refuseHeaders;
        EXTENSION_CONTROL_BLOCK block = ControlBlock(11);
        std::shared_ptr<TISAPIRequest> request;
        {
            const TISAPIRequestScope scope(block, KeepingWriteClient);
            Write(block, "<p>page written</p>");
            TWebRequest web;
            web.Kind = TWebApplicationKind::ISAPI;
            // The request found for this thread is the one WriteWebErrorPage answers, and it is
            // also kept for the check after the scope.
            web.ISAPI = request = ISAPIRequestOfThread(GetCurrentThreadId());
            web.Output = request->Output();
            std::string failure;
            EXPECT_TRUE(WriteWebErrorPage(web, "PAGE", failure)) << failure;
            EXPECT_EQ(TestServer::received[11], c.received);
            // The error page goes to the server but is not added to the request's capture.
            EXPECT_EQ(request->Output().Page(), "<p>page written</p>") << "the reporter's own page is not kept";
            // ControlBlock leaves the status code at zero, so this 200 was put on the block by the
            // reporter's code.
            EXPECT_EQ(block.dwHttpStatusCode, 200u);
        }
        // The same request after its scope has ended: answering it fails, with the reason in
        // failure.
        TWebRequest over;
        over.Kind = TWebApplicationKind::ISAPI;
        over.ISAPI = request;
        std::string failure;
        EXPECT_FALSE(WriteWebErrorPage(over, "PAGE", failure));
        EXPECT_EQ(failure, "ISAPI: the request was over before its error page was written.");
    }
    // Restored so that later tests have their headers accepted.
    TestServer::refuseHeaders = false;
}

}  // namespace
}  // namespace crashreport
