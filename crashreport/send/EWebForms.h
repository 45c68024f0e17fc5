#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Forms as the bug-tracker submitters fill them: the form under
// construction on a connection (name=value fields and fieldname=filepath
// file parts), the bodies that carry it, and the copying of a fetched
// page's hidden and pre-filled fields.
namespace crashreport {

class THTTPConnectionBase;
enum class THTTPMethod : uint8_t;

// "---------------------------" and three groups of 4 upper-case hex digits.
std::string CreateMultipartBoundary();
// The fields joined by "&", names and values URL-encoded.
std::string BuildUrlEncodedBody(const std::vector<std::string>& fields);
// A tracker form: every field part, then every file part (the whole file,
// or an empty part when the file is missing), then the closing line.
std::string BuildMultipartBody(const std::vector<std::string>& files, const std::vector<std::string>& fields,
                               const std::string& boundary);
// A report upload: every field part, then file i of `filePaths` as
// "el_upload_file_<i>" named `fileNames[i]` (missing files skipped, their
// numbers not reused), then the closing line.
std::string BuildUploadBody(const std::vector<std::string>& filePaths, const std::vector<std::string>& fileNames,
                            const std::vector<std::string>& fields, const std::string& boundary);

// The name of a "name=value" entry and its value (which may hold "=").
std::string FieldName(const std::string& entry);
std::string FieldValue(const std::string& entry);

// RequestURL := BasePath + page; the form emptied.
void SetRequestPage(THTTPConnectionBase& connection, const std::string& page, THTTPMethod method);
void AddFormField(THTTPConnectionBase& connection, const std::string& name, const std::string& value);
// Copy a field of the last page when it is there (see EHTMLScanner.h).
void AddInputField(THTTPConnectionBase& connection, const std::string& name);
void AddTextareaField(THTTPConnectionBase& connection, const std::string& name);
void AddSelectField(THTTPConnectionBase& connection, const std::string& name);
void AddSelectFieldByText(THTTPConnectionBase& connection, const std::string& name, const std::string& text);
// name = "[v<version> - 1]: <text> (<id>)", the title of a new entry.
void AddSummaryField(THTTPConnectionBase& connection, const std::string& name, const std::string& version,
                     const std::string& text, const std::string& id);
// name = "<text> (<id>)", what finds the entry again.
void AddSearchField(THTTPConnectionBase& connection, const std::string& name, const std::string& id,
                    const std::string& text);
// Copies input `name` of the last page with the count after " - " (up to
// "]") raised by one. False, adding nothing, when the count is 9999 or more.
bool IncrementSummaryCount(THTTPConnectionBase& connection, const std::string& name);
// The last response is `page` (when given), its body holds `mustContain` and
// not `mustNotContain` (each when given); case-insensitive.
bool ResponseMatches(const THTTPConnectionBase& connection, const std::string& page, const std::string& mustContain,
                     const std::string& mustNotContain);

}  // namespace crashreport
