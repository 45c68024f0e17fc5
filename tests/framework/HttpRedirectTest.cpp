#include "framework/HttpRedirect.h"
#include "framework/WinInetRequestBuild.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

TEST(HttpRedirectTest, EachRuleFollowsItsOwnAnswers) {
    constexpr auto None = HttpRedirects::None;
    constexpr auto Follow = HttpRedirects::Follow;
    constexpr auto Browser = HttpRedirects::FollowAsBrowser;
    const struct {
        int status;
        const char* location;
        const char* refresh;
        HttpRedirects rule;
        const char* next;  // nullptr: the answer is final
    } cases[] = {
        {302, "/b", "", None, nullptr},
        {301, "/b", "", Follow, "/b"},
        {302, "/b", "", Follow, "/b"},
        {303, "/b", "", Follow, "/b"},
        {307, "/b", "", Follow, "/b"},
        {308, "/b", "", Follow, "/b"},
        {302, "", "", Follow, nullptr},
        {200, "/b", "0; url=/c", Follow, nullptr},
        {301, "/b", "", Browser, "/b"},
        {303, "http://other/b", "", Browser, "http://other/b"},
        // A browser repeats a 307 or 308 with the form's body, which a form
        // sent here is not resent with: the answer stands.
        {307, "/b", "", Browser, nullptr},
        {308, "/b", "", Browser, nullptr},
        {200, "", "0; url=/c", Browser, "/c"},
        {200, "", "5;URL= next.php ", Browser, "next.php"},
        {200, "", "5", Browser, nullptr},
        {404, "", "0; url=/c", Browser, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.location << " " << c.refresh << " rule "
                                        << static_cast<int>(c.rule));
        HttpResponse answer;
        answer.StatusCode = c.status;
        answer.Location = c.location;
        answer.Refresh = c.refresh;
        const std::optional<std::string> next = RedirectLocation(answer, c.rule);
        ASSERT_EQ(next.has_value(), c.next != nullptr);
        if (next) {
            EXPECT_EQ(*next, c.next);
        }
    }
}

TEST(HttpRedirectTest, ABrowserFollowsWithAnEmptyGetAndADownloadWithTheSameRequest) {
    HttpRequest post;
    post.Verb = "POST";
    post.Url = "http://site/form.php";
    post.ContentType = "application/x-www-form-urlencoded";
    post.Body = "a=1";
    post.Credentials = {"me", "secret"};

    const HttpRequest browser = FollowUp(post, "http://site/done.php", HttpRedirects::FollowAsBrowser);
    EXPECT_EQ(browser.Verb, "GET");
    EXPECT_EQ(browser.Url, "http://site/done.php");
    EXPECT_EQ(browser.ContentType, "");
    EXPECT_EQ(browser.Body, "");
    EXPECT_EQ(browser.Credentials.UserName, "me");

    HttpRequest head;
    head.Verb = "HEAD";
    head.Url = "http://site/a.zip";
    const HttpRequest download = FollowUp(head, "http://mirror/a.zip", HttpRedirects::Follow);
    EXPECT_EQ(download.Verb, "HEAD");
    EXPECT_EQ(download.Url, "http://mirror/a.zip");
}

TEST(RequestHeadersTest, CarryWhatIsSetAndLeaveOutTheRest) {
    const struct {
        RequestHeaderValues values;
        const wchar_t* headers;
    } cases[] = {
        {{}, L""},
        {{.Range = "0-524288"}, L"Range: bytes=0-524288\r\n"},
        {{.Range = "10-19", .IfRange = "\"5f1e\""}, L"Range: bytes=10-19\r\nIf-Range: \"5f1e\"\r\n"},
        // A validator without a range asks nothing.
        {{.IfRange = "\"5f1e\""}, L""},
        {{.ContentType = "text/plain", .Site = {"me", "secret"}},
         L"Content-Type: text/plain\r\nAuthorization: Basic bWU6c2VjcmV0\r\n"},
        {{.Site = {"", "pw"}}, L"Authorization: Basic OnB3\r\n"},
        {{.Proxy = {"proxyuser", "proxy secret"}}, L"Proxy-Authorization: Basic cHJveHl1c2VyOnByb3h5IHNlY3JldA==\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.values.Range << "|" << c.values.ContentType << "|" << c.values.Site.UserName);
        EXPECT_EQ(RequestHeaders(c.values), c.headers);
    }
}

}  // namespace
}  // namespace framework
