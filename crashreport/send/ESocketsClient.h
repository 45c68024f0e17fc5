#pragma once

#include "crashreport/send/ESocketError.h"

#include <winsock2.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The crash reporter's own WinSock client: a blocking TCP or UDP socket with
// bounded waits and a running text log of the conversation, which the
// e-mail sender shows when a step fails.
//
// Every wait is bounded: connecting and each reply give up after `Timeout`
// milliseconds, and a whole send after `Timeout` plus the time its size takes
// at `MinimumSendRate`. What a reply may hold is capped (kMaxReplySize), and
// so is the log. A failure disconnects and raises ERavelinSocketError whose
// text ends with the socket log.
namespace crashreport {

// The pieces a text is sent in: each is one send() and one progress event.
// Large enough that a report archive of megabytes is not thousands of
// system calls, small enough for a moving progress bar.
inline constexpr size_t kSocketSendPiece = 64 * 1024;
// SMTP's replies are a few lines; more than this is no reply.
inline constexpr size_t kMaxReplySize = 64 * 1024;
// The log keeps this much of each reply, and this much in all.
inline constexpr size_t kMaxLoggedReply = 4096;
inline constexpr size_t kMaxSocketLog = 64 * 1024;
// Bytes per second below which a peer is taken to have stopped reading.
inline constexpr uint32_t kMinimumSendRate = 16 * 1024;
// No UDP datagram is larger.
inline constexpr size_t kMaxDatagram = 65536;

class TRavelinClientSocket {
public:
    // Tells when a reply received so far is whole.
    using ReplyComplete = std::function<bool(const std::string& received)>;

    // stream: TCP; otherwise UDP. Not connected yet.
    TRavelinClientSocket(std::string host, uint32_t timeout, bool stream, uint16_t port);
    TRavelinClientSocket(const TRavelinClientSocket&) = delete;
    TRavelinClientSocket& operator=(const TRavelinClientSocket&) = delete;
    virtual ~TRavelinClientSocket();

    // No effect when connected. Resolves Host (an unresolvable name is a
    // failure), connects within Timeout and starts SocketLog with
    // "Connected to a.b.c.d port p\r\n".
    virtual void Connect();
    // Closes the socket; SocketLog is emptied.
    virtual void Disconnect();

    bool Connected() const { return socket_ != INVALID_SOCKET; }

    // Sends all `count` bytes (the rest again after a partial send); returns
    // the count, 0 when not connected.
    size_t SendBuffer(const void* buffer, size_t count);
    // Sends in pieces of at most kSocketSendPiece bytes, raising
    // OnSendProgress after each; returns the bytes sent. The whole send may
    // take Timeout plus its size at MinimumSendRate; a peer slower than that
    // is a failure.
    size_t SendString(std::string_view text);

    // Bytes waiting to be read, without reading them.
    size_t BytesWaiting();
    // Reads what is waiting (at most `count` bytes); 0 when nothing is.
    size_t ReceiveBuffer(void* buffer, size_t count);

    // Everything that arrives in bursts: reads what waits, then waits up to
    // 1000 ms for more; ends after such a silence, or at once when nothing
    // waited at the start. What it reads is appended to SocketLog. Like every
    // receive, it ends at the latest after Timeout or kMaxReplySize bytes.
    std::string ReceiveAvailable();
    // Waits up to Timeout for a reply. Without `complete` the reply ends with
    // a silence of 1000 ms (ReceiveAvailable); with it, as soon as
    // `complete` accepts what has arrived.
    std::string ReceiveWithTimeout(const ReplyComplete& complete = {});
    // ReceiveWithTimeout, as a failure unless a reply came: "Socket
    // timeout." when nothing (or, with `complete`, no whole reply) came in
    // time, "Connection closed by the server." when it closed first, and
    // "The reply is longer than 65536 bytes." past kMaxReplySize.
    std::string ReceiveText(const ReplyComplete& complete = {});
    // One datagram, waiting at most `milliseconds`; none when nothing came.
    std::optional<std::string> ReceiveDatagram(uint32_t milliseconds);

    std::string Host;
    uint16_t Port;
    uint32_t Timeout;  // milliseconds
    uint32_t MinimumSendRate = kMinimumSendRate;  // bytes per second
    std::string SocketLog;

    std::function<void(TRavelinClientSocket& socket, int code, const std::string& message)> OnSocketError;
    std::function<void(TRavelinClientSocket& socket, size_t position, size_t total)> OnSendProgress;

protected:
    // Formats the failure (with the socket log appended unless the message
    // already holds it), tells OnSocketError and throws ERavelinSocketError.
    [[noreturn]] void SocketError(const std::string& message);
    // Appends to SocketLog up to kMaxSocketLog bytes in all; the first text
    // that does not fit is replaced by a note that the log was cut.
    void AppendToLog(std::string_view text);
    // Disconnects, keeping the log: the failure text still shows the
    // conversation.
    void DisconnectKeepingLog();

private:
    enum class ReceiveEnd { Whole, Silence, Deadline, Closed, TooLong };
    // Reads into `received` until `complete` accepts it (without `complete`:
    // a silence of 1000 ms once something came), Timeout has passed, the
    // peer closed, or kMaxReplySize bytes came. The log keeps the first
    // kMaxLoggedReply bytes.
    ReceiveEnd Receive(std::string& received, const ReplyComplete& complete);
    // Waits until the socket can be read, at most `milliseconds`.
    bool WaitReadable(uint32_t milliseconds);
    // A send or receive error: disconnects and reports unless it is
    // WSAEWOULDBLOCK or 0.
    void TransferError(const char* call);

    sockaddr_in address_{};
    int type_;
    SOCKET socket_ = INVALID_SOCKET;
};

// The text of a WinSock error code, in code page 936.
std::string SocketErrorText(int code);

}  // namespace crashreport
