#include "platform/netsink/JovWMNetworkSink.h"

#include <ws2tcpip.h>
#include <algorithm>
#include <new>
#include "platform/asfstream/AsfPacketReader.h"
#include "platform/asfstream/HttpStream.h"
#include "platform/wmwriter/JovNSSBuffer.h"

namespace {

class Lock {
public:
    explicit Lock(CRITICAL_SECTION *cs) : m_cs(cs) { EnterCriticalSection(cs); }
    ~Lock() { LeaveCriticalSection(m_cs); }

private:
    CRITICAL_SECTION *m_cs;
};

// How long a client may take to send its whole request, and how long one
// packet (or the header) may take to go out to it before it is dropped.
constexpr DWORD kRequestTimeoutMs = 5000;
constexpr DWORD kSendTimeoutMs = 5000;

// A loopback datagram socket sent to itself: other threads wake the
// listening thread's poll by sending it a byte.
SOCKET MakeWakeSocket()
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return s;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long nonBlocking = 1;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

}  // namespace

// A connection whose whole request has not come yet. It has no thread and no
// event of its own: the listening thread reads every one as its bytes come.
struct CJovWMNetworkSink::Waiting {
    SOCKET socket = INVALID_SOCKET;
    DWORD address = 0;                      // the peer's, in network order
    CDeadline deadline{kRequestTimeoutMs};  // by when its whole request must have come
    std::string request;                    // what came of it so far
};

struct CJovWMNetworkSink::Client {
    CJovWMNetworkSink *sink = nullptr;
    CHttpConnection connection;  // dropping cancels its waits
    HANDLE thread = nullptr;
    HANDLE wake = nullptr;                // auto-reset: something queued or asked
    std::deque<std::vector<BYTE>> queue;  // packets not yet sent
    size_t queued = 0;                    // bytes given to it and not yet sent (queued or being sent)
    bool ready = false;                   // the header went out; packets are queued from now on
    bool started = false;                 // a packet starting a key frame was queued
    bool ending = false;                  // writing ended: send what is queued, then close
    bool dropped = false;                 // close now
    bool reaping = false;                 // a thread is waiting for its thread to end
    volatile LONG finished = 0;
};

CJovWMNetworkSink *CJovWMNetworkSink::Create()
{
    CJovWMNetworkSink *s = new (std::nothrow) CJovWMNetworkSink();
    if (s && (!s->m_winsock || !s->m_stop || !s->m_dropWaiting)) {
        s->Release();
        return nullptr;
    }
    return s;
}

CJovWMNetworkSink::CJovWMNetworkSink()
{
    InitializeCriticalSection(&m_csSink);
    WSADATA data;
    m_winsock = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    m_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_dropWaiting = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

CJovWMNetworkSink::~CJovWMNetworkSink()
{
    Close();
    if (m_stop)
        CloseHandle(m_stop);
    if (m_dropWaiting)
        CloseHandle(m_dropWaiting);
    if (m_winsock)
        WSACleanup();
    DeleteCriticalSection(&m_csSink);
}

STDMETHODIMP CJovWMNetworkSink::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWMWriterSink || riid == IID_IWMWriterNetworkSink)
        *ppv = static_cast<IWMWriterNetworkSink *>(this);
    else if (riid == IID_IWMAddressAccess || riid == IID_IWMAddressAccess2)
        *ppv = static_cast<IWMAddressAccess2 *>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CJovWMNetworkSink::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CJovWMNetworkSink::Release()
{
    const LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0)
        delete this;
    return n;
}

// IWMWriterSink

STDMETHODIMP CJovWMNetworkSink::OnHeader(INSSBuffer *pHeader)
{
    if (!pHeader)
        return E_POINTER;
    BYTE *data = nullptr;
    DWORD length = 0;
    HRESULT hr = pHeader->GetBufferAndLength(&data, &length);
    if (FAILED(hr))
        return hr;
    Lock lock(&m_csSink);
    m_header.assign(data, data + length);
    m_writing = true;
    for (auto &c : m_clients)
        SetEvent(c->wake);
    return S_OK;
}

STDMETHODIMP CJovWMNetworkSink::IsRealTime(BOOL *pfRealTime)
{
    if (!pfRealTime)
        return E_POINTER;
    *pfRealTime = TRUE;
    return S_OK;
}

STDMETHODIMP CJovWMNetworkSink::AllocateDataUnit(DWORD cbDataUnit, INSSBuffer **ppDataUnit)
{
    return CJovNSSBuffer::CreateSized(cbDataUnit, ppDataUnit);
}

STDMETHODIMP CJovWMNetworkSink::OnDataUnit(INSSBuffer *pDataUnit)
{
    if (!pDataUnit)
        return E_POINTER;
    BYTE *data = nullptr;
    DWORD length = 0;
    HRESULT hr = pDataUnit->GetBufferAndLength(&data, &length);
    if (FAILED(hr))
        return hr;
    Lock lock(&m_csSink);
    bool keyChecked = false, key = false;
    for (auto &c : m_clients) {
        if (!c->ready || c->ending || c->dropped || c->finished)
            continue;
        if (!c->started) {
            // A client that joins mid-stream starts where a picture starts.
            if (!keyChecked) {
                key = CAsfPacketReader::HoldsKeyObjectStart(data, length);
                keyChecked = true;
            }
            if (!key)
                continue;
            c->started = true;
        }
        if (c->queued + length > kMaxQueuedBytes) {
            c->dropped = true;  // too far behind to be live any more
            c->connection.Cancel();
            SetEvent(c->wake);
            continue;
        }
        std::vector<BYTE> packet;
        if (!m_spare.empty()) {
            packet.swap(m_spare.back());
            m_spare.pop_back();
        }
        try {
            packet.assign(data, data + length);
            c->queue.push_back(std::move(packet));
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        c->queued += length;
        SetEvent(c->wake);
    }
    return S_OK;
}

STDMETHODIMP CJovWMNetworkSink::OnEndWriting()
{
    Lock lock(&m_csSink);
    m_writing = false;
    for (auto &c : m_clients) {
        c->ending = true;
        SetEvent(c->wake);
    }
    return S_OK;
}

// IWMWriterNetworkSink

STDMETHODIMP CJovWMNetworkSink::SetMaximumClients(DWORD dwMaxClients)
{
    Lock lock(&m_csSink);
    m_maxClients = dwMaxClients;
    return S_OK;
}

STDMETHODIMP CJovWMNetworkSink::GetMaximumClients(DWORD *pdwMaxClients)
{
    if (!pdwMaxClients)
        return E_POINTER;
    Lock lock(&m_csSink);
    *pdwMaxClients = m_maxClients;
    return S_OK;
}

STDMETHODIMP CJovWMNetworkSink::SetNetworkProtocol(WMT_NET_PROTOCOL protocol)
{
    return protocol == WMT_PROTOCOL_HTTP ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CJovWMNetworkSink::GetNetworkProtocol(WMT_NET_PROTOCOL *pProtocol)
{
    if (!pProtocol)
        return E_POINTER;
    *pProtocol = WMT_PROTOCOL_HTTP;
    return S_OK;
}

STDMETHODIMP CJovWMNetworkSink::GetHostURL(WCHAR *pwszURL, DWORD *pcchURL)
{
    if (!pcchURL)
        return E_POINTER;
    char host[256] = "localhost";
    gethostname(host, sizeof host);
    DWORD port;
    {
        Lock lock(&m_csSink);
        if (m_listen == INVALID_SOCKET)
            return NS_E_INVALID_REQUEST;
        port = m_port;
    }
    std::wstring url = L"http://";
    for (const char *p = host; *p; ++p)
        url += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    url += L":" + std::to_wstring(port);
    const DWORD needed = static_cast<DWORD>(url.size() + 1);
    if (!pwszURL || *pcchURL < needed) {
        *pcchURL = needed;
        return pwszURL ? kAsfBufferTooSmall : S_OK;
    }
    memcpy(pwszURL, url.c_str(), needed * sizeof(WCHAR));
    *pcchURL = needed;
    return S_OK;
}

STDMETHODIMP CJovWMNetworkSink::Open(DWORD *pdwPortNum)
{
    if (!pdwPortNum)
        return E_POINTER;
    if (*pdwPortNum > 0xffff)
        return E_INVALIDARG;
    Lock lock(&m_csSink);
    if (m_listen != INVALID_SOCKET)
        return NS_E_INVALID_REQUEST;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return HRESULT_FROM_WIN32(WSAGetLastError());
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<u_short>(*pdwPortNum));
    // A port another program serves is refused, not shared.
    BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&exclusive),
               sizeof exclusive);
    int length = sizeof address;
    u_long nonBlocking = 1;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(s, static_cast<int>(kListenBacklog)) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        const HRESULT hr = HRESULT_FROM_WIN32(WSAGetLastError());
        closesocket(s);
        return hr;
    }
    const SOCKET wake = MakeWakeSocket();
    if (wake == INVALID_SOCKET) {
        const HRESULT hr = HRESULT_FROM_WIN32(WSAGetLastError());
        closesocket(s);
        return hr;
    }
    ResetEvent(m_stop);
    ResetEvent(m_dropWaiting);
    m_waitingLimit = kMaxWaitingConnections;
    m_listen = s;
    m_wake = wake;
    m_port = ntohs(address.sin_port);
    m_listenThread = CreateThread(nullptr, 0, ListenThread, this, 0, nullptr);
    if (!m_listenThread) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        closesocket(m_listen);
        closesocket(m_wake);
        m_listen = m_wake = INVALID_SOCKET;
        return hr;
    }
    *pdwPortNum = m_port;
    return S_OK;
}

void CJovWMNetworkSink::ReapClients(bool all)
{
    // Called with the sink lock held. Dropping ends any wait of the client's
    // thread at once, a send to a client that reads nothing included.
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        Client *c = it->get();
        if (all && !c->finished) {
            c->dropped = true;
            c->connection.Cancel();
            SetEvent(c->wake);
        }
        // One that another thread already waits for is that thread's to remove.
        if ((!all && !c->finished) || c->reaping) {
            ++it;
            continue;
        }
        c->reaping = true;
        // The client's thread takes no lock once it is finished or dropped.
        LeaveCriticalSection(&m_csSink);
        WaitForSingleObject(c->thread, INFINITE);
        EnterCriticalSection(&m_csSink);
        CloseHandle(c->thread);
        CloseHandle(c->wake);
        it = m_clients.erase(std::find_if(m_clients.begin(), m_clients.end(),
                                          [c](const std::unique_ptr<Client> &p) { return p.get() == c; }));
    }
}

STDMETHODIMP CJovWMNetworkSink::Disconnect()
{
    Lock lock(&m_csSink);
    // Connections still sending their request are dropped by the listening
    // thread, which alone holds them.
    SetEvent(m_dropWaiting);
    WakeListenThread();
    ReapClients(true);
    return S_OK;
}

STDMETHODIMP CJovWMNetworkSink::Close()
{
    HANDLE thread = nullptr;
    {
        Lock lock(&m_csSink);
        if (m_listen == INVALID_SOCKET && !m_listenThread && m_clients.empty())
            return S_OK;
        SetEvent(m_stop);
        WakeListenThread();
        thread = m_listenThread;
        m_listenThread = nullptr;
    }
    if (thread) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    Lock lock(&m_csSink);
    if (m_listen != INVALID_SOCKET) {
        closesocket(m_listen);
        m_listen = INVALID_SOCKET;
    }
    if (m_wake != INVALID_SOCKET) {
        closesocket(m_wake);
        m_wake = INVALID_SOCKET;
    }
    ReapClients(true);
    m_port = 0;
    return S_OK;
}

DWORD CJovWMNetworkSink::ClientCount()
{
    Lock lock(&m_csSink);
    DWORD n = static_cast<DWORD>(InterlockedCompareExchange(&m_waitingCount, 0, 0));
    for (auto &c : m_clients)
        if (!c->finished)
            ++n;
    return n;
}

DWORD WINAPI CJovWMNetworkSink::ListenThread(void *self)
{
    static_cast<CJovWMNetworkSink *>(self)->ListenLoop();
    return 0;
}

bool CJovWMNetworkSink::Admitted(DWORD address)
{
    for (const auto &e : m_exclude)
        if ((address & e.dwMask) == (e.dwIPAddress & e.dwMask))
            return false;
    if (m_include.empty())
        return true;
    for (const auto &e : m_include)
        if ((address & e.dwMask) == (e.dwIPAddress & e.dwMask))
            return true;
    return false;
}

void CJovWMNetworkSink::WakeListenThread()
{
    // Called with the sink lock held. A byte that does not fit is not
    // needed: one already queued wakes the thread as well.
    if (m_wake != INVALID_SOCKET)
        send(m_wake, "w", 1, 0);
}

// Accepts connections and reads their requests, all on this one thread: a
// connection costs a thread only once its whole request has made it a viewer.
// One poll waits for the listening socket, every waiting connection and the
// wake socket at once. A poll answers what each socket holds now, so a
// connection that comes while the thread is busy is seen at the next turn;
// the platform's event selection, which signals a change once, has been seen
// to lose the listening socket's signal under a flood and leave every later
// viewer unanswered.
void CJovWMNetworkSink::ListenLoop()
{
    std::deque<Waiting> waiting;   // in the order they came
    std::deque<Waiting> incoming;  // taken this turn, their request not yet whole
    std::vector<WSAPOLLFD> polled;
    for (;;) {
        polled.clear();
        polled.push_back(WSAPOLLFD{m_wake, POLLRDNORM, 0});
        polled.push_back(WSAPOLLFD{m_listen, POLLRDNORM, 0});
        for (const Waiting &w : waiting)
            polled.push_back(WSAPOLLFD{w.socket, POLLRDNORM, 0});
        // Connections are kept in the order they came, so the first one's
        // time limit is the next to pass.
        const DWORD left = waiting.empty() ? INFINITE : waiting.front().deadline.Left();
        if (WSAPoll(polled.data(), static_cast<ULONG>(polled.size()),
                    left == INFINITE ? -1 : static_cast<INT>(left)) == SOCKET_ERROR)
            break;
        if (polled[0].revents) {
            char bytes[16];
            while (recv(m_wake, bytes, sizeof bytes, 0) > 0) {
            }
        }
        if (WaitForSingleObject(m_stop, 0) == WAIT_OBJECT_0)
            break;
        if (WaitForSingleObject(m_dropWaiting, 0) == WAIT_OBJECT_0) {
            for (Waiting &w : waiting)
                closesocket(w.socket);
            waiting.clear();
        } else {
            ReadRequests(&waiting, polled.data() + 2, &incoming);
        }
        {
            Lock lock(&m_csSink);
            ReapClients(false);
        }
        // Every connection queued is taken now, so that the queue never
        // fills behind connections that send nothing.
        if (polled[1].revents)
            AcceptConnections(&incoming, &waiting);
        for (DWORD n = 1; !waiting.empty() && waiting.front().deadline.Left() == 0; ++n) {
            Answer(&waiting.front(), kHttpBadRequest);
            waiting.pop_front();
            if (n % kHandledBetweenAccepts == 0)
                AcceptConnections(&incoming, nullptr);
        }
        for (Waiting &w : incoming)
            waiting.push_back(std::move(w));
        incoming.clear();
        // Only so many wait at once: past that the ones that have waited
        // longest go, so slow connections, however many and however often
        // made again, never keep a viewer out.
        while (waiting.size() > m_waitingLimit) {
            closesocket(waiting.front().socket);
            waiting.pop_front();
        }
        InterlockedExchange(&m_waitingCount, static_cast<LONG>(waiting.size()));
    }
    for (Waiting &w : waiting)
        closesocket(w.socket);
    InterlockedExchange(&m_waitingCount, 0);
}

void CJovWMNetworkSink::AcceptConnections(std::deque<Waiting> *incoming, std::deque<Waiting> *waiting)
{
    // Each connection costs only a few calls: taken, and its request read
    // if it came (a client sends its request as soon as it has connected, so
    // most have by now). A viewer in the queue is served at once.
    for (DWORD i = 0; i < kAcceptsPerTurn; ++i) {
        sockaddr_in peer = {};
        int length = sizeof peer;
        const SOCKET s = accept(m_listen, reinterpret_cast<sockaddr *>(&peer), &length);
        if (s == INVALID_SOCKET) {
            const int error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK)
                return;
            // A connection its client reset while it was queued fails to be
            // taken (under Wine with WSAENOTCONN); it is gone from the queue
            // all the same.
            if (error == WSAENOTCONN || error == WSAECONNRESET || error == WSAECONNABORTED)
                continue;
            // Out of sockets: WSAEMFILE or WSAENOBUFS on Windows, WSAEINVAL
            // under Wine 8 when its server has no descriptor left (the
            // listening socket is sound, so no other fault answers that).
            // The ones that have waited longest go, as many as a viewer's
            // socket and thread need beside them however few wait (keeping
            // a few left the sink trying to take the queue's next connection
            // over and over while the viewer behind it waited for their time
            // limits), and from now on fewer wait. Only between turns, when
            // the waiting list may change.
            if (!waiting || waiting->empty())
                return;
            const size_t keep = waiting->size() > kSocketReserve ? waiting->size() - kSocketReserve : 0;
            m_waitingLimit = static_cast<DWORD>(std::max<size_t>(keep, kAcceptsPerTurn));
            while (waiting->size() > keep) {
                closesocket(waiting->front().socket);
                waiting->pop_front();
            }
            continue;
        }
        u_long nonBlocking = 1;
        if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
            closesocket(s);
            continue;
        }
        Waiting w;
        w.socket = s;
        w.address = peer.sin_addr.s_addr;
        bool admitted;
        {
            Lock lock(&m_csSink);
            admitted = Admitted(w.address);
        }
        if (!admitted) {
            Answer(&w, kHttpForbidden);
            continue;
        }
        if (!ReadRequest(&w))
            incoming->push_back(std::move(w));
    }
}

void CJovWMNetworkSink::ReadRequests(std::deque<Waiting> *waiting, const WSAPOLLFD *polled,
                                     std::deque<Waiting> *incoming)
{
    size_t kept = 0, handled = 0;
    for (size_t i = 0; i < waiting->size(); ++i) {
        Waiting &w = (*waiting)[i];
        if (polled[i].revents) {
            // However many slow connections have bytes at once, a viewer
            // queued meanwhile is taken within a few of them.
            if (++handled % kHandledBetweenAccepts == 0)
                AcceptConnections(incoming, nullptr);
            if (ReadRequest(&w))
                continue;
        }
        if (kept != i)
            (*waiting)[kept] = std::move(w);
        ++kept;
    }
    waiting->resize(kept);
}

bool CJovWMNetworkSink::ReadRequest(Waiting *w)
{
    char buffer[4096];
    for (;;) {
        const int n = recv(w->socket, buffer, sizeof buffer, 0);
        if (n == 0) {
            // Closed, or only its sending side, before its request ended.
            Answer(w, kHttpBadRequest);
            return true;
        }
        if (n < 0) {
            if (WSAGetLastError() == WSAEWOULDBLOCK)
                return false;
            closesocket(w->socket);
            w->socket = INVALID_SOCKET;
            return true;
        }
        // The blank line may straddle two reads.
        const size_t from = w->request.size() < 3 ? 0 : w->request.size() - 3;
        w->request.append(buffer, static_cast<size_t>(n));
        const size_t end = w->request.find("\r\n\r\n", from);
        // The head, its blank line included, is at most kMaxHead bytes
        // however the reads cut it.
        if (end == std::string::npos ? w->request.size() >= CHttpConnection::kMaxHead
                                     : end + 4 > CHttpConnection::kMaxHead) {
            Answer(w, kHttpBadRequest);
            return true;
        }
        if (end == std::string::npos)
            continue;
        w->request.resize(end + 4);
        if (!HttpIsGet(w->request)) {
            Answer(w, kHttpBadRequest);
            return true;
        }
        // A client that has already gone (it closed, or reset, right after
        // its request, as a burst of short requests does) is not admitted: a
        // viewer costs a thread and several calls into the platform, and
        // admitting each of a burst's connections would leave the listen
        // queue growing behind them. A client that ended its sending side
        // counts as gone: a viewer reads the stream with its connection open.
        const int more = recv(w->socket, buffer, sizeof buffer, 0);
        if (more == 0 || (more < 0 && WSAGetLastError() != WSAEWOULDBLOCK)) {
            closesocket(w->socket);
            w->socket = INVALID_SOCKET;
            return true;
        }
        Admit(w);
        return true;
    }
}

void CJovWMNetworkSink::Answer(Waiting *w, const char *answer)
{

    // A connection's send buffer takes these few bytes at once; one that
    // cannot take them is closed without them.
    send(w->socket, answer, static_cast<int>(strlen(answer)), 0);
    shutdown(w->socket, SD_SEND);
    closesocket(w->socket);
    w->socket = INVALID_SOCKET;
}

void CJovWMNetworkSink::Admit(Waiting *w)
{
    std::unique_ptr<Client> client(new (std::nothrow) Client());
    if (!client || !client->connection.Valid()) {
        closesocket(w->socket);
        w->socket = INVALID_SOCKET;
        return;
    }
    // From here the connection owns the socket and waits on its own event.
    const HRESULT attached = client->connection.Attach(w->socket);
    w->socket = INVALID_SOCKET;
    if (FAILED(attached))
        return;
    client->sink = this;
    client->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!client->wake)
        return;
    Lock lock(&m_csSink);
    // A viewer's place is taken only now, by a whole request. A dropped
    // viewer no longer holds its place, even before its thread has ended.
    DWORD viewers = 0;
    for (auto &other : m_clients)
        if (!other->finished && !other->dropped)
            ++viewers;
    if (viewers >= m_maxClients) {
        // A viewer that has gone away frees its place now, not only once a
        // later packet fails to reach it (never, while nothing is sent).
        // Under the lock its thread has not closed the connection yet. Asked
        // only when the places are full: each question costs a call into the
        // platform, and a burst of requests must not pay it for every one.
        for (auto &other : m_clients) {
            if (other->finished || other->dropped || !other->connection.PeerGone())
                continue;
            other->dropped = true;
            other->connection.Cancel();
            SetEvent(other->wake);
            --viewers;
        }
    }
    if (viewers >= m_maxClients) {
        // A new connection's send buffer takes these few bytes at once.
        client->connection.SendAll(kHttpBusy, strlen(kHttpBusy), CDeadline(0));
        client->connection.ShutdownSend();
        CloseHandle(client->wake);
        return;
    }
    Client *c = client.get();
    try {
        m_clients.push_back(std::move(client));
    } catch (...) {
        CloseHandle(c->wake);  // the connection closes with the client
        return;
    }
    c->thread = CreateThread(nullptr, 0, ClientThread, c, 0, nullptr);
    if (!c->thread) {
        CloseHandle(c->wake);
        m_clients.pop_back();
    }
}

DWORD WINAPI CJovWMNetworkSink::ClientThread(void *param)
{
    Client *c = static_cast<Client *>(param);
    c->sink->Serve(c);
    {
        // Its place is free from now on, before the thread has ended.
        Lock lock(&c->sink->m_csSink);
        c->dropped = true;
    }
    c->connection.Close();
    InterlockedExchange(&c->finished, 1);
    return 0;
}

void CJovWMNetworkSink::Serve(Client *c)
{
    std::vector<BYTE> header;
    for (;;) {
        {
            Lock lock(&m_csSink);
            if (c->dropped)
                return;
            if (m_writing && !m_header.empty()) {
                header = m_header;
                c->ready = true;
                break;
            }
        }
        // A client that goes before the stream starts is closed now, not
        // when the stream starts.
        if (c->connection.WaitUnlessPeerGoes(c->wake) != S_OK)
            return;
    }
    if (FAILED(c->connection.SendAll(kHttpStreamFollows, strlen(kHttpStreamFollows),
                                     CDeadline(kSendTimeoutMs))) ||
        FAILED(c->connection.SendAll(header.data(), header.size(), CDeadline(kSendTimeoutMs))))
        return;
    std::deque<std::vector<BYTE>> sending;
    for (;;) {
        bool ending = false;
        {
            Lock lock(&m_csSink);
            for (auto &p : sending)
                if (m_spare.size() < kMaxSpare)
                    m_spare.push_back(std::move(p));
            sending.clear();
            if (c->dropped)
                return;
            sending.swap(c->queue);
            ending = c->ending;
        }
        if (sending.empty()) {
            if (ending) {
                c->connection.ShutdownSend();
                return;
            }
            // A client that goes while nothing is sent (the writer paused)
            // is closed now, not at the next packet.
            if (c->connection.WaitUnlessPeerGoes(c->wake) != S_OK)
                return;
            continue;
        }
        // A viewer that takes no packet within the limit is stuck: dropped,
        // and its place freed.
        for (const auto &p : sending) {
            if (FAILED(c->connection.SendAll(p.data(), p.size(), CDeadline(kSendTimeoutMs))))
                return;
            Lock lock(&m_csSink);
            c->queued -= p.size();
        }
    }
}

// IWMAddressAccess

std::vector<WM_ADDRESS_ACCESSENTRY> *CJovWMNetworkSink::List(WM_AETYPE type)
{
    if (type == WM_AETYPE_INCLUDE)
        return &m_include;
    if (type == WM_AETYPE_EXCLUDE)
        return &m_exclude;
    return nullptr;
}

STDMETHODIMP CJovWMNetworkSink::GetAccessEntryCount(WM_AETYPE aeType, DWORD *pcEntries)
{
    if (!pcEntries)
        return E_POINTER;
    Lock lock(&m_csSink);
    auto *list = List(aeType);
    if (!list)
        return E_INVALIDARG;
    *pcEntries = static_cast<DWORD>(list->size());
    return S_OK;
}

STDMETHODIMP CJovWMNetworkSink::GetAccessEntry(WM_AETYPE aeType, DWORD dwEntryNum,
                                               WM_ADDRESS_ACCESSENTRY *pAddrAccessEntry)
{
    if (!pAddrAccessEntry)
        return E_POINTER;
    Lock lock(&m_csSink);
    auto *list = List(aeType);
    if (!list || dwEntryNum >= list->size())
        return E_INVALIDARG;
    *pAddrAccessEntry = (*list)[dwEntryNum];
    return S_OK;
}

STDMETHODIMP CJovWMNetworkSink::AddAccessEntry(WM_AETYPE aeType, WM_ADDRESS_ACCESSENTRY *pAddrAccessEntry)
{
    if (!pAddrAccessEntry)
        return E_POINTER;
    Lock lock(&m_csSink);
    auto *list = List(aeType);
    if (!list)
        return E_INVALIDARG;
    list->push_back(*pAddrAccessEntry);
    return S_OK;
}

STDMETHODIMP CJovWMNetworkSink::RemoveAccessEntry(WM_AETYPE aeType, DWORD dwEntryNum)
{
    Lock lock(&m_csSink);
    auto *list = List(aeType);
    if (!list || dwEntryNum >= list->size())
        return E_INVALIDARG;
    list->erase(list->begin() + dwEntryNum);
    return S_OK;
}

STDMETHODIMP CJovWMNetworkSink::GetAccessEntryEx(WM_AETYPE aeType, DWORD dwEntryNum, BSTR *pbstrAddress,
                                                 BSTR *pbstrMask)
{
    if (!pbstrAddress || !pbstrMask)
        return E_POINTER;
    *pbstrAddress = *pbstrMask = nullptr;
    WM_ADDRESS_ACCESSENTRY e;
    HRESULT hr = GetAccessEntry(aeType, dwEntryNum, &e);
    if (FAILED(hr))
        return hr;
    auto text = [](DWORD a) {
        const BYTE *b = reinterpret_cast<const BYTE *>(&a);
        const std::wstring s = std::to_wstring(b[0]) + L"." + std::to_wstring(b[1]) + L"." +
                               std::to_wstring(b[2]) + L"." + std::to_wstring(b[3]);
        return SysAllocString(s.c_str());
    };
    *pbstrAddress = text(e.dwIPAddress);
    *pbstrMask = text(e.dwMask);
    if (!*pbstrAddress || !*pbstrMask) {
        SysFreeString(*pbstrAddress);
        SysFreeString(*pbstrMask);
        *pbstrAddress = *pbstrMask = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CJovWMNetworkSink::AddAccessEntryEx(WM_AETYPE aeType, BSTR bstrAddress, BSTR bstrMask)
{
    if (!bstrAddress || !bstrMask)
        return E_POINTER;
    WM_ADDRESS_ACCESSENTRY e = {};
    // Dotted IPv4 text only; anything else is refused rather than guessed at.
    if (InetPtonW(AF_INET, bstrAddress, &e.dwIPAddress) != 1 || InetPtonW(AF_INET, bstrMask, &e.dwMask) != 1)
        return E_INVALIDARG;
    return AddAccessEntry(aeType, &e);
}
