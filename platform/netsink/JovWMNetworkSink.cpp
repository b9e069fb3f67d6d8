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

}  // namespace

struct CJovWMNetworkSink::Client {
    CJovWMNetworkSink *sink = nullptr;
    CHttpConnection connection;  // dropping cancels its waits
    HANDLE thread = nullptr;
    HANDLE wake = nullptr;                // auto-reset: something queued or asked
    std::deque<std::vector<BYTE>> queue;  // packets not yet sent
    size_t queued = 0;                    // bytes given to it and not yet sent (queued or being sent)
    bool viewer = false;                  // its request came and a viewer's place is its own
    bool ready = false;                   // the header went out; packets are queued from now on
    bool started = false;                 // a packet starting a key frame was queued
    bool ending = false;                  // writing ended: send what is queued, then close
    bool dropped = false;                 // close now
    volatile LONG finished = 0;
};

CJovWMNetworkSink *CJovWMNetworkSink::Create()
{
    CJovWMNetworkSink *s = new (std::nothrow) CJovWMNetworkSink();
    if (s && (!s->m_winsock || !s->m_stop || !s->m_acceptEvent)) {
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
    m_acceptEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

CJovWMNetworkSink::~CJovWMNetworkSink()
{
    Close();
    if (m_stop)
        CloseHandle(m_stop);
    if (m_acceptEvent)
        CloseHandle(m_acceptEvent);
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
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(s, SOMAXCONN) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr *>(&address), &length) != 0 ||
        WSAEventSelect(s, m_acceptEvent, FD_ACCEPT) != 0) {
        const HRESULT hr = HRESULT_FROM_WIN32(WSAGetLastError());
        closesocket(s);
        return hr;
    }
    ResetEvent(m_stop);
    m_listen = s;
    m_port = ntohs(address.sin_port);
    m_acceptThread = CreateThread(nullptr, 0, AcceptThread, this, 0, nullptr);
    if (!m_acceptThread) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        closesocket(m_listen);
        m_listen = INVALID_SOCKET;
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
        if (!all && !c->finished) {
            ++it;
            continue;
        }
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
    ReapClients(true);
    return S_OK;
}

STDMETHODIMP CJovWMNetworkSink::Close()
{
    HANDLE thread = nullptr;
    {
        Lock lock(&m_csSink);
        if (m_listen == INVALID_SOCKET && !m_acceptThread && m_clients.empty())
            return S_OK;
        SetEvent(m_stop);
        thread = m_acceptThread;
        m_acceptThread = nullptr;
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
    ReapClients(true);
    m_port = 0;
    return S_OK;
}

DWORD CJovWMNetworkSink::ClientCount()
{
    Lock lock(&m_csSink);
    DWORD n = 0;
    for (auto &c : m_clients)
        if (!c->finished)
            ++n;
    return n;
}

DWORD WINAPI CJovWMNetworkSink::AcceptThread(void *self)
{
    static_cast<CJovWMNetworkSink *>(self)->AcceptLoop();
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

void CJovWMNetworkSink::AcceptLoop()
{
    const HANDLE waits[] = {m_stop, m_acceptEvent};
    for (;;) {
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1)
            return;
        for (;;) {
            sockaddr_in peer = {};
            int length = sizeof peer;
            SOCKET s = accept(m_listen, reinterpret_cast<sockaddr *>(&peer), &length);
            if (s == INVALID_SOCKET)
                break;
            // The connection's own event selection replaces the listener's.
            auto client = std::make_unique<Client>();
            if (FAILED(client->connection.Attach(s))) {
                closesocket(s);
                continue;
            }
            Lock lock(&m_csSink);
            ReapClients(false);
            if (!Admitted(peer.sin_addr.s_addr)) {
                // A new connection's send buffer takes these few bytes at once.
                client->connection.SendAll(kHttpForbidden, strlen(kHttpForbidden), CDeadline(kSendTimeoutMs));
                client->connection.ShutdownSend();
                continue;
            }
            // Connections that have sent no whole request yet wait apart from
            // the viewers, and only so many at once: past that the one that
            // has waited longest is dropped, so idle connections, however
            // many and however often made again, never keep a viewer out.
            Client *oldest = nullptr;
            DWORD waiting = 0;
            for (auto &c : m_clients)
                if (!c->viewer && !c->finished && !c->dropped && waiting++ == 0)
                    oldest = c.get();
            if (waiting >= kMaxWaitingConnections && oldest) {
                oldest->dropped = true;
                oldest->connection.Cancel();
                SetEvent(oldest->wake);
            }
            client->sink = this;
            client->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
            client->thread =
                client->wake ? CreateThread(nullptr, 0, ClientThread, client.get(), 0, nullptr) : nullptr;
            if (!client->thread) {
                if (client->wake)
                    CloseHandle(client->wake);
                continue;
            }
            m_clients.push_back(std::move(client));
        }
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
    std::string request;
    std::vector<BYTE> rest;
    bool busy = false;
    HRESULT hr = c->connection.ReadHead(CDeadline(kRequestTimeoutMs), &request, &rest);
    if (hr == E_ABORT)
        return;
    if (FAILED(hr) || !HttpIsGet(request)) {
        c->connection.SendAll(kHttpBadRequest, strlen(kHttpBadRequest), CDeadline(kSendTimeoutMs));
        return;
    }
    {
        // A viewer's place is taken only now, by a whole request. A dropped
        // viewer no longer holds its place, even before its thread has ended.
        Lock lock(&m_csSink);
        if (c->dropped)
            return;
        DWORD viewers = 0;
        for (auto &other : m_clients) {
            if (!other->viewer || other->finished || other->dropped)
                continue;
            // A viewer that has gone away frees its place now, not only once
            // a later packet fails to reach it (never, while nothing is sent).
            // Under the lock its thread has not closed the connection yet.
            if (other->connection.PeerGone()) {
                other->dropped = true;
                other->connection.Cancel();
                SetEvent(other->wake);
                continue;
            }
            ++viewers;
        }
        if (viewers >= m_maxClients) {
            c->dropped = true;
            busy = true;
        } else {
            c->viewer = true;
        }
    }
    if (busy) {
        c->connection.SendAll(kHttpBusy, strlen(kHttpBusy), CDeadline(kSendTimeoutMs));
        c->connection.ShutdownSend();
        return;
    }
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
        WaitForSingleObject(c->wake, INFINITE);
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
            WaitForSingleObject(c->wake, INFINITE);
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
