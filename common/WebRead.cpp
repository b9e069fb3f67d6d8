#include "common/WebRead.h"

#include <winhttp.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// What one WinHttpReadData asks for.
constexpr DWORD kReadPiece = 64 * 1024;

DWORD TimeLeft(DWORD start, DWORD timeoutMs)
{
    const DWORD spent = GetTickCount() - start;
    return spent < timeoutMs ? timeoutMs - spent : 0;
}

// Every wait for the server (name, connection, sending, the answer's
// headers, each piece of the body) ends within leftMs. WinHTTP takes 0 as
// "no limit", so the shortest wait is a millisecond.
void LimitWaits(HINTERNET request, DWORD leftMs)
{
    const int ms = static_cast<int>(std::min<DWORD>(std::max<DWORD>(leftMs, 1), INT_MAX));
    WinHttpSetTimeouts(request, ms, ms, ms, ms);
    DWORD answer = static_cast<DWORD>(ms);
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answer, sizeof answer);
}

class SessionHandle {
public:
    explicit SessionHandle(HINTERNET h) : m_h(h) {}
    ~SessionHandle()
    {
        if (m_h)
            WinHttpCloseHandle(m_h);
    }
    SessionHandle(const SessionHandle &) = delete;
    SessionHandle &operator=(const SessionHandle &) = delete;
    HINTERNET Get() const { return m_h; }

private:
    HINTERNET m_h = nullptr;
};

// The request, closed by its WebReadStop when that stops it and here
// otherwise.
class RequestHandle {
public:
    RequestHandle(HINTERNET h, jov::WebReadStop *stop) : m_h(h), m_stop(stop)
    {
        m_attached = m_h && m_stop && m_stop->Attach(m_h);
    }
    ~RequestHandle()
    {
        if (m_attached && !m_stop->Detach())
            return;  // the stop closed it
        if (m_h)
            WinHttpCloseHandle(m_h);
    }
    RequestHandle(const RequestHandle &) = delete;
    RequestHandle &operator=(const RequestHandle &) = delete;
    HINTERNET Get() const { return m_h; }
    bool Stopped() const { return m_stop && m_stop->Stopped(); }

private:
    HINTERNET m_h = nullptr;
    jov::WebReadStop *m_stop = nullptr;
    bool m_attached = false;
};

// Why a WinHTTP call failed, as the read's answer.
HRESULT Failure(const RequestHandle &request, DWORD start, DWORD timeoutMs)
{
    const DWORD error = GetLastError();
    if (request.Stopped())
        return jov::kWebReadStopped;
    if (error == ERROR_WINHTTP_TIMEOUT || !TimeLeft(start, timeoutMs))
        return jov::kWebReadTimedOut;
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// The announced body length; false when the server announced none.
bool AnnouncedLength(HINTERNET request, ULONGLONG *length)
{
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return false;
    wchar_t *end = nullptr;
    const ULONGLONG value = wcstoull(text, &end, 10);
    if (end == text || *end != L'\0')
        return false;
    *length = value;
    return true;
}

}  // namespace

namespace jov {

bool IsWebLocation(const wchar_t *location)
{
    return location && (_wcsnicmp(location, L"http://", 7) == 0 || _wcsnicmp(location, L"https://", 8) == 0);
}

WebReadStop::WebReadStop() { InitializeCriticalSection(&m_csRequest); }

WebReadStop::~WebReadStop() { DeleteCriticalSection(&m_csRequest); }

void WebReadStop::Stop()
{
    EnterCriticalSection(&m_csRequest);
    m_stopped = true;
    // Closing the request from here ends a read that waits for bytes at
    // once, and closes the connection instead of reading the rest away.
    if (m_request)
        WinHttpCloseHandle(static_cast<HINTERNET>(m_request));
    m_request = nullptr;
    LeaveCriticalSection(&m_csRequest);
}

bool WebReadStop::Stopped() const
{
    EnterCriticalSection(&m_csRequest);
    const bool stopped = m_stopped;
    LeaveCriticalSection(&m_csRequest);
    return stopped;
}

bool WebReadStop::Attach(void *request)
{
    EnterCriticalSection(&m_csRequest);
    const bool attached = !m_stopped;
    if (attached)
        m_request = request;
    LeaveCriticalSection(&m_csRequest);
    return attached;
}

bool WebReadStop::Detach()
{
    EnterCriticalSection(&m_csRequest);
    const bool stillOpen = m_request != nullptr;
    m_request = nullptr;
    LeaveCriticalSection(&m_csRequest);
    return stillOpen;
}

HRESULT ReadFromWeb(const wchar_t *location, DWORD timeoutMs, ULONGLONG maxBytes, WebReadStop *stop,
                    const WebReadSink &sink)
{
    if (!IsWebLocation(location) || !sink.length || !sink.data)
        return E_INVALIDARG;
    if (stop && stop->Stopped())
        return kWebReadStopped;
    const DWORD start = GetTickCount();
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(location, 0, 0, &parts) || !parts.lpszHostName || !parts.dwHostNameLength)
        return E_INVALIDARG;
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path = parts.lpszUrlPath ? std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) : L"";
    if (parts.lpszExtraInfo)
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty())
        path = L"/";

    SessionHandle session(WinHttpOpen(L"Jov", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                      WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.Get())
        return HRESULT_FROM_WIN32(GetLastError());
    SessionHandle connection(WinHttpConnect(session.Get(), host.c_str(), parts.nPort, 0));
    if (!connection.Get())
        return HRESULT_FROM_WIN32(GetLastError());
    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    RequestHandle request(WinHttpOpenRequest(connection.Get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                             WINHTTP_DEFAULT_ACCEPT_TYPES, secure),
                          stop);
    if (!request.Get())
        return HRESULT_FROM_WIN32(GetLastError());
    if (request.Stopped())
        return kWebReadStopped;

    LimitWaits(request.Get(), TimeLeft(start, timeoutMs));
    if (!WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.Get(), nullptr))
        return Failure(request, start, timeoutMs);
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return Failure(request, start, timeoutMs);
    if (status < 200 || status >= 300)
        return kWebReadRefused;
    ULONGLONG announced = 0;
    const bool known = AnnouncedLength(request.Get(), &announced);
    if (known && announced > maxBytes)
        return kWebReadTooLarge;
    HRESULT hr = sink.length(announced, known);
    if (FAILED(hr))
        return hr;

    std::vector<BYTE> piece;
    try {
        piece.resize(kReadPiece);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    ULONGLONG total = 0;
    for (;;) {
        const DWORD left = TimeLeft(start, timeoutMs);
        if (!left)
            return kWebReadTimedOut;
        LimitWaits(request.Get(), left);
        DWORD got = 0;
        if (!WinHttpReadData(request.Get(), piece.data(), kReadPiece, &got))
            return Failure(request, start, timeoutMs);
        if (request.Stopped())
            return kWebReadStopped;
        if (!got)
            break;
        total += got;
        if (total > maxBytes)
            return kWebReadTooLarge;
        hr = sink.data(piece.data(), got);
        if (FAILED(hr))
            return hr;
    }
    // A connection that ended before the announced end leaves the body cut.
    if (known && total != announced)
        return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    return S_OK;
}

HRESULT ReadWebBytes(const wchar_t *location, DWORD timeoutMs, ULONGLONG maxBytes, std::vector<BYTE> *bytes)
{
    if (!bytes)
        return E_POINTER;
    WebReadSink sink;
    sink.length = [bytes](ULONGLONG length, bool known) {
        if (known)
            bytes->reserve(bytes->size() + static_cast<size_t>(length));
        return S_OK;
    };
    sink.data = [bytes](const BYTE *data, DWORD size) {
        bytes->insert(bytes->end(), data, data + size);
        return S_OK;
    };
    return ReadFromWeb(location, timeoutMs, maxBytes, nullptr, sink);
}

}  // namespace jov
