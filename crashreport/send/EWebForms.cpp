/*
 * Builds the request bodies and form fields that tracker submissions and report uploads send. A
 * form lives on a connection as Fields entries "name=value" and Files entries
 * "fieldname=filepath". SetRequestPage starts a new form, and the Add functions fill it, some
 * copying values scraped from the connection's LastResponse. FormRequest later encodes the form
 * with BuildUrlEncodedBody or BuildMultipartBody. Multipart bodies are framed by a boundary from
 * CreateMultipartBoundary, and ResponseMatches checks the page that came back.
 */
#include "crashreport/send/EWebForms.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/send/EHTMLScanner.h"
#include "crashreport/send/EWebConnection.h"
#include "crashreport/send/ESecureRandom.h"
#include "crashreport/send/ESendFiles.h"
#include "crashreport/send/EWebURL.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace crashreport {
namespace {

// Quotes in a multipart name or file name are escaped as browsers do, so a
// name cannot end its own header.
std::string EscapeQuoted(const std::string& text) {
    // Example: the name a"b becomes a%22b; CR and LF are escaped the same way.
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '"': escaped += "%22"; break;
        case '\r': escaped += "%0D"; break;
        case '\n': escaped += "%0A"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

std::string FieldPart(const std::string& boundary, const std::string& name, const std::string& value) {
    // Part layout: boundary line, Content-Disposition header, blank line, then the raw value and
    // CRLF; the value itself is not escaped.
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + EscapeQuoted(name) + "\";\r\n\r\n" +
           value + "\r\n";
}

std::string FilePart(const std::string& boundary, const std::string& name, const std::string& fileName,
                     const std::string& content) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + EscapeQuoted(name) +
           "\"; filename=\"" + EscapeQuoted(fileName) + "\";\r\nContent-Type: application/octet-stream\r\n\r\n" +
           content + "\r\n";
}

// An empty `what` would match at the start of any non-empty text, so ResponseMatches passes only
// non-empty ones.
bool ContainsNoCase(const std::string& text, const std::string& what) {
    const auto found = std::search(text.begin(), text.end(), what.begin(), what.end(),
                                   [](char a, char b) { return tolower(static_cast<unsigned char>(a)) ==
                                                               tolower(static_cast<unsigned char>(b)); });
    return found != text.end();
}

}  // namespace

std::string CreateMultipartBoundary() {
    // Drawn from the system's generator: a boundary that could be foreseen
    // could be written into a report file to end its part and forge others.
    const auto group = [] { return static_cast<unsigned>(SecureRandom32() % 65535); };
    char digits[16];
    snprintf(digits, sizeof(digits), "%04X%04X%04X", group(), group(), group());
    return std::string(27, '-') + digits;
}

// An entry without "=" is all name.
std::string FieldName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::string FieldValue(const std::string& entry) {
    const size_t equals = entry.find('=');
    // Only the first "=" splits: "a=b=c" gives the value "b=c"; with no "=" the value is empty.
    return equals == std::string::npos ? std::string() : entry.substr(equals + 1);
}

std::string BuildUrlEncodedBody(const std::vector<std::string>& fields) {
    std::string body;
    for (const std::string& field : fields) {
        if (!body.empty()) body += '&';
        body += URLEncode(FieldName(field)) + "=" + URLEncode(FieldValue(field));
    }
    return body;
}

std::string BuildMultipartBody(const std::vector<std::string>& files, const std::vector<std::string>& fields,
                               const std::string& boundary) {
    std::string body;
    for (const std::string& field : fields) body += FieldPart(boundary, FieldName(field), FieldValue(field));
    for (const std::string& file : files) {
        // An unreadable file still gets a part, with an empty file name and content, so its field
        // stays in the form.
        const std::string path = FieldValue(file);
        std::string content;
        if (ReadSendFile(path, content)) {
            body += FilePart(boundary, FieldName(file), ExtractFileName(path), content);
        } else {
            body += FilePart(boundary, FieldName(file), "", "");
        }
    }
    return body + "--" + boundary + "--\r\n";
}

std::string BuildUploadBody(const std::vector<std::string>& filePaths, const std::vector<std::string>& fileNames,
                            const std::vector<std::string>& fields, const std::string& boundary) {
    std::string body;
    for (const std::string& field : fields) body += FieldPart(boundary, FieldName(field), FieldValue(field));
    // Entries beyond the shorter list's length are ignored.
    const size_t count = std::min(filePaths.size(), fileNames.size());
    for (size_t i = 0; i < count; ++i) {
        std::string content;
        // An unreadable file is skipped but i still advances: if file 1 is missing, the parts are
        // el_upload_file_0 and el_upload_file_2.
        if (!ReadSendFile(filePaths[i], content)) continue;
        body += FilePart(boundary, "el_upload_file_" + std::to_string(i), fileNames[i], content);
    }
    return body + "--" + boundary + "--\r\n";
}

void SetRequestPage(THTTPConnectionBase& connection, const std::string& page, THTTPMethod method) {
    // Fields must be added after this call. LastResponse is left untouched, so a page can be
    // fetched, its form started, and its fields then copied.
    connection.RequestURL = connection.BasePath + page;
    connection.Method = method;
    connection.Fields.clear();
    connection.Files.clear();
}

void AddFormField(THTTPConnectionBase& connection, const std::string& name, const std::string& value) {
    connection.Fields.push_back(name + "=" + value);
}

void AddInputField(THTTPConnectionBase& connection, const std::string& name) {
    std::string value;
    // Nothing is added when the scanner does not find the field.
    if (GetHTMLInputValue(connection.LastResponse.Body, name, value)) AddFormField(connection, name, value);
}

void AddTextareaField(THTTPConnectionBase& connection, const std::string& name) {
    std::string value;
    if (GetHTMLTextareaValue(connection.LastResponse.Body, name, value)) AddFormField(connection, name, value);
}

void AddSelectField(THTTPConnectionBase& connection, const std::string& name) {
    std::string value;
    if (GetHTMLSelectValue(connection.LastResponse.Body, name, value)) AddFormField(connection, name, value);
}

void AddSelectFieldByText(THTTPConnectionBase& connection, const std::string& name, const std::string& text) {
    std::string value;
    if (GetHTMLSelectValueByText(connection.LastResponse.Body, name, text, value)) {
        AddFormField(connection, name, value);
    }
}

void AddSummaryField(THTTPConnectionBase& connection, const std::string& name, const std::string& version,
                     const std::string& text, const std::string& id) {
    // With version "2.1", text "Access violation" and id "7F3A", the value is "[v2.1 - 1]: Access
    // violation (7F3A)"; the count starts at 1, for IncrementSummaryCount to raise.
    AddFormField(connection, name, "[v" + version + " - 1]: " + text + " (" + id + ")");
}

void AddSearchField(THTTPConnectionBase& connection, const std::string& name, const std::string& id,
                    const std::string& text) {
    AddFormField(connection, name, text + " (" + id + ")");
}

bool IncrementSummaryCount(THTTPConnectionBase& connection, const std::string& name) {
    std::string value;
    GetHTMLInputValue(connection.LastResponse.Body, name, value);
    // With "[v2.1 - 3]: Access violation (7F3A)", start points past " - ", end at "]", countText
    // is "3", and the value becomes "[v2.1 - 4]: Access violation (7F3A)". A value with no " - "
    // or with a non-numeric count is copied unchanged.
    const size_t dash = value.find(" - ");
    if (dash != std::string::npos) {
        const size_t start = dash + 3;
        const size_t end = std::min(value.find(']', start), value.size());
        const std::string countText = value.substr(start, end - start);
        // At most nine digits keeps stol within a 32-bit long.
        const bool numeric = !countText.empty() && countText.size() <= 9 &&
                             std::all_of(countText.begin(), countText.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (numeric) {
            const long count = std::stol(countText);
            if (count >= 9999) return false;
            value.replace(start, end - start, std::to_string(count + 1));
        }
    }
    AddFormField(connection, name, value);
    return true;
}

bool ResponseMatches(const THTTPConnectionBase& connection, const std::string& page, const std::string& mustContain,
                     const std::string& mustNotContain) {
    const THTTPResponse& response = connection.LastResponse;
    // The page is compared without regard to case, and the check is skipped when page is empty.
    if (!page.empty() && _stricmp(response.Page.c_str(), page.c_str()) != 0) return false;
    if (!mustContain.empty() && !ContainsNoCase(response.Body, mustContain)) return false;
    if (!mustNotContain.empty() && ContainsNoCase(response.Body, mustNotContain)) return false;
    return true;
}

}  // namespace crashreport
