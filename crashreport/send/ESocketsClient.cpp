/*
 * A WinSock TCP or UDP client whose every wait is bounded by elapsed-time checks and select(), and
 * which keeps a capped text log of the conversation. Connect resolves and connects without
 * blocking, then starts the log; SendString cuts a text into pieces for SendBuffer, and the
 * receive calls all go through Receive, which reads until a reply is whole, goes silent, closes,
 * grows too long or runs out of time. Failures go through TransferError or SocketError, which
 * disconnect (keeping the log where it matters) and throw with the log appended.
 */
#include "crashreport/send/ESocketsClient.h"

#include "crashreport/send/ESocketsUnit.h"
#include "framework/CodePage.h"
#include "framework/Win32Error.h"

#include <algorithm>
#include <cstdio>

namespace crashreport {
namespace {

// Without a completeness test, a reply is taken to be over once this long passes with nothing new
// after something has arrived.
constexpr uint32_t kBurstSilenceMs = 1000;

// Measures time since construction with GetTickCount; the unsigned subtraction stays correct
// across one wrap of the tick counter.
class ElapsedTime {
public:
    ElapsedTime() : start_(GetTickCount()) {}
    uint32_t Milliseconds() const { return GetTickCount() - start_; }
    // Time still left of `limit`, never below zero: with limit 5000 and 1200 ms gone it gives
    // 3800; at 5000 or later it gives 0.
    uint32_t Left(uint32_t limit) const { return Milliseconds() >= limit ? 0 : limit - Milliseconds(); }

private:
    DWORD start_;
};

}  // namespace

// System error text arrives as UTF-8 and is converted so it can be joined with the code page 936
// log.
std::string SocketErrorText(int code) {
    return framework::Utf8ToCp936(framework::SystemErrorText(static_cast<DWORD>(code)));
}

TRavelinClientSocket::TRavelinClientSocket(std::string host, uint32_t timeout, bool stream, uint16_t port)
    : Host(std::move(host)), Port(port), Timeout(timeout), type_(stream ? SOCK_STREAM : SOCK_DGRAM) {
    // The family is set here as well as in Connect and Disconnect, so address_ always names an
    // IPv4 address.
    address_.sin_family = AF_INET;
}

TRavelinClientSocket::~TRavelinClientSocket() {
    if (Connected()) {
        closesocket(socket_);  // nobody to tell about a failure at this point
    }
}

// The socket log is appended only when the message does not already contain it, so a caller that
// passes SocketLog itself as the message does not get it twice.
void TRavelinClientSocket::SocketError(const std::string& message) {
    std::string text = message;
    if (text.find(SocketLog) == std::string::npos) {
        text += "\r\nSocket log:\r\n" + SocketLog;
    }
    if (OnSocketError) OnSocketError(*this, -1, text);
    throw ERavelinSocketError(framework::Cp936ToUtf8(text));
}

void TRavelinClientSocket::AppendToLog(std::string_view text) {
    static constexpr char kCut[] = "<the socket log is cut here>\r\n";
    if (SocketLog.size() >= kMaxSocketLog) return;
    // A text is taken whole only if room for the cut note remains after it; otherwise the note is
    // added in its place and nothing of the text is kept.
    if (SocketLog.size() + text.size() <= kMaxSocketLog - (sizeof(kCut) - 1)) {
        SocketLog += text;
    } else {
        SocketLog += kCut;
    }
}

void TRavelinClientSocket::Connect() {
    if (Connected()) return;
    StartWinSock();
    // TCP for stream sockets, UDP for datagram sockets, matching type_ chosen in the constructor.
    SOCKET created = socket(AF_INET, type_, type_ == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
    if (created == INVALID_SOCKET) {
        SocketError("Invalid socket: \"" + SocketErrorText(WSAGetLastError()) + "\".");
    }
    socket_ = created;

    address_.sin_family = AF_INET;
    address_.sin_port = htons(Port);
    // A dotted address is used as it is; anything else, or an empty Host, falls through to a name
    // lookup.
    address_.sin_addr.s_addr = inet_addr(Host.c_str());
    if (address_.sin_addr.s_addr == INADDR_NONE || Host.empty()) {
        const hostent* entry = gethostbyname(Host.c_str());
        if (!entry || entry->h_addrtype != AF_INET || !entry->h_addr_list[0]) {
            // The error is read before Disconnect, whose closesocket call could replace the
            // thread's last WinSock error.
            const int code = WSAGetLastError();
            Disconnect();
            SocketError("Connection error: \"Cannot resolve the host " + Host + ": " + SocketErrorText(code) + "\"");
        }
        memcpy(&address_.sin_addr, entry->h_addr_list[0], sizeof(address_.sin_addr));
    }

    // Connect without blocking so that an unreachable peer costs at most
    // Timeout; then back to blocking mode for the transfers.
    u_long nonBlocking = 1;
    ioctlsocket(socket_, FIONBIO, &nonBlocking);
    int code = 0;
    // A non-blocking connect normally fails with WSAEWOULDBLOCK and completes in the background;
    // select then waits for writable (connected) or failed.
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&address_), sizeof(address_)) != 0) {
        code = WSAGetLastError();
        if (code == WSAEWOULDBLOCK) {
            fd_set writable, failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(socket_, &writable);
            FD_SET(socket_, &failed);
            // Timeout split into seconds and microseconds: 2500 ms gives {2, 500000}.
            timeval limit{static_cast<long>(Timeout / 1000), static_cast<long>(Timeout % 1000) * 1000};
            const int ready = select(0, nullptr, &writable, &failed, &limit);
            if (ready == 0) {
                code = WSAETIMEDOUT;
            } else if (ready < 0) {
                code = WSAGetLastError();
            } else if (FD_ISSET(socket_, &failed)) {
                int error = 0;
                int length = sizeof(error);
                getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
                // The failed set reports a refused or unreachable connect; SO_ERROR holds the
                // reason, and when it reads 0 the connect is still reported as refused.
                code = error ? error : WSAECONNREFUSED;
            } else {
                code = 0;
            }
        }
    }
    if (code != 0) {
        Disconnect();
        SocketError("Connection error: \"" + SocketErrorText(code) + "\"");
    }
    u_long blocking = 0;
    ioctlsocket(socket_, FIONBIO, &blocking);

    const auto* octets = reinterpret_cast<const unsigned char*>(&address_.sin_addr);
    char line[64];
    snprintf(line, sizeof(line), "Connected to %d.%d.%d.%d port %d\r\n", octets[0], octets[1], octets[2], octets[3],
             Port);
    // Assignment, not append: each connection's log starts with this line and nothing from an
    // earlier connection.
    SocketLog = line;
}

void TRavelinClientSocket::Disconnect() {
    if (socket_ != INVALID_SOCKET) {
        const SOCKET closing = socket_;
        // The handle is cleared before closing, so even when the close fails and SocketError
        // throws, the object is already disconnected and the destructor will not close it again.
        socket_ = INVALID_SOCKET;
        if (closesocket(closing) != 0) {
            const int code = WSAGetLastError();
            SocketLog.clear();
            SocketError("Cannot close the socket: \"" + SocketErrorText(code) + "\"");
        }
    }
    address_ = {};
    address_.sin_family = AF_INET;
    SocketLog.clear();
}

void TRavelinClientSocket::DisconnectKeepingLog() {
    const std::string log = SocketLog;
    Disconnect();
    SocketLog = log;
}

void TRavelinClientSocket::TransferError(const char* call) {
    const int code = WSAGetLastError();
    // WSAEWOULDBLOCK leaves the socket connected and the caller retries; any other code
    // disconnects, and only a nonzero code is reported.
    if (code == WSAEWOULDBLOCK) return;
    DisconnectKeepingLog();
    const std::string text = "Error into \"" + std::string(call) + "\": \"" + SocketErrorText(code) + "\"";
    if (code != 0) SocketError(text);
}

size_t TRavelinClientSocket::SendBuffer(const void* buffer, size_t count) {
    if (!Connected()) return 0;
    const char* bytes = static_cast<const char*>(buffer);
    size_t sent = 0;
    while (sent < count) {
        // send takes an int length, so a huge buffer goes out in pieces of at most INT_MAX bytes;
        // a partial send resumes at `sent`.
        const int piece = static_cast<int>(std::min<size_t>(count - sent, 0x7FFFFFFF));
        const int result = send(socket_, bytes + sent, piece, 0);
        if (result == SOCKET_ERROR) {
            TransferError("send");
            // A failure that TransferError did not throw for still disconnected the socket, so the
            // loop ends with fewer than `count` bytes sent.
            if (!Connected()) break;
            continue;
        }
        sent += static_cast<size_t>(result);
    }
    return sent;
}

size_t TRavelinClientSocket::SendString(std::string_view text) {
    const ElapsedTime elapsed;
    // Timeout plus the time the text takes at MinimumSendRate, rate 0 counted as 1: 1 MiB at 16384
    // B/s adds 64000 ms, so Timeout 30000 allows 94000 ms.
    const uint64_t allowance = Timeout + static_cast<uint64_t>(text.size()) * 1000 / std::max(MinimumSendRate, 1u);
    const uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(allowance, UINT32_MAX));
    size_t sent = 0;
    // The Connected() test ends the loop when SendBuffer disconnected without throwing; the return
    // value is then short of text.size().
    for (size_t position = 0; position < text.size() && Connected(); position += kSocketSendPiece) {
        const uint32_t left = elapsed.Left(limit);
        if (left == 0) {
            DisconnectKeepingLog();
            SocketError("Error into \"send\": \"" + SocketErrorText(WSAETIMEDOUT) + "\"");
        }
        // Each piece may wait for the peer at most what is left of the whole.
        // Were the option refused, the whole would still end at the next
        // piece after its time.
        const DWORD pieceLimit = std::min(Timeout, left);
        // On Windows SO_SNDTIMEO is a DWORD in milliseconds.
        setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&pieceLimit), sizeof(pieceLimit));
        const size_t piece = std::min(kSocketSendPiece, text.size() - position);
        sent += SendBuffer(text.data() + position, piece);
        // Progress is the end of the piece just sent: 150000 bytes report 65536, 131072 and
        // 150000.
        if (OnSendProgress) OnSendProgress(*this, position + piece, text.size());
    }
    return sent;
}

size_t TRavelinClientSocket::BytesWaiting() {
    if (!Connected()) return 0;
    u_long waiting = 0;
    // FIONREAD gives the byte count without reading; a failure there is handled as a receive
    // error.
    if (ioctlsocket(socket_, FIONREAD, &waiting) != 0) {
        TransferError("recv");
        return 0;
    }
    return waiting;
}

size_t TRavelinClientSocket::ReceiveBuffer(void* buffer, size_t count) {
    if (!Connected() || count == 0) return 0;
    const int result = recv(socket_, static_cast<char*>(buffer), static_cast<int>(std::min<size_t>(count, 0x7FFFFFFF)), 0);
    if (result == SOCKET_ERROR) {
        TransferError("recv");
        return 0;
    }
    return static_cast<size_t>(result);
}

bool TRavelinClientSocket::WaitReadable(uint32_t milliseconds) {
    if (!Connected()) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval limit{static_cast<long>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000};
    return select(0, &readable, nullptr, nullptr, &limit) > 0;
}

// Every return path appends to the log what this call received beyond what it logged, so each
// reply keeps at most kMaxLoggedReply bytes in the log.
TRavelinClientSocket::ReceiveEnd TRavelinClientSocket::Receive(std::string& received, const ReplyComplete& complete) {
    const ElapsedTime elapsed;
    size_t logged = 0;
    ReceiveEnd end = ReceiveEnd::Deadline;
    for (;;) {
        if (received.size() >= kMaxReplySize) {
            end = ReceiveEnd::TooLong;
            break;
        }
        const uint32_t left = elapsed.Left(Timeout);
        if (left == 0) break;
        // The 1000 ms burst wait applies only without a completeness test, after something
        // arrived, and while more than 1000 ms remain; otherwise the wait runs to the deadline.
        // With Timeout 5000 and data at 300 ms followed by silence, the call ends as Silence at
        // about 1300 ms.
        const bool burstEnds = !complete && !received.empty() && kBurstSilenceMs < left;
        if (!WaitReadable(burstEnds ? kBurstSilenceMs : left)) {
            end = burstEnds ? ReceiveEnd::Silence : ReceiveEnd::Deadline;
            break;
        }
        // Readable with nothing waiting: the peer closed the connection.
        const size_t waiting = BytesWaiting();
        // The read is capped so received never passes kMaxReplySize; reaching it ends the next
        // loop pass as TooLong.
        std::string piece(std::min(waiting, kMaxReplySize - received.size()), '\0');
        piece.resize(ReceiveBuffer(piece.data(), piece.size()));
        if (piece.empty()) {
            end = ReceiveEnd::Closed;
            break;
        }
        received += piece;
        // With 10000 bytes received, 4096 are logged and the note says 5904 more bytes.
        const size_t keep = std::min(piece.size(), kMaxLoggedReply - logged);
        AppendToLog(std::string_view(piece).substr(0, keep));
        logged += keep;
        if (complete && complete(received)) {
            end = ReceiveEnd::Whole;
            break;
        }
    }
    if (received.size() > logged) {
        AppendToLog("\r\n<" + std::to_string(received.size() - logged) + " more bytes received>\r\n");
    }
    return end;
}

std::string TRavelinClientSocket::ReceiveAvailable() {
    std::string received;
    // Nothing waiting means an empty result at once; otherwise the call reads in bursts until a
    // silence.
    if (BytesWaiting() > 0) Receive(received, {});
    return received;
}

std::string TRavelinClientSocket::ReceiveWithTimeout(const ReplyComplete& complete) {
    std::string received;
    Receive(received, complete);
    return received;
}

std::string TRavelinClientSocket::ReceiveText(const ReplyComplete& complete) {
    std::string text;
    const ReceiveEnd end = Receive(text, complete);
    // Silence after some text counts as a reply; a deadline fails even with text in hand, since
    // with `complete` it means the reply never became whole.
    if (end == ReceiveEnd::Whole || (end == ReceiveEnd::Silence && !text.empty())) return text;
    if (end == ReceiveEnd::TooLong) {
        SocketError("The reply is longer than " + std::to_string(kMaxReplySize) + " bytes.");
    }
    if (end == ReceiveEnd::Closed) SocketError("Connection closed by the server.");
    SocketError("Socket timeout.");
}

std::optional<std::string> TRavelinClientSocket::ReceiveDatagram(uint32_t milliseconds) {
    if (!WaitReadable(milliseconds)) return std::nullopt;
    std::string datagram(kMaxDatagram, '\0');
    // The buffer is sized for the largest datagram and shrunk to what recv returned; a receive
    // error that TransferError does not throw for gives an empty string, not nullopt.
    datagram.resize(ReceiveBuffer(datagram.data(), datagram.size()));
    return datagram;
}

}  // namespace crashreport
