#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Uploads of the report files by HTTP/HTTPS multipart POST or by FTP, each
// in a WinINet session of its own, through the upload proxy when one is set.
//
// Result codes: 0 success; -1 WinINet missing; otherwise the failed call's
// error code (an answer without a status line is
// ERROR_HTTP_INVALID_SERVER_RESPONSE, or ERROR_INTERNET_TIMEOUT when none
// came in time) or the HTTP status of an answer that is not 2xx. ErrorText
// then says what failed, in code page 936 like every text here.
namespace crashreport {

enum TUploadState : uint8_t { usStarting = 0, usConnected = 1, usWritten = 2 };
using TUploadProgress = std::function<void(uint8_t state, int64_t total, int64_t done)>;

// `host:port` of the proxy ('' = direct), and its credentials.
void SetUploadProxy(const std::string& host, const std::string& port);
void SetUploadProxyAuth(const std::string& user, const std::string& password);

// Posts the files (field "el_upload_file_<i>", file name `fileNames[i]`) and
// `fields` to `path`. A redirect is not followed; any 2xx is success.
int UploadFilesHTTP(const std::string& host, const std::string& path, const std::string& userName,
                    const std::string& password, uint16_t port, bool secure,
                    const std::vector<std::string>& filePaths, const std::vector<std::string>& fileNames,
                    const std::vector<std::string>& fields, const TUploadProgress& progress, std::string& errorText,
                    uint32_t timeout = 30000);

// Stores each existing file of `filePaths` as `directory`/bare name of
// `fileNames[i]`, in binary, passive mode.
int UploadFilesFTP(const std::string& host, const std::string& directory, const std::string& userName,
                   const std::string& password, uint16_t port, const std::vector<std::string>& filePaths,
                   const std::vector<std::string>& fileNames, const TUploadProgress& progress,
                   std::string& errorText, uint32_t timeout = 30000);

}  // namespace crashreport
