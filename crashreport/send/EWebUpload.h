#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Uploads of the report files by HTTP/HTTPS multipart POST or by FTP, each
// in a WinINet session of its own, through the request's proxy when it
// names one.
//
// Result codes: 0 success; -1 WinINet missing; otherwise the failed call's
// error code (an answer without a status line is
// ERROR_HTTP_INVALID_SERVER_RESPONSE, or ERROR_INTERNET_TIMEOUT when none
// came in time) or the HTTP status of an answer that is not 2xx. ErrorText
// then says what failed, in code page 936 like every text here.
namespace crashreport {

enum TUploadState : uint8_t { usStarting = 0, usConnected = 1, usWritten = 2 };
using TUploadProgress = std::function<void(uint8_t state, int64_t total, int64_t done)>;

struct TUploadProxy {
    std::string Address;  // "host:port"; '' = direct
    std::string User;
    std::string Password;
};

struct TUploadRequest {
    std::string Host;
    // HTTP: the path posted to; FTP: the remote folder ('' = the account's
    // own).
    std::string Path;
    std::string UserName;
    std::string Password;
    uint16_t Port = 0;    // 0: the scheme's own
    bool Secure = false;  // HTTPS (HTTP uploads only)
    std::vector<std::string> FilePaths;
    std::vector<std::string> FileNames;  // the name each file travels under
    std::vector<std::string> Fields;     // name=value (HTTP uploads only)
    TUploadProxy Proxy;
    TUploadProgress Progress;  // may be empty
    uint32_t Timeout = 30000;  // of each wait, in milliseconds
};

// Posts the files (field "el_upload_file_<i>", file name `FileNames[i]`) and
// the fields to the path. A redirect is not followed; any 2xx is success.
int UploadFilesHTTP(const TUploadRequest& request, std::string& errorText);

// Stores each existing file of `FilePaths` as the folder + "/" + the bare
// name of `FileNames[i]`, in binary, passive mode.
int UploadFilesFTP(const TUploadRequest& request, std::string& errorText);

}  // namespace crashreport
