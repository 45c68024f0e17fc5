// web_isapi_host <extension>: a web server that hosts an ISAPI extension,
// our stand-in for IIS (which cannot run here). It loads the extension,
// asks for its version, serves HTTP on a free loopback port (printed as
// "port <n>" on the first line of its standard output), each connection on
// a thread of its own, one request a connection, and ends the extension
// (TerminateExtension) when asked for "/quit". Exit code 0 after "/quit",
// 2 when the extension or the network cannot be used.
//
// Each request is one call of HttpExtensionProc with a control block of its
// own: the method, the path and the query string of the request line, no
// body. WriteClient sends the bytes to the client as they are;
// ServerSupportFunction sends the status line and the headers
// (HSE_REQ_SEND_RESPONSE_HEADER, with "Connection: close"), once a request:
// a second time it refuses, as the headers are gone already. After the
// call the connection is closed; a request that wrote nothing gets
// "500 Server Error". No asynchronous I/O, no request bodies.
#include <winsock2.h>
#include <windows.h>
#include <httpext.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ExtensionVersion = BOOL WINAPI(HSE_VERSION_INFO*);
using ExtensionProc = DWORD WINAPI(EXTENSION_CONTROL_BLOCK*);
using ExtensionEnd = BOOL WINAPI(DWORD);

constexpr size_t kMaxRequestBytes = 16 * 1024;
constexpr DWORD kRequestsEndMs = 60000;

ExtensionProc* extensionProc = nullptr;
SOCKET listener = INVALID_SOCKET;
std::atomic<bool> quitting{false};

// One connection and its request.
struct Connection {
    SOCKET socket = INVALID_SOCKET;
    std::string method, path, query;
    bool headersSent = false;
    bool anythingSent = false;
};

bool SendAll(Connection& connection, const char* bytes, size_t count) {
    connection.anythingSent = true;
    while (count > 0) {
        const int sent = send(connection.socket, bytes, static_cast<int>(count), 0);
        if (sent <= 0) {
            SetLastError(static_cast<DWORD>(WSAGetLastError()));
            return false;
        }
        bytes += sent;
        count -= static_cast<size_t>(sent);
    }
    return true;
}

BOOL WINAPI WriteClient(HCONN handle, LPVOID buffer, LPDWORD bytes, DWORD) {
    Connection& connection = *static_cast<Connection*>(handle);
    return SendAll(connection, static_cast<const char*>(buffer), *bytes);
}

BOOL WINAPI ReadClient(HCONN, LPVOID, LPDWORD bytes) {
    *bytes = 0;
    return TRUE;
}

BOOL WINAPI GetServerVariable(HCONN handle, LPSTR name, LPVOID buffer, LPDWORD size) {
    const Connection& connection = *static_cast<Connection*>(handle);
    const std::string wanted = name ? name : "";
    std::string value;
    if (wanted == "REQUEST_METHOD") {
        value = connection.method;
    } else if (wanted == "QUERY_STRING") {
        value = connection.query;
    } else if (wanted == "PATH_INFO") {
        value = connection.path;
    } else {
        SetLastError(ERROR_INVALID_INDEX);
        return FALSE;
    }
    if (*size < value.size() + 1) {
        *size = static_cast<DWORD>(value.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    *size = static_cast<DWORD>(value.size() + 1);
    return TRUE;
}

BOOL WINAPI ServerSupportFunction(HCONN handle, DWORD request, LPVOID buffer, LPDWORD, LPDWORD dataType) {
    Connection& connection = *static_cast<Connection*>(handle);
    if (request == HSE_REQ_DONE_WITH_SESSION) return TRUE;
    if (request != HSE_REQ_SEND_RESPONSE_HEADER || connection.headersSent) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    connection.headersSent = true;
    const char* status = buffer ? static_cast<const char*>(buffer) : "200 OK";
    const char* headers = dataType ? reinterpret_cast<const char*>(dataType) : "\r\n";
    const std::string head = std::string("HTTP/1.1 ") + status + "\r\nConnection: close\r\n" + headers;
    return SendAll(connection, head.data(), head.size());
}

// The request line's parts; false for a request that is not whole.
bool ReadRequest(Connection& connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const int received = recv(connection.socket, buffer, sizeof buffer, 0);
        if (received <= 0 || request.size() > kMaxRequestBytes) return false;
        request.append(buffer, static_cast<size_t>(received));
    }
    const size_t methodEnd = request.find(' ');
    const size_t targetEnd = request.find(' ', methodEnd + 1);
    if (methodEnd == std::string::npos || targetEnd == std::string::npos) return false;
    connection.method = request.substr(0, methodEnd);
    const std::string target = request.substr(methodEnd + 1, targetEnd - methodEnd - 1);
    const size_t question = target.find('?');
    connection.path = target.substr(0, question);
    connection.query = question == std::string::npos ? "" : target.substr(question + 1);
    return true;
}

// "/quit" ends the server: no more connections are taken.
void Quit(Connection& connection) {
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    SendAll(connection, answer, sizeof answer - 1);
    quitting = true;
    closesocket(listener);
}

void ServeRequest(Connection& connection) {
    EXTENSION_CONTROL_BLOCK block{};
    block.cbSize = sizeof block;
    block.dwVersion = MAKELONG(HSE_VERSION_MINOR, HSE_VERSION_MAJOR);
    block.ConnID = &connection;
    block.dwHttpStatusCode = 200;
    block.lpszMethod = connection.method.data();
    block.lpszQueryString = connection.query.data();
    block.lpszPathInfo = connection.path.data();
    block.lpszPathTranslated = connection.path.data();
    block.lpszContentType = const_cast<char*>("");
    block.GetServerVariable = GetServerVariable;
    block.WriteClient = WriteClient;
    block.ReadClient = ReadClient;
    block.ServerSupportFunction = ServerSupportFunction;
    if (extensionProc(&block) == HSE_STATUS_ERROR && !connection.anythingSent) {
        const char failed[] = "HTTP/1.1 500 Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SendAll(connection, failed, sizeof failed - 1);
    }
}

DWORD WINAPI Serve(void* parameter) {
    Connection& connection = *static_cast<Connection*>(parameter);
    if (ReadRequest(connection)) {
        if (connection.path == "/quit") {
            Quit(connection);
        } else {
            ServeRequest(connection);
        }
    }
    shutdown(connection.socket, SD_SEND);
    closesocket(connection.socket);
    delete &connection;
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    HMODULE extension = LoadLibraryW(argv[1]);
    const auto version = reinterpret_cast<ExtensionVersion*>(
        reinterpret_cast<void*>(GetProcAddress(extension, "GetExtensionVersion")));
    extensionProc = reinterpret_cast<ExtensionProc*>(
        reinterpret_cast<void*>(GetProcAddress(extension, "HttpExtensionProc")));
    const auto end = reinterpret_cast<ExtensionEnd*>(
        reinterpret_cast<void*>(GetProcAddress(extension, "TerminateExtension")));
    HSE_VERSION_INFO info{};
    if (!version || !extensionProc || !version(&info)) return 2;

    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 2;
    listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 2;
    }
    std::printf("port %u\n", ntohs(address.sin_port));
    std::fflush(stdout);

    std::vector<HANDLE> threads;
    for (;;) {
        const SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) {
            if (quitting) break;
            return 2;
        }
        auto* connection = new Connection;
        connection->socket = client;
        HANDLE thread = CreateThread(nullptr, 0, Serve, connection, 0, nullptr);
        if (thread) threads.push_back(thread);
    }
    for (HANDLE thread : threads) {
        WaitForSingleObject(thread, kRequestsEndMs);
        CloseHandle(thread);
    }
    if (end) end(HSE_TERM_MUST_UNLOAD);
    WSACleanup();
    return 0;
}
