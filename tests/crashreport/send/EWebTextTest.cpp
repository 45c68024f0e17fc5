// The text side of the web transport: URLs, the HTML form scanner and the
// form bodies, without a network.
#include "crashreport/send/EHTMLScanner.h"
#include "crashreport/send/EWebConnection.h"
#include "crashreport/send/EWebForms.h"
#include "crashreport/send/EWebURL.h"
#include "framework/CodePage.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace crashreport {
namespace {

// ParseURL fills a TURLParts with the scheme, the user, the password, the host, the path without
// its outer slashes, and the port, which is 0 when absent. A port written after the path, as in
// "h/a/b:81/", is read as the port. Blanks around the address are trimmed, an address with no
// scheme leaves Scheme empty, and a password may contain spaces.
TEST(ParseURLTest, SplitsSchemeCredentialsHostPortAndPath) {
    const struct {
        const char* url;
        TURLParts parts;
    } cases[] = {
        {"http://u:p@h:8080/", {"http", "u", "p", "h", "", 8080}},
        {"https://tracker.example.com/mantis", {"https", "", "", "tracker.example.com", "mantis", 0}},
        {"http://h/a/b:81/", {"http", "", "", "h", "a/b", 81}},
        // A port followed by a path is no port: the text before ":" is taken
        // as the user name.
        {"http://h:81/x/", {"http", "h", "", "81", "x", 0}},
        {"  ftp.example.com  ", {"", "", "", "ftp.example.com", "", 0}},
        {"http://user:pa ss@host/", {"http", "user", "pa ss", "host", "", 0}},
    };
    for (const auto& c : cases) {
        TURLParts parts;
        ASSERT_TRUE(ParseURL(c.url, parts)) << c.url;
        EXPECT_EQ(parts.Scheme, c.parts.Scheme) << c.url;
        EXPECT_EQ(parts.UserName, c.parts.UserName) << c.url;
        EXPECT_EQ(parts.Password, c.parts.Password) << c.url;
        EXPECT_EQ(parts.Host, c.parts.Host) << c.url;
        EXPECT_EQ(parts.Path, c.parts.Path) << c.url;
        EXPECT_EQ(parts.Port, c.parts.Port) << c.url;
    }
    TURLParts parts;
    // A port above 65535 makes ParseURL fail rather than wrap into range.
    EXPECT_FALSE(ParseURL("http://h:99999/", parts));
}

// BuildURL writes the port after the path with a colon, the form ParseURL reads back. The password
// "se:cret" survives because the user name ends at the first colon of the credentials. With an
// empty user and password and the port "0", the address comes back unchanged.
TEST(ParseURLTest, ReadsBackWhatBuildURLWrites) {
    const std::string url = BuildURL("http://tracker.test/bugs", "me", "se:cret", "8081");
    EXPECT_EQ(url, "http://me:se:cret@tracker.test/bugs:8081");
    TURLParts parts;
    ASSERT_TRUE(ParseURL(url, parts));
    EXPECT_EQ(parts.UserName, "me");
    EXPECT_EQ(parts.Password, "se:cret");
    EXPECT_EQ(parts.Host, "tracker.test");
    EXPECT_EQ(parts.Path, "bugs");
    EXPECT_EQ(parts.Port, 8081);
    EXPECT_EQ(BuildURL("proxy.test", "", "", "0"), "proxy.test");
}

// The "/" inside the query does not move the directory split, so Directory ends at the last slash
// before "?". A bare page name comes back as Page with no directory.
TEST(SplitURLPathTest, SeparatesDirectoryPageAndQuery) {
    const TURLPath path = SplitURLPath("/mantis/view_all_set.php?f=3&a=/b");
    EXPECT_EQ(path.Directory, "/mantis/");
    EXPECT_EQ(path.Page, "view_all_set.php");
    EXPECT_EQ(path.Query, "?f=3&a=/b");
    EXPECT_EQ(SplitURLPath("page.asp").Page, "page.asp");
}

// Every byte other than an ASCII digit or letter becomes %XX with upper-case hex, even "-", "_",
// "." and "~". Bytes above 127 are encoded one byte at a time.
TEST(URLEncodeTest, KeepsOnlyDigitsAndLetters) {
    EXPECT_EQ(URLEncode("x y"), "x%20y");
    EXPECT_EQ(URLEncode("a-b_c.d~e&f=g"), "a%2Db%5Fc%2Ed%7Ee%26f%3Dg");
    EXPECT_EQ(URLEncode("\xD6\xD0"), "%D6%D0");
}

// GetHTMLInputValue matches the name attribute without regard to case. It passes over an earlier
// input of the same name whose value is empty and takes the later one. It accepts unquoted,
// single-quoted and spaced attributes and ignores attributes that merely end in "name". Entities
// in the value are decoded once, and a ">" inside a quoted value is read as text.
TEST(HTMLScannerTest, FindsInputValues) {
    const struct {
        const char* page;
        const char* name;
        bool found;
        const char* value;
    } cases[] = {
        {"<input type=\"hidden\" name=\"ID\" value=\"7\"/>", "id", true, "7"},
        {"<input name=x value=\"\"><p><input name=x value=5>", "x", true, "5"},
        {"<input name = 'a b' value = 'two words' >", "a b", true, "two words"},
        {"<input username=\"name\" name=\"user\" value=\"u1\">", "name", false, ""},
        {"<input name=\"t\" value=\"a &amp;lt; b\">", "t", true, "a &lt; b"},
        {"<input name=\"q\" value=\"x>y\">", "q", true, "x>y"},
        {"<INPUT NAME=\"Up\" VALUE=\"1\">", "up", true, "1"},
        {"<p>no form</p>", "x", false, ""},
    };
    for (const auto& c : cases) {
        std::string value;
        EXPECT_EQ(GetHTMLInputValue(c.page, c.name, value), c.found) << c.page;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.page;
        }
    }
}

// The pages are built to make a scanner slow: runs of 200000 blanks or ampersands, and 20000
// references with no semicolons. They must still be read, and the first two cases also check the
// value found.
TEST(HTMLScannerTest, HostilePagesReadAsOrdinaryOnes) {
    const std::string blanks(200000, ' ');
    const std::string ampersands(200000, '&');
    std::string references;
    // Each repeat adds "&amp" and "&#65" without semicolons, and only the one semicolon at the
    // very end of the value follows them.
    for (int i = 0; i < 20000; ++i) references += "&amp&#65 ";
    const struct {
        const char* name;
        std::string page;
        const char* value;
    } cases[] = {
        {"a run of blanks inside the tag", "<input name=\"a\"" + blanks + "value=\"1\">", "1"},
        {"blanks around the equals sign", "<input name" + blanks + "=" + blanks + "\"a\" value=\"2\">", "2"},
        {"ampersands with one semicolon at the end", "<input name=\"a\" value=\"" + ampersands + ";\">",
         nullptr},
        {"references without their semicolons", "<input name=\"a\" value=\"x" + references + ";\">", nullptr},
    };
    for (const auto& c : cases) {
        std::string value;
        ASSERT_TRUE(GetHTMLInputValue(c.page, "a", value)) << c.name;
        if (c.value) {
            EXPECT_EQ(value, c.value) << c.name;
        }
    }
    // The two long values are compared with EXPECT_TRUE, whose failure message does not print
    // strings of some 200000 bytes.
    std::string value;
    ASSERT_TRUE(GetHTMLInputValue("<input name=\"a\" value=\"" + ampersands + ";\">", "a", value));
    EXPECT_TRUE(value == ampersands + ";");
    ASSERT_TRUE(GetHTMLInputValue("<input name=\"a\" value=\"x" + references + ";\">", "a", value));
    EXPECT_TRUE(value == "x" + references + ";") << "no reference is whole, so nothing is decoded";
}

// Textarea text is trimmed. A select gives the value of its selected option, or an empty string
// when no option is selected, and a missing select or textarea returns false.
// GetHTMLSelectValueByText matches option text without regard to case, so "&nbsp;Main" matches
// "main" and "&bogus Side &more" matches "side". Text that matches no option still returns true,
// with an empty value.
TEST(HTMLScannerTest, ReadsTextareasAndSelects) {
    const std::string page =
        "<textarea name=\"description\" rows=\"5\">  first line  </textarea>"
        "<select name=\"severity\"><option value=\"10\">minor</option>"
        "<option value=\"3\" selected=\"selected\">major</option></select>"
        "<select name=\"project_id\"><option value=\"1\">Other</option>"
        "<option value=\"2\">&nbsp;Main</option><option value=\"4\">&bogus Side &more</option></select>"
        "<select name=\"empty\"><option value=\"9\">nine</option></select>";
    std::string value;
    ASSERT_TRUE(GetHTMLTextareaValue(page, "description", value));
    EXPECT_EQ(value, "first line");
    ASSERT_TRUE(GetHTMLSelectValue(page, "severity", value));
    EXPECT_EQ(value, "3");
    ASSERT_TRUE(GetHTMLSelectValue(page, "empty", value));
    EXPECT_EQ(value, "");
    ASSERT_TRUE(GetHTMLSelectValueByText(page, "project_id", "main", value));
    EXPECT_EQ(value, "2");
    ASSERT_TRUE(GetHTMLSelectValueByText(page, "project_id", "side", value));
    EXPECT_EQ(value, "4");
    ASSERT_TRUE(GetHTMLSelectValueByText(page, "project_id", "Absent", value));
    EXPECT_EQ(value, "");
    EXPECT_FALSE(GetHTMLSelectValue(page, "nothing", value));
    EXPECT_FALSE(GetHTMLTextareaValue(page, "nothing", value));
}

// The third argument counts occurrences of the marker from 1. The token runs up to the next quote
// or "&". Asking past the last occurrence gives an empty string.
TEST(HTMLScannerTest, ExtractsTheTokenAfterAMarker) {
    const std::string page = "<a href=\"bug_update_page.php?bug_id=42\">x</a> bug_update_page.php?bug_id=43&x";
    EXPECT_EQ(ExtractTokenAfter("bug_id=", page, 1), "42");
    EXPECT_EQ(ExtractTokenAfter("bug_id=", page, 2), "43");
    EXPECT_EQ(ExtractTokenAfter("bug_id=", page, 3), "");
}

// Decoding is a single pass, so "&amp;lt;" becomes "&lt;" and not "<". Decimal references decode
// with leading zeros, as "&#00065;" shows, but "&#0;" and "&#256;" stay as written. So do hex,
// empty and unknown references and any reference without its semicolon.
TEST(HTMLScannerTest, DecodesEachReferenceOnce) {
    const struct {
        const char* text;
        const char* decoded;
    } cases[] = {
        {"&#65;&amp;", "A&"},
        {"&amp;lt;", "&lt;"},
        {"&lt;b&gt; &quot;x&quot;&nbsp;&eacute;", "<b> \"x\" \xE9"},
        {"&#x41; &#; &unknown; & alone", "&#x41; &#; &unknown; & alone"},
        {"&#00065; &#256; &#0; &#6A;", "A &#256; &#0; &#6A;"},
        {"&amp &lt;&amp;gt;", "&amp <&gt;"},
        {"&& ;&&amp;", "&& ;&&"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        DecodeHTMLEntities(text);
        EXPECT_EQ(text, c.decoded) << c.text;
    }
    // Each CR, LF and tab becomes one blank, so "a\r\nb\tc" keeps its length of 6.
    std::string body = "a\r\nb\tc";
    BlankControlChars(body);
    EXPECT_EQ(body, "a  b c");
}

// A boundary is 27 dashes followed by 12 upper-case hex digits, 39 characters in all, and two
// calls give different boundaries.
TEST(FormBodyTest, MultipartBoundaryHasItsFixedShape) {
    const std::string boundary = CreateMultipartBoundary();
    ASSERT_EQ(boundary.size(), 39u);
    EXPECT_EQ(boundary.substr(0, 27), std::string(27, '-'));
    EXPECT_EQ(boundary.find_first_not_of("0123456789ABCDEF", 27), std::string::npos) << boundary;
    EXPECT_NE(CreateMultipartBoundary(), boundary);
}

// Each field is split at its first "=", so "b=x=y" has the value "x=y". Every part ends with CRLF,
// and the body closes with the "--B--" line. The URL-encoded body encodes names and values but not
// the "=" and "&" between them.
TEST(FormBodyTest, FieldsAloneGiveTheirPartsAndTheClosingLine) {
    EXPECT_EQ(BuildMultipartBody({}, {"a=1", "b=x=y"}, "B"),
              "--B\r\nContent-Disposition: form-data; name=\"a\";\r\n\r\n1\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"b\";\r\n\r\nx=y\r\n"
              "--B--\r\n");
    EXPECT_EQ(BuildUrlEncodedBody({"user name=a b", "p=&="}), "user%20name=a%20b&p=%26%3D");
}

// A quote, CR or LF in a field name is percent-encoded, so the name stays inside its quoted
// parameter and cannot open a new header line.
TEST(FormBodyTest, QuotesInNamesCannotEndTheirHeader) {
    EXPECT_EQ(BuildMultipartBody({}, {"a\"; filename\"\r\n=1"}, "B"),
              "--B\r\nContent-Disposition: form-data; name=\"a%22; filename%22%0D%0A\";\r\n\r\n1\r\n--B--\r\n");
}

// A file part carries the raw bytes under the file's base name, including NUL, CRLF and text that
// looks like the boundary. A missing file still gets a part, with an empty filename and no
// content. BuildUploadBody puts the fields first and leaves out missing files entirely. It names
// each part el_upload_file_ plus the file's index in the list and takes the filename from the
// second list, so the existing second file becomes _1 named report.zip.
TEST(FormBodyTest, FilePartsCarryTheWholeFile) {
    const testing::TestFolder folder(L"formbody");
    // The explicit length of 11 keeps everything after the embedded NUL, where the C-string
    // constructor would stop.
    const std::string bytes = std::string("PK\x03\x04\0\r\n--B\xFF", 11);
    testing::WriteWholeFile(folder.path() + L"\\BugReport.zip", bytes);
    const std::string path = folder.Cp936(L"BugReport.zip");
    EXPECT_EQ(BuildMultipartBody({"file=" + path, "data=" + path + ".missing"}, {}, "B"),
              "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"BugReport.zip\";\r\n"
              "Content-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"data\"; filename=\"\";\r\n"
              "Content-Type: application/octet-stream\r\n\r\n\r\n"
              "--B--\r\n");
    EXPECT_EQ(BuildUploadBody({path + ".missing", path}, {"gone.txt", "report.zip"}, {"k=v"}, "B"),
              "--B\r\nContent-Disposition: form-data; name=\"k\";\r\n\r\nv\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"el_upload_file_1\"; filename=\"report.zip\";\r\n"
              "Content-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n--B--\r\n");
}

// A connection that never connects: the form routines act on its fields and
// its last response only.
class FormConnection : public THTTPConnectionBase {
public:
    // Built from a base address and an empty proxy, and never connected.
    FormConnection() : THTTPConnectionBase("http://tracker.test/bugs/", "") {}
    void UpdateProgress(uint8_t, int32_t) override {}
};

// The Add*Field routines read the named control from LastResponse.Body and append "name=value" to
// Fields. An absent input adds nothing, and so does an input with an empty value. A select with no
// selected option adds "name=" with an empty value. AddSummaryField writes "[v<version> - 1]:
// <class> (<id>)", and AddSearchField writes "<class> (<id>)".
TEST(FormOnConnectionTest, CopiesTheFieldsOfTheLastPage) {
    FormConnection connection;
    SetRequestPage(connection, "bug_report.php", THTTPMethod::PostMultipart);
    // RequestURL joins the path of the base address, with its slashes, to the page.
    EXPECT_EQ(connection.RequestURL, "/bugs/bug_report.php");
    connection.LastResponse.Body =
        "<input type=\"hidden\" name=\"m_id\" value=\"0\"/><input name=\"empty\" value=\"\">"
        "<select name=\"severity\"><option value=\"50\" selected>minor</option></select>"
        "<select name=\"priority\"><option value=\"30\">normal</option></select>"
        "<textarea name=\"description\">kept text</textarea>";
    AddInputField(connection, "m_id");
    AddInputField(connection, "empty");
    AddInputField(connection, "absent");
    AddSelectField(connection, "severity");
    AddSelectField(connection, "priority");
    AddSelectFieldByText(connection, "priority", "normal");
    AddTextareaField(connection, "description");
    AddSummaryField(connection, "summary", "1.0", "EAccessViolation", "A1B2");
    AddSearchField(connection, "search", "A1B2", "EAccessViolation");
    const std::vector<std::string> expected = {
        "m_id=0", "severity=50", "priority=", "priority=30", "description=kept text",
        "summary=[v1.0 - 1]: EAccessViolation (A1B2)", "search=EAccessViolation (A1B2)"};
    EXPECT_EQ(connection.Fields, expected);
}

// IncrementSummaryCount adds one to the count in the summary read from the last page. At 9999 it
// adds nothing and returns false, and a title without a numeric count is copied unchanged.
TEST(FormOnConnectionTest, RaisesTheSummaryCountUpToItsLimit) {
    const struct {
        const char* title;
        bool added;
        const char* field;
    } cases[] = {
        {"[v1.0 - 1]: EAccessViolation (A1B2)", true, "summary=[v1.0 - 2]: EAccessViolation (A1B2)"},
        {"[v2 - 9998]: E (1)", true, "summary=[v2 - 9999]: E (1)"},
        {"[v2 - 9999]: E (1)", false, ""},
        {"no count here", true, "summary=no count here"},
        {"[v1 - x]: E", true, "summary=[v1 - x]: E"},
    };
    for (const auto& c : cases) {
        FormConnection connection;
        connection.LastResponse.Body = std::string("<input name=\"summary\" value=\"") + c.title + "\">";
        EXPECT_EQ(IncrementSummaryCount(connection, "summary"), c.added) << c.title;
        EXPECT_EQ(connection.Fields, c.added ? std::vector<std::string>{c.field} : std::vector<std::string>{})
            << c.title;
    }
}

// The page, the text that must be present and the text that must be absent are all compared
// without regard to case, and an empty argument is not checked. So "logout" counts as present in a
// body that contains "Logout", and the call fails.
TEST(FormOnConnectionTest, ResponseMatchesChecksPageAndBody) {
    FormConnection connection;
    connection.LastResponse.Page = "my_view_page.php";
    connection.LastResponse.Body = "<OPTION value=1>Main</option> Logout";
    EXPECT_TRUE(ResponseMatches(connection, "My_View_Page.php", ">main</option>", ""));
    EXPECT_TRUE(ResponseMatches(connection, "", "", "login"));
    EXPECT_FALSE(ResponseMatches(connection, "login.php", "", ""));
    EXPECT_FALSE(ResponseMatches(connection, "", "", "logout"));
    EXPECT_FALSE(ResponseMatches(connection, "", "absent", ""));
}

}  // namespace
}  // namespace crashreport
