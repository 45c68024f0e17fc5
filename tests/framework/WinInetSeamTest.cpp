// The HTTP client over a table of WinINet entry points in which one call
// fails: each failure names the call, the URL and WinINet's text for the
// error, and says whether the exchange broke off.
#include "framework/HttpClient.h"
#include "framework/Win32Error.h"
#include "framework/WinInetHttpClient.h"
#include "tests/support/TestServers.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

constexpr DWORD kRefusal = ERROR_INTERNET_CONNECTION_RESET;

// An entry point that fails as a reset connection makes it fail.
template <typename Function>
struct Refusal;
template <typename Result, typename... Arguments>
struct Refusal<Result(WINAPI*)(Arguments...)> {
    static Result WINAPI Call(Arguments...) {
        SetLastError(kRefusal);
        return Result();
    }
};

template <typename Function>
void Refuse(Function& entry) {
    entry = &Refusal<Function>::Call;
}

class StringSink : public HttpBodySink {
public:
    void Begin(const HttpResponse&) override {}
    bool Write(std::span<const std::byte> bytes) override {
        text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    }
    std::string text;
};

TEST(WinInetSeamTest, EachFailingCallIsNamedWithItsUrlAndWinInetsText) {
    const struct {
        const char* call;
        void (*refuse)(WinInetApi& api);
        bool brokeOff;  // HttpTransportError, else Win32Error
    } cases[] = {
        {"InternetConnectW", [](WinInetApi& api) { Refuse(api.InternetConnectW); }, false},
        {"HttpOpenRequestW", [](WinInetApi& api) { Refuse(api.HttpOpenRequestW); }, false},
        {"HttpSendRequestExW", [](WinInetApi& api) { Refuse(api.HttpSendRequestExW); }, true},
        {"InternetWriteFile", [](WinInetApi& api) { Refuse(api.InternetWriteFile); }, true},
        {"HttpEndRequestW", [](WinInetApi& api) { Refuse(api.HttpEndRequestW); }, true},
        {"InternetQueryDataAvailable", [](WinInetApi& api) { Refuse(api.InternetQueryDataAvailable); }, true},
        {"InternetReadFile", [](WinInetApi& api) { Refuse(api.InternetReadFile); }, true},
    };
    const std::string url = testing_support::FaultServerUrl() + "/seam";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        WinInetApi api = RequireSystemWinInet();
        c.refuse(api);
        WinInetHttpClient client(api, {});
        // Under a deadline the body is read by what is available.
        client.AnswerDeadlineMs = 5000;
        HttpRequest request;
        request.Verb = "POST";
        request.Url = url;
        request.Body = "a=1";
        StringSink sink;
        std::string what;
        DWORD code = 0;
        bool brokeOff = false;
        try {
            client.Send(request, sink);
            ADD_FAILURE() << "the request went through";
        } catch (const HttpTransportError& error) {
            what = error.what();
            code = error.Code();
            brokeOff = true;
        } catch (const Win32Error& error) {
            what = error.what();
            code = error.code();
        }
        EXPECT_EQ(brokeOff, c.brokeOff);
        EXPECT_EQ(code, kRefusal);
        EXPECT_EQ(what, std::string(c.call) + " failed for " + url + ": " + SystemErrorText(kRefusal) + " (error " +
                            std::to_string(kRefusal) + ")");
    }
}

TEST(WinInetSeamTest, TheSystemsWinInetIsBoundWhole) {
    const WinInetApi* api = SystemWinInet();
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(&RequireSystemWinInet(), api);
    EXPECT_NE(api->InternetOpenW, nullptr);
    EXPECT_NE(api->InternetGetLastResponseInfoW, nullptr);
}

}  // namespace
}  // namespace framework
