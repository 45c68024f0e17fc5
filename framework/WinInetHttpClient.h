#pragma once

#include "framework/HttpClient.h"
#include "framework/WinInetAnswerRead.h"
#include "framework/WinInetApi.h"
#include "framework/WinInetRequestBuild.h"
#include "framework/WinInetSession.h"

#include <string>
#include <vector>

namespace framework {

// The HTTP client on WinINet: it bypasses WinINet's cache, so every request
// reaches the server, and goes through the proxy its session names (the
// user's own settings by default). One session serves every request, so
// cookies, when the client keeps them, last from one request to the next;
// one connection is kept per server reached.
class WinInetHttpClient : public HttpClient {
public:
    // On the system's WinINet; throws Win32Error when it is missing.
    WinInetHttpClient();
    WinInetHttpClient(const WinInetApi& api, WinInetSessionSettings settings);

    HttpResponse Head(const std::string& url) override;
    HttpResponse Get(const std::string& url, HttpBodySink& sink) override;
    HttpResponse Send(const HttpRequest& request) override;
    HttpResponse Send(const HttpRequest& request, HttpBodySink& sink) override;
    void Disconnect() override;

    // Connects to the server of `url` ahead of the requests to it, WinINet
    // holding `credentials` for the connection: it answers the server's
    // challenges with them. Throws Win32Error.
    void Connect(const std::string& url, const HttpCredentials& credentials);
    // Closes the connections and the session; false when WinINet refused to
    // close one. The client takes no more requests.
    bool Close();

private:
    // A request sent and its answer's head read.
    struct Exchange {
        InternetHandle request;
        HttpResponse response;
        std::string subject;  // the URL in UTF-8, for error messages
        std::string host;     // in UTF-8
    };
    struct Connection {
        std::wstring host;
        INTERNET_PORT port = 0;
        InternetHandle handle;
    };

    // How one call of the client sends and reads.
    struct Call {
        // Send writes the request's body after its head, even an empty one;
        // Head and Get send theirs without one, in one call.
        bool writesBody = false;
        // Takes the bodies of the answers that redirected, when the rule
        // keeps them.
        HttpBodySink* chainSink = nullptr;
        // The bodies' bytes read so far, against MaxAnswerBytes.
        int64_t bodyBytes = 0;
    };

    // Sends the request, following redirects under Redirects, and reads the
    // final answer's head.
    Exchange SendFollowing(const HttpRequest& request, Call& call);
    // Connects (reusing the connection to the same server), sends one
    // request to `target` and reads its answer's head, whatever its status.
    // `toHome`: the target is the site of the first request, which alone
    // gets the request's credentials.
    Exchange SendOnce(const HttpRequest& request, const HttpTarget& target, bool toHome, const Call& call);
    HINTERNET ConnectTo(const HttpTarget& target, const HttpCredentials& credentials, const std::string& subject);
    // Reads the body of `exchange` into `sink`.
    void ReadBody(Exchange& exchange, HttpBodySink& sink, Call& call);

    const WinInetApi& api_;
    InternetHandle session_;
    WinInetSessionSettings settings_;
    std::vector<Connection> connections_;
    // Where the answers' heads are read, kept from one request to the next.
    std::wstring headBuffer_ = std::wstring(2048, L'\0');
    AnswerBodyReader bodyReader_;
};

}  // namespace framework
