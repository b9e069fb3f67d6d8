// The network sink stand-in (IWMWriterNetworkSink, IWMAddressAccess2): serves
// the writer's ASF stream over HTTP. Each client's GET is answered "200 OK",
// then the stream header, then the live packets from the next one that starts
// a key frame. Clients beyond the maximum are answered "503 Service
// Unavailable" and closed; a connection counts as a client only once its
// request has come. One thread accepts connections and reads the requests of
// all of them at once (non-blocking sockets, one poll), so connections that
// send nothing cost no thread and a flood of them never holds a viewer's
// request up. Each admitted client has a thread of its own that sends what the
// writer queued for it, so a slow client never holds the writer up (one that
// falls too far behind is dropped).
#pragma once
#include <winsock2.h>
#include <deque>
#include <memory>
#include <string>
#include <vector>
#include "platform/wmwriter/WMWriterInterfaces.h"

class CJovWMNetworkSink : public IWMWriterNetworkSink, public IWMAddressAccess2 {
public:
    static CJovWMNetworkSink *Create();  // one reference, or null

    // Clients allowed at once when the owner sets no maximum.
    static constexpr DWORD kDefaultMaximumClients = 5;
    // Connections that have not yet sent their whole request, kept apart
    // from the clients: past this many the one waiting longest is dropped.
    // Enough that the sink takes every connection a client on one machine
    // holds open (a thousand and more) off the platform's listen queue: a
    // connection left there keeps a viewer's out (see kListenBacklog). Each
    // costs a socket and at most one head (CHttpConnection::kMaxHead) of
    // memory, and no thread.
    static constexpr DWORD kMaxWaitingConnections = 2048;
    // Sockets kept free for viewers once the platform has given the sink no
    // more (accept failed for want of one): the waiting list is cut this far
    // below where it stood then, and kept there while the sink is open.
    static constexpr DWORD kSocketReserve = 16;
    // Connections the platform may queue before the sink takes them. The
    // queue is first come, first served: a viewer waits behind every
    // connection in it, and clients that connect and go without waiting for
    // the sink would fill a long one ahead of viewers, so it is kept short.
    // When it is full the platform turns a new connection away and its client
    // tries again only a second, then three, then seven later: so the sink
    // takes every queued connection each time it looks (kAcceptsPerTurn at a
    // time) into its own waiting list, which holds all a client on one
    // machine keeps open, and the queue stays empty behind them.
    static constexpr DWORD kListenBacklog = 64;
    // Connections taken from the listen queue at a time: a connection taken
    // before its request came is read at the next turn, after the rest of
    // the batch, so the batch is short.
    static constexpr DWORD kAcceptsPerTurn = 16;
    // Slow connections read or answered between two looks at the listen
    // queue: under Wine each costs a millisecond or more when a thousand need
    // the sink at once (their deadline passes together), and a viewer must
    // not wait for all of them.
    static constexpr DWORD kHandledBetweenAccepts = 16;
    // Bytes a client may fall behind before it is dropped (seconds of a live
    // stream; the sink's memory stays bounded whatever the clients do).
    static constexpr size_t kMaxQueuedBytes = 16 * 1024 * 1024;
    // Sent packets' storage kept for reuse.
    static constexpr size_t kMaxSpare = 256;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IWMWriterSink
    STDMETHODIMP OnHeader(INSSBuffer *pHeader) override;
    STDMETHODIMP IsRealTime(BOOL *pfRealTime) override;
    STDMETHODIMP AllocateDataUnit(DWORD cbDataUnit, INSSBuffer **ppDataUnit) override;
    STDMETHODIMP OnDataUnit(INSSBuffer *pDataUnit) override;
    STDMETHODIMP OnEndWriting() override;
    // IWMWriterNetworkSink
    STDMETHODIMP SetMaximumClients(DWORD dwMaxClients) override;
    STDMETHODIMP GetMaximumClients(DWORD *pdwMaxClients) override;
    STDMETHODIMP SetNetworkProtocol(WMT_NET_PROTOCOL protocol) override;
    STDMETHODIMP GetNetworkProtocol(WMT_NET_PROTOCOL *pProtocol) override;
    STDMETHODIMP GetHostURL(WCHAR *pwszURL, DWORD *pcchURL) override;
    STDMETHODIMP Open(DWORD *pdwPortNum) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP Close() override;
    // IWMAddressAccess
    STDMETHODIMP GetAccessEntryCount(WM_AETYPE aeType, DWORD *pcEntries) override;
    STDMETHODIMP GetAccessEntry(WM_AETYPE aeType, DWORD dwEntryNum,
                                WM_ADDRESS_ACCESSENTRY *pAddrAccessEntry) override;
    STDMETHODIMP AddAccessEntry(WM_AETYPE aeType, WM_ADDRESS_ACCESSENTRY *pAddrAccessEntry) override;
    STDMETHODIMP RemoveAccessEntry(WM_AETYPE aeType, DWORD dwEntryNum) override;
    // IWMAddressAccess2
    STDMETHODIMP GetAccessEntryEx(WM_AETYPE aeType, DWORD dwEntryNum, BSTR *pbstrAddress,
                                  BSTR *pbstrMask) override;
    STDMETHODIMP AddAccessEntryEx(WM_AETYPE aeType, BSTR bstrAddress, BSTR bstrMask) override;

    // Connections open now, clients and those still sending their request.
    DWORD ClientCount();

private:
    struct Client;
    struct Waiting;
    CJovWMNetworkSink();
    virtual ~CJovWMNetworkSink();
    static DWORD WINAPI ListenThread(void *self);
    static DWORD WINAPI ClientThread(void *client);
    void ListenLoop();
    void AcceptConnections(std::deque<Waiting> *incoming, std::deque<Waiting> *waiting);
    void ReadRequests(std::deque<Waiting> *waiting, const WSAPOLLFD *polled, std::deque<Waiting> *incoming);
    bool ReadRequest(Waiting *w);
    void Answer(Waiting *w, const char *answer);
    void Admit(Waiting *w);
    void WakeListenThread();
    void Serve(Client *client);
    bool Admitted(DWORD address);
    void ReapClients(bool all);
    std::vector<WM_ADDRESS_ACCESSENTRY> *List(WM_AETYPE type);

    volatile LONG m_cRef = 1;
    bool m_winsock = false;
    CRITICAL_SECTION m_csSink;  // guards everything below
    DWORD m_maxClients = kDefaultMaximumClients;
    DWORD m_port = 0;
    SOCKET m_listen = INVALID_SOCKET;
    SOCKET m_wake = INVALID_SOCKET;  // a byte sent to it wakes the listening thread
    HANDLE m_stop = nullptr;         // set to stop listening
    HANDLE m_dropWaiting = nullptr;  // auto-reset: drop every connection still sending its request
    HANDLE m_listenThread = nullptr;
    volatile LONG m_waitingCount = 0;  // connections still sending their request
    // Most connections that may wait: kMaxWaitingConnections, or fewer once
    // the platform ran out of sockets. The listening thread's alone.
    DWORD m_waitingLimit = kMaxWaitingConnections;
    std::vector<BYTE> m_header;
    bool m_writing = false;
    std::vector<std::unique_ptr<Client>> m_clients;
    std::vector<std::vector<BYTE>> m_spare;  // sent packets' storage, reused
    std::vector<WM_ADDRESS_ACCESSENTRY> m_include;
    std::vector<WM_ADDRESS_ACCESSENTRY> m_exclude;
};
