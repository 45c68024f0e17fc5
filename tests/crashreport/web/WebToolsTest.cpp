#include "crashreport/core/ECoreOptions.h"
#include "crashreport/web/EWebTools.h"
#include "framework/FileSystem.h"
#include "framework/UniqueHandle.h"
#include "tests/crashreport/TestFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>

namespace crashreport {
namespace {

constexpr DWORD kChildTimeoutMs = 60000;
constexpr char kEscapedMessage[] =
    "Access violation &lt;script&gt;alert(&#039;x&#039;)&lt;/script&gt; &amp; more<br>\r\nline 2";

std::wstring BesideTest(const wchar_t* name) { return framework::ExtractFilePath(framework::ModuleFileName()) + name; }

// Runs `program` with `arguments`; its standard output and exit code.
std::pair<std::string, DWORD> RunChild(const std::wstring& program, const std::wstring& arguments) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    framework::UniqueKernelHandle reader(readEnd), writer(writeEnd);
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
        return {};
    }
    framework::UniqueKernelHandle process(started.hProcess), thread(started.hThread);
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
    const std::string headers = response.substr(0, end + 2);
    const std::string page = response.substr(end + 4);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(headers, match,
                                 std::regex("Status: 200 Error\r\nContent-Type: text/html\r\nContent-Length: "
                                            "([0-9]+)\r\nContent:\r\n")));
    EXPECT_EQ(std::stoul(match[1]), page.size());
    EXPECT_NE(page.find(message), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_TRUE(std::regex_search(page, std::regex("<!-- Ravelin ID: [0-9A-F]{8} -->$")));
}

TEST(WebToolsTest, BuildsPagesFromTheTemplate) {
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
            EXPECT_EQ(page, BuildHTMLPage(TRavelinOptionValues().HTMLTemplate, "BODY", "Error occurred", 0xABCD));
            EXPECT_NE(page.find("BODY"), std::string::npos);
        }
    }
}

TEST(WebToolsTest, EachErrorPageHasItsOwnID) {
    const std::regex id("<!-- Ravelin ID: ([0-9A-F]{8}) -->$");
    std::smatch first, second;
    const std::string one = GetHTMLErrorPage("x < y", true, "", "Error occurred");
    const std::string two = GetHTMLErrorPage("x < y", true, "", "Error occurred");
    ASSERT_TRUE(std::regex_search(one, first, id));
    ASSERT_TRUE(std::regex_search(two, second, id));
    EXPECT_NE(first[1].str(), second[1].str());
    EXPECT_NE(one.find(std::string("x &lt; y") + kHTMLOkButton), std::string::npos);
}

TEST(WebToolsTest, ThisProgramIsNoWebApplication) {
    EXPECT_EQ(GetWebApplicationKind(GetModuleHandleW(nullptr)), TWebApplicationKind::None);
    EXPECT_FALSE(IsGUIApplication(GetModuleHandleW(nullptr))) << "a console program";
    std::string failure;
    SetISAPIControlBlock(nullptr);
    EXPECT_FALSE(WriteWebErrorPage(TWebApplicationKind::ISAPI, "page", "", failure));
    EXPECT_EQ(failure, "ISAPI: ServerECB = nil");
}

TEST(WebToolsTest, ACGIProgramAnswersWithTheErrorPage) {
    const std::wstring child = BesideTest(L"web_cgi_child.exe");
    EXPECT_EQ(RunChild(child, L"").second, 3u) << "without REQUEST_METHOD it is no CGI program";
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
        testing::WriteWholeFile(output, "stale answer that is longer than nothing");
        EXPECT_EQ(RunChild(child, c.arguments).second, c.code);
        if (c.code == 0) ExpectErrorPageResponse(testing_support::ReadWholeFile(output), kEscapedMessage);
    }
}

// Web programs that fault for real under the central handler: the request
// is answered with the page of the exception's message when no dialog is
// configured, of the whole report when one is.
constexpr char kDialogIntro[] = "An error has occurred during program execution.";
constexpr char kReportSection[] = "Call Stack Information";

TEST(WebToolsTest, AFaultingCGIProgramAnswersWithTheHandlersPage) {
    const std::wstring child = BesideTest(L"web_cgi_child.exe");
    SetEnvironmentVariableW(L"REQUEST_METHOD", L"GET");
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
    for (const wchar_t* htmlTemplate : {L"", L"<html><body>Sorry</body></html>"}) {
        SCOPED_TRACE(*htmlTemplate ? "a template without the body marker" : "the default template");
        SetEnvironmentVariableW(L"WEB_CHILD_TEMPLATE", htmlTemplate);
        testing::WriteWholeFile(output, "");
        RunChild(BesideTest(L"web_wincgi_child.exe"), L"\"" + request + L"\" x \"" + output + L"\"");
        const std::string response = testing_support::ReadWholeFile(output);
        if (*htmlTemplate) {
            // The template stays as it is, without the report, and the
            // visitor still gets the button back.
            const std::string page = response.substr(response.find("\r\n\r\n") + 4);
            EXPECT_NE(response.find("Content-Length: " + std::to_string(page.size()) + "\r\n"), std::string::npos);
            const std::regex withoutBody(
                "<title>Error occurred</title><html><body>Sorry</body></html><!-- Ravelin ID: [0-9A-F]{8} -->.*");
            EXPECT_TRUE(std::regex_match(page, withoutBody)) << page;
            EXPECT_TRUE(page.ends_with(kHTMLOkButton)) << page;
        } else {
            ExpectErrorPageResponse(response, kDialogIntro);
            EXPECT_NE(response.find(kReportSection), std::string::npos) << response;
        }
    }
    SetEnvironmentVariableW(L"WEB_CHILD_TEMPLATE", nullptr);
    SetEnvironmentVariableW(L"WEB_CHILD_FAULT", nullptr);
}

// web_isapi_host's output: the text of each kind ("status", "headers",
// "body"), in the order it came.
std::map<std::string, std::string> ServedParts(const std::string& output) {
    std::map<std::string, std::string> parts;
    for (size_t at = 0; at < output.size();) {
        const size_t blank = output.find(' ', at);
        const size_t end = output.find('\n', blank);
        if (blank == std::string::npos || end == std::string::npos) break;
        const size_t length = std::stoul(output.substr(blank + 1, end - blank - 1));
        parts[output.substr(at, blank - at)] += output.substr(end + 1, length);
        at = end + 1 + length;
    }
    return parts;
}

TEST(WebToolsTest, AFaultingISAPIExtensionAnswersThroughTheServer) {
    SetEnvironmentVariableW(L"WEB_CHILD_FAULT", L"2");
    const std::string output =
        RunChild(BesideTest(L"web_isapi_host.exe"), L"\"" + BesideTest(L"web_isapi_extension.dll") + L"\"").first;
    SetEnvironmentVariableW(L"WEB_CHILD_FAULT", nullptr);
    auto parts = ServedParts(output);
    EXPECT_EQ(parts["status"], "200 Error") << output;
    const std::string& page = parts["body"];
    EXPECT_EQ(parts["headers"], "Content-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
                                    "\r\nContent:\r\n\r\n");
    EXPECT_NE(page.find(kDialogIntro), std::string::npos) << output;
    EXPECT_NE(page.find(kReportSection), std::string::npos) << output;
    EXPECT_TRUE(std::regex_search(page, std::regex("<!-- Ravelin ID: [0-9A-F]{8} -->$"))) << output;
}

// The server side of ISAPI, as far as the extension uses it.
struct TestServer {
    static TestServer* current;
    std::string status, headers, body;

    static BOOL WINAPI WriteClient(HCONN, LPVOID buffer, LPDWORD bytes, DWORD) {
        current->body.append(static_cast<const char*>(buffer), *bytes);
        return TRUE;
    }
    static BOOL WINAPI ServerSupportFunction(HCONN, DWORD request, LPVOID buffer, LPDWORD, LPDWORD dataType) {
        if (request != HSE_REQ_SEND_RESPONSE_HEADER) return FALSE;
        current->status = static_cast<const char*>(buffer);
        current->headers = reinterpret_cast<const char*>(dataType);
        return TRUE;
    }
};
TestServer* TestServer::current = nullptr;

TEST(WebToolsTest, AnISAPIExtensionAnswersThroughWriteClient) {
    framework::UniqueModule extension(LoadLibraryW(BesideTest(L"web_isapi_extension.dll").c_str()));
    ASSERT_TRUE(extension);
    const auto proc = reinterpret_cast<DWORD(WINAPI*)(EXTENSION_CONTROL_BLOCK*)>(
        reinterpret_cast<void*>(GetProcAddress(extension.get(), "HttpExtensionProc")));
    ASSERT_NE(proc, nullptr);
    EXPECT_TRUE(IsISAPIModule(extension.get()));
    EXPECT_FALSE(IsISAPIModule(GetModuleHandleW(nullptr)));

    TestServer server;
    TestServer::current = &server;
    EXTENSION_CONTROL_BLOCK block{};
    block.cbSize = sizeof(block);
    block.ConnID = reinterpret_cast<HCONN>(1);
    block.WriteClient = TestServer::WriteClient;
    block.ServerSupportFunction = TestServer::ServerSupportFunction;
    EXPECT_EQ(proc(&block), static_cast<DWORD>(HSE_STATUS_SUCCESS));
    EXPECT_EQ(block.dwHttpStatusCode, 200u);
    EXPECT_EQ(server.status, "200 Error");
    EXPECT_EQ(server.headers.rfind("Content-Type: text/html\r\nContent-Length: " + std::to_string(server.body.size()), 0),
              0u)
        << server.headers;
    EXPECT_NE(server.body.find("Division by zero &lt;b&gt;"), std::string::npos) << server.body;
    TestServer::current = nullptr;
}

}  // namespace
}  // namespace crashreport
