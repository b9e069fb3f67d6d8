/*
 * Implements an IWMReader that plays a live ASF stream fetched over HTTP. Open checks the URL and
 * starts a worker thread. Run connects, reads the HTTP response and ASF header within one opening
 * deadline, builds the stream list and a profile, and reports WMT_OPENED. It then feeds whole
 * packets to a CAsfPacketReader given this reader. OnObject delivers each object, decoding MJPEG
 * frames to RGB24 first. Start, Stop and Close only set flags under m_csReader and signal m_wake;
 * the thread acts on them. m_csDeliver is held through each delivery, so Stop can wait out a
 * sample in progress.
 */
#include "platform/asfhttp/JovHttpAsfReader.h"

#include <ws2tcpip.h>
#include <uuids.h>
#include <amvideo.h>
#include <algorithm>
#include <new>
#include "platform/wmwriter/JovWMProfile.h"

namespace {

// Scoped critical-section holder: the section is left on every return path, including early
// returns inside a lock block.
class Lock {
public:
    explicit Lock(CRITICAL_SECTION *cs) : m_cs(cs) { EnterCriticalSection(cs); }
    ~Lock() { LeaveCriticalSection(m_cs); }

private:
    CRITICAL_SECTION *m_cs;
};

constexpr HRESULT kNotFound = static_cast<HRESULT>(0xC00D07F0);  // ASF_E_NOTFOUND
// NS_E_SERVER_NOT_FOUND, NS_E_CONNECTION_FAILURE-like answers for the callback.
const HRESULT kBadAnswer = CHttpConnection::kBadAnswer;

// Bytes in a 24-bit frame with rows padded to 4 bytes: width 10 gives (240+31)/32 = 8 words, 32
// bytes per row, times the height.
DWORD FrameBytes(int width, int height) { return static_cast<DWORD>(((width * 24 + 31) / 32) * 4 * height); }

}  // namespace

// Ignores its first two arguments. A null result from Create, for lack of memory or failed setup,
// is reported as E_OUTOFMEMORY.
HRESULT WINAPI JovCreateHttpAsfReader(IUnknown *, DWORD, IWMReader **ppReader)
{
    if (!ppReader)
        return E_POINTER;
    *ppReader = CJovHttpAsfReader::Create();
    return *ppReader ? S_OK : E_OUTOFMEMORY;
}

CJovHttpAsfReader *CJovHttpAsfReader::Create()
{
    CJovHttpAsfReader *r = new (std::nothrow) CJovHttpAsfReader();
    // The constructor cannot report failure, so Create checks Winsock, the wake event and the
    // connection here, and releases the object if any of them is missing.
    if (r && (!r->m_winsock || !r->m_wake || !r->m_connection.Valid())) {
        r->Release();
        return nullptr;
    }
    return r;
}

CJovHttpAsfReader::CJovHttpAsfReader()
{
    InitializeCriticalSection(&m_csReader);
    InitializeCriticalSection(&m_csDeliver);
    WSADATA data;
    // Records success so that the destructor calls WSACleanup only after a matching WSAStartup.
    m_winsock = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    // Auto-reset event: each SetEvent lets one wait of the worker thread through.
    m_wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The decoder shares m_closing, so setting it in Close can stop a decode in progress.
    m_jpeg.SetCancel(&m_closing);
}

CJovHttpAsfReader::~CJovHttpAsfReader()
{
    // Close returns an error without side effects when nothing is open, so destroying an unopened
    // reader is harmless.
    Close();
    if (m_wake)
        CloseHandle(m_wake);
    if (m_profile)
        m_profile->Release();
    if (m_winsock)
        WSACleanup();
    DeleteCriticalSection(&m_csDeliver);
    DeleteCriticalSection(&m_csReader);
}

bool CJovHttpAsfReader::ParseUrl(const std::wstring &url, std::string *host, std::string *port,
                                 std::string *path)
{
    if (url.size() < 8 || _wcsnicmp(url.c_str(), L"http://", 7) != 0 || url.size() > 2048)
        return false;
    std::string text;
    for (wchar_t c : url) {
        // Printable ASCII only: nothing that could end the request line early.
        if (c <= 0x20 || c >= 0x7f)
            return false;
        text += static_cast<char>(c);
    }
    const size_t hostStart = 7;
    // The control's allow list reads the host up to the first '/', '?' or
    // '#', but other readers on the way take everything up to an '@' as user
    // info even past a '?' or '#', and a backslash or an escape as part of
    // it: an address with any of these before its path has two readings and
    // is refused, so the host connected to is the one the allow list checked.
    const size_t pathStart = std::min(text.find('/', hostStart), text.size());
    if (text.find_first_of("@\\%", hostStart) < pathStart)
        return false;
    // The authority ends at the first '/', '?' or '#', or at the end of the text.
    size_t hostEnd = text.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos)
        hostEnd = text.size();
    std::string authority = text.substr(hostStart, hostEnd - hostStart);
    if (authority.empty() || authority.find('@') != std::string::npos)
        return false;
    *port = "80";
    const size_t colon = authority.rfind(':');
    // The port is taken after the last ':' unless the authority contains a ']'; then the whole
    // authority stays the host and the port is 80.
    if (colon != std::string::npos && authority.find(']') == std::string::npos) {
        const std::string p = authority.substr(colon + 1);
        // The length check keeps stoi within int range; "0", "70000" and a bare "h:" are refused.
        if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(p) == 0 || std::stoi(p) > 65535)
            return false;
        *port = p;
        authority.resize(colon);
    }
    if (authority.empty())
        return false;
    *host = authority;
    *path = hostEnd < text.size() && text[hostEnd] == '/' ? text.substr(hostEnd) : "/" + text.substr(hostEnd);
    const size_t fragment = path->find('#');
    if (fragment != std::string::npos)
        path->resize(fragment);
    return true;
}

STDMETHODIMP CJovHttpAsfReader::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    // Both advanced interface IDs return the same IWMReaderAdvanced2 pointer.
    if (riid == IID_IUnknown || riid == IID_IWMReader)
        *ppv = static_cast<IWMReader *>(this);
    else if (riid == IID_IWMReaderAdvanced || riid == IID_IWMReaderAdvanced2)
        *ppv = static_cast<IWMReaderAdvanced2 *>(this);
    else if (riid == IID_IWMHeaderInfo)
        *ppv = static_cast<IWMHeaderInfo *>(this);
    else if (riid == IID_IWMProfile) {
        // The profile read from the stream's header, an object of its own.
        Lock lock(&m_csReader);
        // IWMProfile is answered by the profile object itself, so it is unavailable until Run has
        // read a header, and this reader gets no AddRef.
        if (!m_profile) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return m_profile->QueryInterface(riid, ppv);
    } else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CJovHttpAsfReader::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CJovHttpAsfReader::Release()
{
    const LONG n = InterlockedDecrement(&m_cRef);
    // The count is returned from the local variable, since the members are gone once the object is
    // deleted.
    if (n == 0)
        delete this;
    return n;
}

void CJovHttpAsfReader::Status(WMT_STATUS status, HRESULT hr)
{
    // The callback is copied and AddRef'd under the lock but called outside it, so the callback
    // can call back into the reader and Close can drop m_callback meanwhile.
    IWMReaderCallback *callback = nullptr;
    void *context = nullptr;
    {
        Lock lock(&m_csReader);
        callback = m_callback;
        context = m_context;
        if (callback)
            callback->AddRef();
    }
    if (callback) {
        callback->OnStatus(status, hr, WMT_TYPE_DWORD, nullptr, context);
        callback->Release();
    }
}

STDMETHODIMP CJovHttpAsfReader::Open(const WCHAR *pwszURL, IWMReaderCallback *pCallback, void *pvContext)
{
    if (!pwszURL || !pCallback)
        return E_POINTER;
    std::string host, port, path;
    // The URL is checked before taking the lock.
    if (!ParseUrl(pwszURL, &host, &port, &path))
        return E_INVALIDARG;
    Lock lock(&m_csReader);
    // Only one session at a time: m_thread stays set until Close joins the thread.
    if (m_thread)
        return NS_E_INVALID_REQUEST;  // already open
    m_host = host;
    m_port = port;
    m_path = path;
    m_callback = pCallback;
    m_callback->AddRef();
    // The advanced callback is optional; without it OnObject delivers no samples.
    if (FAILED(
            pCallback->QueryInterface(IID_IWMReaderCallbackAdvanced, reinterpret_cast<void **>(&m_advanced))))
        m_advanced = nullptr;
    m_context = pvContext;
    // Clears the flags left by any earlier session before the new thread reads them.
    m_startAsked = m_stopAsked = m_closeAsked = m_delivering = false;
    m_connection.Reset();
    InterlockedExchange(&m_closing, 0);
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    // If the thread cannot start, the callback references taken above are dropped again; the
    // stored host, port and path remain.
    if (!m_thread) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        m_callback->Release();
        m_callback = nullptr;
        if (m_advanced) {
            m_advanced->Release();
            m_advanced = nullptr;
        }
        return hr;
    }
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::Close()
{
    HANDLE thread = nullptr;
    {
        Lock lock(&m_csReader);
        if (!m_thread)
            return NS_E_INVALID_REQUEST;
        // Only flags are set here; the thread notices them at its next check, and m_closing covers
        // decoding.
        m_closeAsked = true;
        m_delivering = false;
        // Ends a wait for the server, or a frame's decoding, at once.
        m_connection.Cancel();
        InterlockedExchange(&m_closing, 1);
        thread = m_thread;
        // Wakes the thread if it is waiting for a start or at end of file.
        SetEvent(m_wake);
    }
    // Waits outside the lock, because the thread takes m_csReader while finishing.
    WaitForSingleObject(thread, INFINITE);
    // Sent after the thread has ended, so no other status from the thread can follow WMT_CLOSED.
    Status(WMT_CLOSED, S_OK);
    Lock lock(&m_csReader);
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_connection.Close();
    if (m_callback) {
        m_callback->Release();
        m_callback = nullptr;
    }
    if (m_advanced) {
        m_advanced->Release();
        m_advanced = nullptr;
    }
    // The packet reader is freed only after the thread that used it has exited.
    m_packets.reset();
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::Start(QWORD, QWORD, float, void *pvContext)
{
    Lock lock(&m_csReader);
    // A start is refused once a close has been asked.
    if (!m_thread || m_closeAsked)
        return NS_E_INVALID_REQUEST;
    // A live stream plays from where it is now, whatever start is asked.
    m_context = pvContext;
    m_startAsked = true;
    m_stopAsked = false;
    SetEvent(m_wake);
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::Stop()
{
    {
        Lock lock(&m_csReader);
        if (!m_thread)
            return NS_E_INVALID_REQUEST;
        m_stopAsked = true;
        m_startAsked = false;
    }
    // Once no sample is with the callback, none will be again until a start.
    {
        // Taking m_csDeliver waits for any OnObject in progress; the order, m_csDeliver then
        // m_csReader, matches OnObject's, so the two cannot deadlock.
        Lock deliver(&m_csDeliver);
        Lock lock(&m_csReader);
        m_delivering = false;
    }
    Status(WMT_STOPPED, S_OK);
    return S_OK;
}

// A live stream cannot pause; the caller stops and starts instead.
STDMETHODIMP CJovHttpAsfReader::Pause() { return E_NOTIMPL; }

STDMETHODIMP CJovHttpAsfReader::Resume() { return E_NOTIMPL; }

DWORD WINAPI CJovHttpAsfReader::ThreadProc(void *self)
{
    static_cast<CJovHttpAsfReader *>(self)->Run();
    return 0;
}

HRESULT CJovHttpAsfReader::Connect(const CDeadline &deadline)
{
    HRESULT hr = m_connection.Connect(m_host, m_port, deadline);
    if (SUCCEEDED(hr)) {
        const std::string request = HttpGetRequest(m_host, m_path);
        hr = m_connection.SendAll(request.data(), request.size(), deadline);
    }
    return hr;
}

HRESULT CJovHttpAsfReader::ReadHeader(const CDeadline &deadline, std::vector<BYTE> *pending)
{
    // The response head, then the ASF header: both bounded in size and, as
    // one step, in time.
    std::string head;
    // Bytes read past the response head are left in pending and become the start of the ASF
    // header.
    HRESULT hr = m_connection.ReadHead(deadline, &head, pending);
    if (FAILED(hr))
        return hr;
    // 503 maps to ERROR_BUSY, 401 and 403 to access denied, and any other non-200 status to
    // kBadAnswer.
    const int status = HttpStatus(head);
    if (status == 503)
        return HRESULT_FROM_WIN32(ERROR_BUSY);  // the server has all the clients it takes
    if (status == 403 || status == 401)
        return E_ACCESSDENIED;
    if (status != 200)
        return kBadAnswer;
    char buffer[8192];
    for (;;) {
        size_t used = 0;
        // S_OK means the header is complete and used bytes were consumed; another success code
        // means more data is needed, and a failure ends the open.
        hr = m_header.Parse(pending->data(), pending->size(), &used);
        if (hr == S_OK) {
            pending->erase(pending->begin(), pending->begin() + static_cast<std::ptrdiff_t>(used));
            return S_OK;
        }
        if (FAILED(hr))
            return hr;
        int n = 0;
        hr = m_connection.Receive(buffer, sizeof buffer, deadline, &n);
        // S_FALSE means the server closed the connection before the header was complete.
        if (hr == S_FALSE)
            return kBadAnswer;
        if (FAILED(hr))
            return hr;
        pending->insert(pending->end(), buffer, buffer + n);
    }
}

void CJovHttpAsfReader::Run()
{
    std::vector<BYTE> pending;
    // One deadline covers connecting, sending the request, and reading the head and the header.
    const CDeadline opening(kOpenTimeoutMs);
    HRESULT hr = Connect(opening);
    if (SUCCEEDED(hr))
        hr = ReadHeader(opening, &pending);
    if (SUCCEEDED(hr)) {
        // The streams as they will be delivered, and a profile of them.
        CJovWMProfile *profile = CJovWMProfile::Create();
        std::vector<Stream> streams;
        for (AsfStreamInfo &info : m_header.streams) {
            Stream s;
            s.number = info.number;
            s.video = info.majortype == MEDIATYPE_Video;
            s.info = info;
            // A stream whose declared frame is beyond the limits is not played.
            if (AsfLargestObject(info) == 0) {
                hr = kBadAnswer;
                break;
            }
            // Sizes are read only when the format holds a full VIDEOINFOHEADER.
            if (s.video && info.format.size() >= sizeof(VIDEOINFOHEADER)) {
                VIDEOINFOHEADER *vih = reinterpret_cast<VIDEOINFOHEADER *>(s.info.format.data());
                s.width = vih->bmiHeader.biWidth;
                // A negative height marks a top-down bitmap; the stream keeps the positive size.
                s.height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
                // MJPEG streams are described by their decoded form, bottom-up RGB24 with positive
                // height, in the copy s.info, so the profile and GetMaxStreamSampleSize see the
                // type the callback will receive.
                if (vih->bmiHeader.biCompression == MAKEFOURCC('M', 'J', 'P', 'G')) {
                    s.decode = true;
                    vih->bmiHeader.biCompression = BI_RGB;
                    vih->bmiHeader.biBitCount = 24;
                    vih->bmiHeader.biHeight = s.height;
                    vih->bmiHeader.biSizeImage = FrameBytes(s.width, s.height);
                    s.info.subtype = MEDIASUBTYPE_RGB24;
                }
            }
            // A stream whose config cannot be made is still delivered but is missing from the
            // profile; a missing profile fails the open below.
            CJovWMStreamConfig *config = profile ? CJovWMStreamConfig::Create(info.majortype) : nullptr;
            if (config) {
                config->SetStreamNumber(s.number);
                config->SetBitrate(info.bitrate);
                AM_MEDIA_TYPE am = s.info.MediaType();
                WM_MEDIA_TYPE wm;
                // WM_MEDIA_TYPE and AM_MEDIA_TYPE have the same layout, so a byte copy converts
                // one into the other.
                memcpy(&wm, &am, sizeof wm);
                config->SetMediaType(&wm);
                profile->AddStream(config);
                config->Release();
            }
            streams.push_back(std::move(s));
        }
        // Streams, profile and packet reader are published together under the lock that the
        // interface methods use.
        Lock lock(&m_csReader);
        m_streams = std::move(streams);
        if (m_profile)
            m_profile->Release();
        m_profile = profile;
        m_packets.reset(new (std::nothrow) CAsfPacketReader(m_header, this));
        if (!m_packets || !m_profile)
            hr = E_OUTOFMEMORY;
    }
    // WMT_OPENED carries the failure code too; after a failure the thread ends here, and Close is
    // still needed to join it.
    Status(WMT_OPENED, hr);
    if (FAILED(hr))
        return;
    // A live stream: once opened, packets are read only while started, so the
    // server's queue holds them meanwhile.
    char buffer[65536];
    for (;;) {
        bool started = false;
        {
            Lock lock(&m_csReader);
            if (m_closeAsked)
                return;
            // A start request is consumed once, and WMT_STARTED is sent outside the lock.
            if (m_startAsked) {
                m_startAsked = false;
                m_delivering = true;
                started = true;
            }
        }
        if (started)
            Status(WMT_STARTED, S_OK);
        bool delivering;
        {
            Lock lock(&m_csReader);
            delivering = m_delivering;
        }
        // Until a start, nothing is read; m_wake is set by Start and Close.
        if (!delivering) {
            WaitForSingleObject(m_wake, INFINITE);
            continue;
        }
        // Only whole packets are read: with a packet size of 3200 and 7000 bytes pending, two
        // packets go to the reader and 600 bytes stay.
        const DWORD packet = m_header.packetSize;
        size_t at = 0;
        while (pending.size() - at >= packet) {
            if (FAILED(m_packets->ReadPacket(pending.data() + at, packet))) {
                Status(WMT_ERROR, kBadAnswer);
                return;
            }
            at += packet;
        }
        pending.erase(pending.begin(), pending.begin() + at);
        // No time limit while playing: a live source may pause for a while
        // (Close ends the wait).
        int n = 0;
        // Close ends this wait through the connection's Cancel.
        const HRESULT received = m_connection.Receive(buffer, sizeof buffer, CDeadline::Never(), &n);
        // A failed or closed receive after a close request is Close's doing, so the thread exits
        // without an error status.
        if (received != S_OK) {
            Lock lock(&m_csReader);
            if (m_closeAsked)
                return;
        }
        // When the server ends the stream, WMT_END_OF_FILE is sent and the thread waits; after
        // waking it stops delivering until another Start.
        if (received == S_FALSE) {
            Status(WMT_END_OF_FILE, S_OK);
            WaitForSingleObject(m_wake, INFINITE);  // until closed
            Lock lock(&m_csReader);
            m_delivering = false;
            continue;
        }
        // After an error, delivery stops until another Start resumes reading.
        if (FAILED(received)) {
            Status(WMT_ERROR, received);
            Lock lock(&m_csReader);
            m_delivering = false;
            continue;
        }
        pending.insert(pending.end(), buffer, buffer + n);
    }
}

// Linear search by stream number; the callers here hold m_csReader while calling it.
CJovHttpAsfReader::Stream *CJovHttpAsfReader::FindStream(WORD number)
{
    for (Stream &s : m_streams)
        if (s.number == number)
            return &s;
    return nullptr;
}

HRESULT CJovHttpAsfReader::OnObject(WORD number, DWORD presentationMs, bool key, const BYTE *data, DWORD size)
{
    // Held for the whole delivery, so Stop can wait until no sample is with the callback.
    Lock deliver(&m_csDeliver);
    Stream *s = nullptr;
    IWMReaderCallbackAdvanced *advanced = nullptr;
    void *context = nullptr;
    {
        Lock lock(&m_csReader);
        s = FindStream(number);
        // Nothing is delivered while stopped, for an unknown or deselected stream, or without an
        // advanced callback.
        if (!m_delivering || !s || !s->receiveStreamSamples || !m_advanced)
            return S_OK;  // a stream nobody takes, or stopped
        advanced = m_advanced;
        context = m_context;
    }
    if (s->decode) {
        // A frame of another size than the stream declared is skipped before
        // any memory is spent on it.
        int width = 0, height = 0;
        // ReadSize reads only the JPEG header, so the size check comes before any decoding.
        if (FAILED(CJpegDecoder::ReadSize(data, size, &width, &height)) || width != s->width ||
            height != s->height)
            return S_OK;
        const DWORD bytes = FrameBytes(s->width, s->height);
        // m_frame only grows and is reused from frame to frame.
        if (m_frame.size() < bytes) {
            try {
                m_frame.resize(bytes);
            } catch (...) {
                return E_OUTOFMEMORY;
            }
        }
        // With width 10 and height 2, the stride is 32 and decoding starts at byte 32, the last
        // row, moving back one row at a time.
        const LONG stride = static_cast<LONG>(bytes / s->height);
        // Bottom-up, as the stream's RGB24 type says.
        if (FAILED(m_jpeg.Decode(data, size, m_frame.data() + stride * (s->height - 1), -stride, s->width,
                                 s->height)))
            return S_OK;  // a frame that does not decode is skipped
        data = m_frame.data();
        size = bytes;
    }
    // The buffer is pointed at the sample data without copying, and cleared after the callback
    // returns, so it never keeps pointing at m_frame or packet data.
    CJovNSSBuffer *buffer = m_sample.Take();
    if (!buffer)
        return E_OUTOFMEMORY;
    buffer->View(const_cast<BYTE *>(data), size);
    const QWORD preroll = m_header.prerollMs;
    // Milliseconds less the preroll become 100-ns units: 5000 ms with a 3000 ms preroll gives
    // 20,000,000; earlier times become 0.
    const QWORD time = presentationMs > preroll ? (presentationMs - preroll) * 10000 : 0;
    // The duration is the stream's frame time when positive, otherwise 0.
    QWORD duration = s->info.frameTime > 0 ? static_cast<QWORD>(s->info.frameTime) : 0;
    advanced->OnStreamSample(number, time, duration, key ? WM_SF_CLEANPOINT : 0, buffer, context);
    buffer->View(nullptr, 0);
    return S_OK;
}

// Outputs: the reader hands stream samples only.

STDMETHODIMP CJovHttpAsfReader::GetOutputCount(DWORD *pcOutputs)
{
    // Having no outputs, the reader refuses every output index below.
    if (!pcOutputs)
        return E_POINTER;
    *pcOutputs = 0;
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::GetOutputProps(DWORD, IWMOutputMediaProps **ppOutput)
{
    if (ppOutput)
        *ppOutput = nullptr;
    return E_INVALIDARG;
}

STDMETHODIMP CJovHttpAsfReader::SetOutputProps(DWORD, IWMOutputMediaProps *) { return E_INVALIDARG; }

STDMETHODIMP CJovHttpAsfReader::GetOutputFormatCount(DWORD, DWORD *pcFormats)
{
    if (pcFormats)
        *pcFormats = 0;
    return E_INVALIDARG;
}

STDMETHODIMP CJovHttpAsfReader::GetOutputFormat(DWORD, DWORD, IWMOutputMediaProps **ppProps)
{
    if (ppProps)
        *ppProps = nullptr;
    return E_INVALIDARG;
}

// IWMReaderAdvanced

STDMETHODIMP CJovHttpAsfReader::SetUserProvidedClock(BOOL) { return E_NOTIMPL; }

STDMETHODIMP CJovHttpAsfReader::GetUserProvidedClock(BOOL *pfUserClock)
{
    if (!pfUserClock)
        return E_POINTER;
    *pfUserClock = FALSE;
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::DeliverTime(QWORD) { return E_NOTIMPL; }

STDMETHODIMP CJovHttpAsfReader::SetManualStreamSelection(BOOL)
{
    return S_OK;  // every stream is read; delivery is chosen per stream
}

STDMETHODIMP CJovHttpAsfReader::GetManualStreamSelection(BOOL *pfSelection)
{
    if (!pfSelection)
        return E_POINTER;
    *pfSelection = TRUE;
    return S_OK;
}

// Stream selection is accepted but ignored; delivery depends only on SetReceiveStreamSamples.
STDMETHODIMP CJovHttpAsfReader::SetStreamsSelected(WORD, WORD *, WMT_STREAM_SELECTION *) { return S_OK; }

STDMETHODIMP CJovHttpAsfReader::GetStreamSelected(WORD, WMT_STREAM_SELECTION *pSelection)
{
    if (!pSelection)
        return E_POINTER;
    *pSelection = WMT_ON;
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::SetReceiveSelectionCallbacks(BOOL) { return S_OK; }

STDMETHODIMP CJovHttpAsfReader::GetReceiveSelectionCallbacks(BOOL *pfGetCallbacks)
{
    if (!pfGetCallbacks)
        return E_POINTER;
    *pfGetCallbacks = FALSE;
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::SetReceiveStreamSamples(WORD wStreamNum, BOOL fReceiveStreamSamples)
{
    Lock lock(&m_csReader);
    // Streams are known only once the header has been read, so before then every stream number is
    // invalid.
    Stream *s = FindStream(wStreamNum);
    if (!s)
        return NS_E_INVALID_STREAM;
    s->receiveStreamSamples = fReceiveStreamSamples;
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::GetReceiveStreamSamples(WORD wStreamNum, BOOL *pfReceiveStreamSamples)
{
    if (!pfReceiveStreamSamples)
        return E_POINTER;
    Lock lock(&m_csReader);
    Stream *s = FindStream(wStreamNum);
    if (!s)
        return NS_E_INVALID_STREAM;
    *pfReceiveStreamSamples = s->receiveStreamSamples;
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::SetAllocateForOutput(DWORD, BOOL) { return E_NOTIMPL; }

STDMETHODIMP CJovHttpAsfReader::GetAllocateForOutput(DWORD, BOOL *pfAllocate)
{
    if (pfAllocate)
        *pfAllocate = FALSE;
    return E_NOTIMPL;
}

STDMETHODIMP CJovHttpAsfReader::SetAllocateForStream(WORD, BOOL) { return E_NOTIMPL; }

STDMETHODIMP CJovHttpAsfReader::GetAllocateForStream(WORD, BOOL *pfAllocate)
{
    if (pfAllocate)
        *pfAllocate = FALSE;
    return E_NOTIMPL;
}

STDMETHODIMP CJovHttpAsfReader::GetStatistics(WM_READER_STATISTICS *) { return E_NOTIMPL; }

STDMETHODIMP CJovHttpAsfReader::SetClientInfo(WM_READER_CLIENTINFO *) { return S_OK; }

STDMETHODIMP CJovHttpAsfReader::GetMaxOutputSampleSize(DWORD, DWORD *pcbMax)
{
    if (pcbMax)
        *pcbMax = 0;
    return E_INVALIDARG;
}

STDMETHODIMP CJovHttpAsfReader::GetMaxStreamSampleSize(WORD wStream, DWORD *pcbMax)
{
    if (!pcbMax)
        return E_POINTER;
    Lock lock(&m_csReader);
    Stream *s = FindStream(wStream);
    if (!s)
        return NS_E_INVALID_STREAM;
    // What a frame of the declared format holds (decoded frames by their
    // decoded type), or a second of its audio.
    *pcbMax = AsfLargestObject(s->info);
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::NotifyLateDelivery(QWORD) { return S_OK; }

// IWMReaderAdvanced2

STDMETHODIMP CJovHttpAsfReader::SetPlayMode(WMT_PLAY_MODE Mode)
{
    // Only streaming and autoselect are accepted, and the mode reported is always streaming.
    return Mode == WMT_PLAY_MODE_STREAMING || Mode == WMT_PLAY_MODE_AUTOSELECT ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CJovHttpAsfReader::GetPlayMode(WMT_PLAY_MODE *pMode)
{
    if (!pMode)
        return E_POINTER;
    *pMode = WMT_PLAY_MODE_STREAMING;
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::GetBufferProgress(DWORD *pdwPercent, QWORD *pcnsBuffering)
{
    // Buffering is always reported as done.
    if (!pdwPercent || !pcnsBuffering)
        return E_POINTER;
    *pdwPercent = 100;
    *pcnsBuffering = 0;
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::GetDownloadProgress(DWORD *, QWORD *, QWORD *) { return E_NOTIMPL; }

STDMETHODIMP CJovHttpAsfReader::GetSaveAsProgress(DWORD *) { return E_NOTIMPL; }

STDMETHODIMP CJovHttpAsfReader::SaveFileAs(const WCHAR *) { return E_NOTIMPL; }

STDMETHODIMP CJovHttpAsfReader::GetProtocolName(WCHAR *pwszProtocol, DWORD *pcchProtocol)
{
    if (!pcchProtocol)
        return E_POINTER;
    // The count includes the terminator: "http" plus NUL is 5. A null buffer only queries the size
    // and succeeds; a short buffer gets the size and kAsfBufferTooSmall.
    if (!pwszProtocol || *pcchProtocol < 5) {
        *pcchProtocol = 5;
        return pwszProtocol ? kAsfBufferTooSmall : S_OK;
    }
    memcpy(pwszProtocol, L"http", 5 * sizeof(WCHAR));
    *pcchProtocol = 5;
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::StartAtMarker(WORD, QWORD, float, void *) { return E_NOTIMPL; }

STDMETHODIMP CJovHttpAsfReader::GetOutputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE *, BYTE *, WORD *)
{
    return E_NOTIMPL;
}

STDMETHODIMP CJovHttpAsfReader::SetOutputSetting(DWORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE *, WORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP CJovHttpAsfReader::Preroll(QWORD, QWORD, float) { return E_NOTIMPL; }

STDMETHODIMP CJovHttpAsfReader::SetLogClientID(BOOL) { return S_OK; }

STDMETHODIMP CJovHttpAsfReader::GetLogClientID(BOOL *pfLogClientID)
{
    if (!pfLogClientID)
        return E_POINTER;
    *pfLogClientID = FALSE;
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::StopBuffering() { return S_OK; }

STDMETHODIMP CJovHttpAsfReader::OpenStream(IStream *, IWMReaderCallback *, void *) { return E_NOTIMPL; }

// IWMHeaderInfo: the stream header's file-level attributes.

STDMETHODIMP CJovHttpAsfReader::GetAttributeCount(WORD stream_num, WORD *attributes)
{
    if (!attributes)
        return E_POINTER;
    Lock lock(&m_csReader);
    *attributes = stream_num == 0 ? static_cast<WORD>(m_header.attributes.size()) : 0;
    return S_OK;
}

STDMETHODIMP CJovHttpAsfReader::GetAttributeByIndex(WORD index, WORD *stream_num, WCHAR *name, WORD *name_len,
                                                    WMT_ATTR_DATATYPE *type, BYTE *value, WORD *length)
{
    if (!stream_num || !name_len || !type || !length)
        return E_POINTER;
    Lock lock(&m_csReader);
    // stream_num is read as an input here and must be 0.
    if (*stream_num != 0 || index >= m_header.attributes.size())
        return E_INVALIDARG;
    const AsfAttribute &a = m_header.attributes[index];
    HRESULT hr = JovCopyName(a.name, name, name_len);
    if (FAILED(hr))
        return hr;
    // Looks up the value by name; critical sections are re-entrant on one thread, so taking
    // m_csReader again there does not block.
    return GetAttributeByName(stream_num, a.name.c_str(), type, value, length);
}

STDMETHODIMP CJovHttpAsfReader::GetAttributeByName(WORD *stream_num, LPCWSTR name, WMT_ATTR_DATATYPE *type,
                                                   BYTE *value, WORD *length)
{
    if (!stream_num || !name || !type || !length)
        return E_POINTER;
    Lock lock(&m_csReader);
    // Any stream number other than 0 gives kNotFound.
    const AsfAttribute *a = *stream_num == 0 ? m_header.FindAttribute(name) : nullptr;
    return a ? CopyAsfAttributeValue(*a, type, value, length) : kNotFound;
}

STDMETHODIMP CJovHttpAsfReader::SetAttribute(WORD, LPCWSTR, WMT_ATTR_DATATYPE, const BYTE *, WORD)
{
    return E_NOTIMPL;  // a received header is not changed
}
