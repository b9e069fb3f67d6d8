// HTTP as the broadcast server and its receivers speak it: one GET, one
// response head, then the ASF stream. Every step has a deadline for the whole
// step, not for each receive (a peer that sends a byte now and then cannot
// stretch it), and every wait can be cut short from another thread, so a
// server or client that stalls costs a bounded time and a close ends at once.
#pragma once
#include <winsock2.h>
#include <string>
#include <vector>

// A point in time a step must end by (or never).
class CDeadline {
public:
    explicit CDeadline(DWORD ms);
    static CDeadline Never() { return CDeadline(INFINITE); }
    // Milliseconds left: INFINITE for never, 0 once passed.
    DWORD Left() const;

private:
    ULONGLONG m_end = 0;
    bool m_never = false;
};

// A stream socket whose receives and sends wait on events, each until a
// deadline. Cancel (any thread) ends a wait in progress and every later one
// with E_ABORT until Reset.
class CHttpConnection {
public:
    CHttpConnection();
    ~CHttpConnection();
    CHttpConnection(const CHttpConnection &) = delete;
    CHttpConnection &operator=(const CHttpConnection &) = delete;

    // False when the events could not be made.
    bool Valid() const { return m_network && m_cancel; }
    // Takes a connected socket (it is closed with this object).
    HRESULT Attach(SOCKET s);
    // Resolves and connects; kTimedOut when the deadline passes first,
    // kNoSuchHost when the name cannot be resolved.
    HRESULT Connect(const std::string &host, const std::string &port, const CDeadline &deadline);
    void Cancel();
    void Reset();  // before a new connection: a cancel is forgotten
    // S_OK with *received > 0; S_FALSE when the peer closed; an error for a
    // broken connection, kTimedOut or E_ABORT.
    HRESULT Receive(void *buffer, int size, const CDeadline &deadline, int *received);
    HRESULT SendAll(const void *data, size_t length, const CDeadline &deadline);
    // Reads a request or response head up to its blank line (at most kMaxHead
    // bytes, else kBadAnswer); what came after it goes to *rest.
    HRESULT ReadHead(const CDeadline &deadline, std::string *head, std::vector<BYTE> *rest);
    void ShutdownSend();
    // True when the peer has closed or broken the connection, asked without
    // waiting and without taking any byte it sent.
    bool PeerGone() const;
    // Waits, while this side has nothing to send, until `other` is set (S_OK),
    // the peer closes or breaks the connection (S_FALSE) or Cancel (E_ABORT).
    // Bytes the peer sends meanwhile are read and dropped.
    HRESULT WaitUnlessPeerGoes(HANDLE other);
    void Close();
    bool Connected() const { return m_socket != INVALID_SOCKET; }

    static constexpr size_t kMaxHead = 16384;
    static const HRESULT kTimedOut;   // the step's deadline passed
    static const HRESULT kBadAnswer;  // the peer's bytes are no HTTP this side takes
    static const HRESULT kNoSuchHost; // the name could not be resolved

private:
    HRESULT Select(SOCKET s);
    HRESULT Wait(const CDeadline &deadline, WSANETWORKEVENTS *events);
    bool Cancelled() const;

    SOCKET m_socket = INVALID_SOCKET;
    HANDLE m_network = nullptr;  // the socket's events
    HANDLE m_cancel = nullptr;   // manual reset
};

// The status code of a response head; 0 when it is none.
int HttpStatus(const std::string &head);
// True when a request head asks GET.
bool HttpIsGet(const std::string &head);
// The request the receiver sends.
std::string HttpGetRequest(const std::string &host, const std::string &path);

// The server's answers.
extern const char kHttpStreamFollows[];  // 200, then the ASF stream until closed
extern const char kHttpBusy[];           // 503
extern const char kHttpForbidden[];      // 403
extern const char kHttpBadRequest[];     // 400
