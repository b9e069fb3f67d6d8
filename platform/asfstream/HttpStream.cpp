/*
 * Wraps one TCP socket whose network events are selected into an event, next to a manual-reset
 * cancel event. Each blocking step (connecting, receiving, sending, waiting on another handle) is
 * therefore a loop of non-blocking calls and waits that a deadline or Cancel can end. Connect or
 * Attach opens or adopts the socket; Receive, SendAll and ReadHead then move bytes, and ReadHead
 * keeps an HTTP head within kMaxHead. Free helpers build a GET request, read a status code and
 * recognise a GET, and the constant strings are the answers a streaming server sends.
 */
#include "platform/asfstream/HttpStream.h"

#include <ws2tcpip.h>
#include <algorithm>
#include <cstdlib>

const HRESULT CHttpConnection::kTimedOut = HRESULT_FROM_WIN32(WAIT_TIMEOUT);
const HRESULT CHttpConnection::kBadAnswer = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
const HRESULT CHttpConnection::kNoSuchHost = HRESULT_FROM_WIN32(WSAHOST_NOT_FOUND);

// No Content-Length here, so the stream's body ends only when the connection closes; the refusals
// below declare an empty body.
const char kHttpStreamFollows[] = "HTTP/1.0 200 OK\r\n"
                                  "Content-Type: application/octet-stream\r\n"
                                  "Cache-Control: no-cache\r\n"
                                  "Pragma: no-cache\r\n"
                                  "Connection: close\r\n\r\n";
const char kHttpBusy[] = "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char kHttpForbidden[] = "HTTP/1.0 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
const char kHttpBadRequest[] = "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// INFINITE marks a deadline that never passes, and Left then answers INFINITE.
CDeadline::CDeadline(DWORD ms) : m_end(GetTickCount64() + ms), m_never(ms == INFINITE) {}

DWORD CDeadline::Left() const
{
    if (m_never)
        return INFINITE;
    const ULONGLONG now = GetTickCount64();
    // Clamped below INFINITE so that a finite deadline never turns into an endless wait; a 5000 ms
    // deadline asked 1200 ms later leaves 3800.
    return now >= m_end ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(m_end - now, INFINITE - 1));
}

CHttpConnection::CHttpConnection()
{
    m_network = WSACreateEvent();
    if (m_network == WSA_INVALID_EVENT)
        m_network = nullptr;
    // Manual reset: once Cancel sets it, every later wait and Cancelled sees it until Reset.
    m_cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

CHttpConnection::~CHttpConnection()
{
    Close();
    if (m_network)
        WSACloseEvent(m_network);
    if (m_cancel)
        CloseHandle(m_cancel);
}

void CHttpConnection::Close()
{
    if (m_socket != INVALID_SOCKET) {
        closesocket(m_socket);
        m_socket = INVALID_SOCKET;
    }
}

void CHttpConnection::Cancel() { SetEvent(m_cancel); }

void CHttpConnection::Reset() { ResetEvent(m_cancel); }

bool CHttpConnection::PeerGone() const
{
    if (m_socket == INVALID_SOCKET)
        return true;
    // The socket is non-blocking (event selection): a live peer with nothing
    // to say answers "would block"; a closed one, 0 or a reset.
    char byte;
    const int got = recv(m_socket, &byte, 1, MSG_PEEK);
    if (got > 0)
        return false;
    return got == 0 || WSAGetLastError() != WSAEWOULDBLOCK;
}

HRESULT CHttpConnection::WaitUnlessPeerGoes(HANDLE other)
{
    for (;;) {
        const HANDLE handles[] = {m_cancel, other, m_network};
        // Cancel is listed first: when several handles are signalled, the wait answers the lowest
        // index, so a cancel wins over the other handle.
        switch (WaitForMultipleObjects(3, handles, FALSE, INFINITE)) {
        case WAIT_OBJECT_0:
            return E_ABORT;
        case WAIT_OBJECT_0 + 1:
            return S_OK;
        case WAIT_OBJECT_0 + 2: {
            WSANETWORKEVENTS seen = {};
            if (WSAEnumNetworkEvents(m_socket, m_network, &seen) != 0)
                return HRESULT_FROM_WIN32(WSAGetLastError());
            // Read to "would block", so that the next byte or the close is
            // signalled again; a peer that only sends costs a read each time.
            char bytes[512];
            int n;
            while ((n = recv(m_socket, bytes, sizeof bytes, 0)) > 0) {
            }
            // A return of 0 is the peer's close, and any error but would-block is a broken
            // connection; both answer S_FALSE, meaning the peer is gone.
            if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
                return S_FALSE;
            break;
        }
        default:
            return HRESULT_FROM_WIN32(GetLastError());
        }
    }
}

// A zero timeout polls the cancel event without blocking.
bool CHttpConnection::Cancelled() const { return WaitForSingleObject(m_cancel, 0) == WAIT_OBJECT_0; }

HRESULT CHttpConnection::Select(SOCKET s)
{
    // Event selection also makes the socket non-blocking: every wait is ours.
    if (WSAEventSelect(s, m_network, FD_READ | FD_WRITE | FD_CLOSE | FD_CONNECT) != 0)
        return HRESULT_FROM_WIN32(WSAGetLastError());
    return S_OK;
}

HRESULT CHttpConnection::Attach(SOCKET s)
{
    // Any socket held before is closed first; s is then owned and later closed by Close or the
    // destructor.
    Close();
    if (!Valid())
        return E_OUTOFMEMORY;
    // Reset so that a network event left over from the previous socket does not wake the first
    // wait on this one.
    WSAResetEvent(m_network);
    m_socket = s;
    return Select(s);
}

HRESULT CHttpConnection::Wait(const CDeadline &deadline, WSANETWORKEVENTS *events)
{
    const HANDLE handles[] = {m_cancel, m_network};
    switch (WaitForMultipleObjects(2, handles, FALSE, deadline.Left())) {
    case WAIT_OBJECT_0:
        return E_ABORT;
    case WAIT_OBJECT_0 + 1: {
        WSANETWORKEVENTS seen = {};
        // WSAEnumNetworkEvents also resets the event, so each signal is reported once.
        if (WSAEnumNetworkEvents(m_socket, m_network, &seen) != 0)
            return HRESULT_FROM_WIN32(WSAGetLastError());
        if (events)
            *events = seen;
        return S_OK;
    }
    case WAIT_TIMEOUT:
        return kTimedOut;
    default:
        return HRESULT_FROM_WIN32(GetLastError());
    }
}

// Tries each resolved address in turn until one connects. The answer is S_OK once connected, else
// the last attempt's error, which stays connection refused when no socket could be made.
HRESULT CHttpConnection::Connect(const std::string &host, const std::string &port, const CDeadline &deadline)
{
    Close();
    if (!Valid())
        return E_OUTOFMEMORY;
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // A name the resolver cannot turn into an address says so: a server
    // that refused the connection is another fault, with another mend.
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found) {
        if (found)
            freeaddrinfo(found);
        return kNoSuchHost;
    }
    HRESULT hr = HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED);
    for (addrinfo *a = found; a && !Connected(); a = a->ai_next) {
        SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET)
            continue;
        WSAResetEvent(m_network);
        m_socket = s;
        hr = Select(s);
        if (SUCCEEDED(hr) && connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
            // Would-block means the connection is under way; the loop then waits for FD_CONNECT,
            // and any other event that arrives first only leads to another wait.
            hr = WSAGetLastError() == WSAEWOULDBLOCK ? S_FALSE : HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED);
            while (hr == S_FALSE) {
                WSANETWORKEVENTS events = {};
                hr = Wait(deadline, &events);
                if (SUCCEEDED(hr) && (events.lNetworkEvents & FD_CONNECT))
                    hr = events.iErrorCode[FD_CONNECT_BIT] ? HRESULT_FROM_WIN32(ERROR_CONNECTION_REFUSED)
                                                           : S_OK;
                else if (SUCCEEDED(hr))
                    hr = S_FALSE;
            }
        }
        if (FAILED(hr))
            Close();
        // One deadline covers all addresses, so a timeout or a cancel ends the search instead of
        // trying the next address.
        if (hr == kTimedOut || hr == E_ABORT)
            break;
    }
    freeaddrinfo(found);
    return Connected() ? S_OK : hr;
}

HRESULT CHttpConnection::Receive(void *buffer, int size, const CDeadline &deadline, int *received)
{
    *received = 0;
    for (;;) {
        if (Cancelled())
            return E_ABORT;
        // recv is tried before any wait because data may already be there and FD_READ is signalled
        // again only after a recv; 0 bytes means the peer closed, answered as S_FALSE.
        const int n = recv(m_socket, static_cast<char *>(buffer), size, 0);
        if (n > 0) {
            *received = n;
            return S_OK;
        }
        if (n == 0)
            return S_FALSE;
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK)
            return HRESULT_FROM_WIN32(error);
        const HRESULT hr = Wait(deadline, nullptr);
        if (FAILED(hr))
            return hr;
    }
}

HRESULT CHttpConnection::SendAll(const void *data, size_t length, const CDeadline &deadline)
{
    const char *p = static_cast<const char *>(data);
    while (length) {
        if (Cancelled())
            return E_ABORT;
        // At most 64 KB a call so the length fits an int; a partial send moves p on and goes round
        // again.
        const int n = send(m_socket, p, static_cast<int>(std::min<size_t>(length, 1 << 16)), 0);
        if (n > 0) {
            p += n;
            length -= static_cast<size_t>(n);
            continue;
        }
        const int error = WSAGetLastError();
        if (n == 0 || error != WSAEWOULDBLOCK)
            return HRESULT_FROM_WIN32(n == 0 ? ERROR_CONNECTION_ABORTED : error);
        // FD_WRITE is signalled again once the peer has taken enough.
        const HRESULT hr = Wait(deadline, nullptr);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CHttpConnection::ReadHead(const CDeadline &deadline, std::string *head, std::vector<BYTE> *rest)
{
    head->clear();
    char buffer[4096];
    for (;;) {
        // At most kMaxHead bytes, the blank line included, however the
        // receives cut the head: never more than one byte past the limit is
        // taken, so one check sees every head that is too long, at its edge.
        const size_t end = head->find("\r\n\r\n");
        const size_t length = end == std::string::npos ? head->size() : end + 4;
        if (length > kMaxHead)
            return kBadAnswer;
        if (end != std::string::npos) {
            // Bytes received past the blank line are the start of the body and go to rest; head
            // keeps the blank line.
            rest->assign(head->begin() + static_cast<std::ptrdiff_t>(end + 4), head->end());
            head->resize(end + 4);
            return S_OK;
        }
        int n = 0;
        const size_t room = kMaxHead + 1 - head->size();
        const HRESULT hr = Receive(buffer, static_cast<int>(std::min<size_t>(sizeof buffer, room)), deadline, &n);
        if (hr == S_FALSE)
            return kBadAnswer;  // closed before the head ended
        if (FAILED(hr))
            return hr;
        head->append(buffer, static_cast<size_t>(n));
    }
}

void CHttpConnection::ShutdownSend()
{
    // Half-closes the socket: the peer sees the end of what this side sends, while receives still
    // work.
    if (m_socket != INVALID_SOCKET)
        shutdown(m_socket, SD_SEND);
}

int HttpStatus(const std::string &head)
{
    if (head.compare(0, 5, "HTTP/") != 0)
        return 0;
    const size_t space = head.find(' ');
    // Three characters must follow the first space. For "HTTP/1.0 200 OK" the space is at 8, and
    // the digits at 9 to 11 give 200; "HTTP/1.0 20" answers 0.
    if (space == std::string::npos || space + 4 > head.size())
        return 0;
    int status = 0;
    for (size_t i = space + 1; i < space + 4; ++i) {
        if (head[i] < '0' || head[i] > '9')
            return 0;
        status = status * 10 + (head[i] - '0');
    }
    return status;
}

// Case-sensitive; only the start of the head is looked at.
bool HttpIsGet(const std::string &head) { return head.compare(0, 4, "GET ") == 0; }

std::string HttpGetRequest(const std::string &host, const std::string &path)
{
    // The path goes in as given; Connection: close asks the server to end its answer by closing.
    return "GET " + path + " HTTP/1.0\r\nHost: " + host +
           "\r\nAccept: */*\r\nUser-Agent: JovMediaPlayer\r\nConnection: close\r\n\r\n";
}
