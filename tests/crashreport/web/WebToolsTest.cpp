/*
 * Tests the web helpers that build the reporter's HTML error page and send it, and checks them end
 * to end on child programs. Page building is checked with templates and fixed IDs, and two calls
 * are compared to show that each page gets its own ID. RunChild starts web_cgi_child.exe or
 * web_wincgi_child.exe with a pipe as standard output and returns what the child printed and its
 * exit code. ExpectErrorPageResponse then checks the answer's headers, its length and the
 * escaping. The environment variables set here are inherited by the children and cleared after
 * each test.
 */
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/web/EWebTools.h"
#include "framework/FileSystem.h"
#include "framework/UniqueHandle.h"
#include "tests/crashreport/TestFolder.h"

#include <gtest/gtest.h>

#include <regex>

namespace crashreport {
namespace {

constexpr DWORD kChildTimeoutMs = 60000;
// The message as the children's page must carry it, with HTML special characters escaped.
constexpr char kEscapedMessage[] =
    "Access violation &lt;script&gt;alert(&#039;x&#039;)&lt;/script&gt; &amp; more<br>\r\nline 2";

// The child programs are looked up in the folder of the running test program.
std::wstring BesideTest(const wchar_t* name) { return framework::ExtractFilePath(framework::ModuleFileName()) + name; }

// Runs `program` with `arguments`; its standard output and exit code.
std::pair<std::string, DWORD> RunChild(const std::wstring& program, const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    // Created inheritable so the child can get the write end as its standard output.
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    framework::UniqueKernelHandle reader(readEnd), writer(writeEnd);
    // The read end is taken out of inheritance, so only the write end reaches the child.
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writer.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started)) {
        ADD_FAILURE() << "cannot start the child";
        // On a failed start the result is empty output and exit code 0, after the failure has been
        // recorded.
        return {};
    }
    framework::UniqueKernelHandle process(started.hProcess), thread(started.hThread);
    // The parent's copy of the write end is closed once the child has its own, so ReadFile reports
    // the end when the child exits; left open, the read loop would never end.
    writer.reset();
    std::string output;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(reader.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) output.append(buffer, read);
    EXPECT_EQ(WaitForSingleObject(process.get(), kChildTimeoutMs), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return {output, code};
}

// A CGI or WinCGI answer: the status, type and length headers, the empty
// line, and a page of exactly that length holding the escaped message.
void ExpectErrorPageResponse(const std::string& response, const char* message) {
    SCOPED_TRACE(response);
    const size_t end = response.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    // headers keeps the CRLF of the last header line, which the regex expects; page starts after
    // the empty line.
    const std::string headers = response.substr(0, end + 2);
    const std::string page = response.substr(end + 4);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(headers, match,
                                 std::regex("Status: 200 Error\r\nContent-Type: text/html\r\nContent-Length: "
                                            "([0-9]+)\r\nContent:\r\n")));
    // Content-Length must count the page exactly; stale bytes left in a WinCGI output file, for
    // example, would make the two differ.
    EXPECT_EQ(std::stoul(match[1]), page.size());
    EXPECT_NE(page.find(message), std::string::npos);
    // No raw script tag may survive, which shows the message was escaped.
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    // The page must end with the ID comment, eight upper-case hex digits.
    EXPECT_TRUE(std::regex_search(page, std::regex("<!-- Ravelin ID: [0-9A-F]{8} -->$")));
}

TEST(WebToolsTest, BuildsPagesFromTheTemplate) {
    // In the first case the template's CR LF and its tab each come out as one space, a title is
    // put in front because the template has none, and BODY is left out because there is no marker.
    // In the second case both markers are replaced whatever their case, and the template's own
    // title stays. 0xABCD appears as 0000ABCD.
    const struct {
        const char* name;
        const char* htmlTemplate;
        const char* page;
    } cases[] = {
        {"no body marker", "<html>\r\n<body>\tfixed</body></html>",
         "<title>Error occurred</title><html> <body> fixed</body></html><!-- Ravelin ID: 0000ABCD -->"},
        {"a marker in lower case, a title of its own", "<html><TITLE>Mine</Title><%html_tag%>|<%HTML_TAG%></html>",
         "<html><TITLE>Mine</Title>BODY|BODY</html><!-- Ravelin ID: 0000ABCD -->"},
        {"blank template", " \r\n ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string page = BuildHTMLPage(c.htmlTemplate, "BODY", "Error occurred", 0xABCD);
        if (c.page) {
            EXPECT_EQ(page, c.page);
        } else {
            // A template of blank characters only gives the same page as the default template, and
            // that page contains the body.
            EXPECT_EQ(page, BuildHTMLPage(TRavelinOptionValues().HTMLTemplate, "BODY", "Error occurred", 0xABCD));
            EXPECT_NE(page.find("BODY"), std::string::npos);
        }
    }
}

TEST(WebToolsTest, EachErrorPageHasItsOwnID) {
    const std::regex id("<!-- Ravelin ID: ([0-9A-F]{8}) -->$");
    std::smatch first, second;
    // The same arguments twice, so only the IDs may differ.
    const std::string one = GetHTMLErrorPage("x < y", true, "", "Error occurred");
    const std::string two = GetHTMLErrorPage("x < y", true, "", "Error occurred");
    ASSERT_TRUE(std::regex_search(one, first, id));
    ASSERT_TRUE(std::regex_search(two, second, id));
    EXPECT_NE(first[1].str(), second[1].str());
    // With the second argument true, the OK button comes right after the escaped message.
    EXPECT_NE(one.find(std::string("x &lt; y") + kHTMLOkButton), std::string::npos);
}

TEST(WebToolsTest, ThisProgramIsNoWebApplication) {
    // The test program is a console executable and not a web application.
    EXPECT_EQ(GetWebApplicationKind(GetModuleHandleW(nullptr)), TWebApplicationKind::None);
    EXPECT_FALSE(IsGUIApplication(GetModuleHandleW(nullptr))) << "a console program";
    std::string failure;
    TWebRequest request;
    request.Kind = TWebApplicationKind::ISAPI;
    // No TISAPIRequestScope is open on this thread, so there is no control block to answer with.
    EXPECT_FALSE(WriteWebErrorPage(request, "page", failure)) << "a thread that serves no request";
    EXPECT_EQ(failure, "ISAPI: ServerECB = nil");
}

TEST(WebToolsTest, ACGIProgramAnswersWithTheErrorPage) {
    const std::wstring child = BesideTest(L"web_cgi_child.exe");
    // Without REQUEST_METHOD the child exits with 3, which shows it did not treat itself as a CGI
    // program.
    EXPECT_EQ(RunChild(child, L"").second, 3u) << "without REQUEST_METHOD it is no CGI program";
    // Set in this process so the child inherits it, and cleared right after.
    SetEnvironmentVariableW(L"REQUEST_METHOD", L"GET");
    const auto [output, code] = RunChild(child, L"");
    SetEnvironmentVariableW(L"REQUEST_METHOD", nullptr);
    EXPECT_EQ(code, 0u);
    ExpectErrorPageResponse(output, kEscapedMessage);
}

TEST(WebToolsTest, AWinCGIProgramWritesItsOutputFile) {
    testing::TestFolder folder(L"wincgi");
    const std::wstring request = folder.path() + L"\\request.ini";
    const std::wstring output = folder.path() + L"\\output.txt";
    const std::wstring child = BesideTest(L"web_wincgi_child.exe");
    // The output file name comes from [System] Output File in the first case and from the third
    // command-line parameter in the second; an empty request method, or a request file of more
    // than 100 KiB, makes the child exit with 3.
    const struct {
        const char* name;
        std::string ini;
        std::wstring arguments;
        DWORD code;
    } cases[] = {
        {"output file from the request", "[CGI]\r\nRequest Method=POST\r\n[System]\r\nOutput File=" + folder.Cp936(L"output.txt") + "\r\n",
         L"\"" + request + L"\"", 0},
        {"output file as the third parameter", "[CGI]\r\nRequest Method=GET\r\n",
         L"\"" + request + L"\" x \"" + output + L"\"", 0},
        {"no request method", "[CGI]\r\nRequest Method=\r\n[System]\r\nOutput File=" + folder.Cp936(L"output.txt") + "\r\n",
         L"\"" + request + L"\"", 3},
        {"a request file too large", "[CGI]\r\nRequest Method=GET\r\n;" + std::string(102400, 'x') + "\r\n",
         L"\"" + request + L"\" x \"" + output + L"\"", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::WriteWholeFile(request, c.ini);
        // Prefilled so that a passing answer must replace it; leftover bytes would break the
        // length check in ExpectErrorPageResponse.
        testing::WriteWholeFile(output, "stale answer that is longer than nothing");
        EXPECT_EQ(RunChild(child, c.arguments).second, c.code);
        // The output file is checked only when the child answered.
        if (c.code == 0) ExpectErrorPageResponse(testing_support::ReadWholeFile(output), kEscapedMessage);
    }
}

// Web programs that fault for real under the central handler: the request
// is answered with the page of the exception's message when no dialog is
// configured, of the whole report when one is.
constexpr char kDialogIntro[] = "An error has occurred during program execution.";
// This section appears only in the whole report, so its presence tells dialog type 2 from type 0.
constexpr char kReportSection[] = "Call Stack Information";

TEST(WebToolsTest, AFaultingCGIProgramAnswersWithTheHandlersPage) {
    const std::wstring child = BesideTest(L"web_cgi_child.exe");
    SetEnvironmentVariableW(L"REQUEST_METHOD", L"GET");
    // WEB_CHILD_FAULT starts the child's reporter with that dialog type: 0 gives the page with the
    // message, and 2 gives the page with the whole report.
    for (const auto& [dialogType, withReport] : {std::pair{L"0", false}, std::pair{L"2", true}}) {
        SCOPED_TRACE(withReport ? "the report" : "the message");
        SetEnvironmentVariableW(L"WEB_CHILD_FAULT", dialogType);
        const std::string output = RunChild(child, L"").first;
        ExpectErrorPageResponse(output, kDialogIntro);
        EXPECT_NE(output.find("Access violation"), std::string::npos) << output;
        EXPECT_EQ(output.find(kReportSection) != std::string::npos, withReport) << output;
    }
    SetEnvironmentVariableW(L"WEB_CHILD_FAULT", nullptr);
    SetEnvironmentVariableW(L"REQUEST_METHOD", nullptr);
}

TEST(WebToolsTest, AFaultingWinCGIProgramWritesTheHandlersPage) {
    testing::TestFolder folder(L"wincgi-fault");
    const std::wstring request = folder.path() + L"\\request.ini";
    const std::wstring output = folder.path() + L"\\output.txt";
    testing::WriteWholeFile(request, "[CGI]\r\nRequest Method=GET\r\n");
    SetEnvironmentVariableW(L"WEB_CHILD_FAULT", L"2");
    // The empty string still sets WEB_CHILD_TEMPLATE, so the child sets an empty template, and the
    // expected page is the default one with the whole report.
    for (const wchar_t* htmlTemplate : {L"", L"<html><body>Sorry</body></html>"}) {
        SCOPED_TRACE(*htmlTemplate ? "a template without the body marker" : "the default template");
        SetEnvironmentVariableW(L"WEB_CHILD_TEMPLATE", htmlTemplate);
        // Emptied first, so an answer left from the previous round cannot pass.
        testing::WriteWholeFile(output, "");
        RunChild(BesideTest(L"web_wincgi_child.exe"), L"\"" + request + L"\" x \"" + output + L"\"");
        const std::string response = testing_support::ReadWholeFile(output);
        if (*htmlTemplate) {
            // The template stays as it is, without the report, and the
            // visitor still gets the button back.
            const std::string page = response.substr(response.find("\r\n\r\n") + 4);
            // Content-Length must match the page that follows the empty line.
            EXPECT_NE(response.find("Content-Length: " + std::to_string(page.size()) + "\r\n"), std::string::npos);
            const std::regex withoutBody(
                "<title>Error occurred</title><html><body>Sorry</body></html><!-- Ravelin ID: [0-9A-F]{8} -->.*");
            EXPECT_TRUE(std::regex_match(page, withoutBody)) << page;
            // Even a template without the body marker gets the OK button at the end of the page.
            EXPECT_TRUE(page.ends_with(kHTMLOkButton)) << page;
        } else {
            ExpectErrorPageResponse(response, kDialogIntro);
            EXPECT_NE(response.find(kReportSection), std::string::npos) << response;
        }
    }
    // Cleared so that no later child starts with these settings.
    SetEnvironmentVariableW(L"WEB_CHILD_TEMPLATE", nullptr);
    SetEnvironmentVariableW(L"WEB_CHILD_FAULT", nullptr);
}

}  // namespace
}  // namespace crashreport
