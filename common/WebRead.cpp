#include "common/WebRead.h"

#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cwchar>
#include <string>
#include <vector>

#include "common/UrlAllowList.h"
#include "common/WebProxy.h"
#include "platform/webhttp/HttpGet.h"

namespace {

// What one WinHttpReadData asks for.
constexpr DWORD kReadPiece = 64 * 1024;

// The user's configuration script (WebProxy.h) gets at most half of the
// read's own time (the caller's deadline when it stops the read itself,
// kWebReadBackstopMs before the read's limit), and at most 5 s: a script
// served from the user's network answers at once, and one that does not
// load, loads slowly or never ends leaves the read the rest, which goes on
// as without a script (the fixed proxy if one is set, else straight), as a
// browser goes on without one. Under Wine the script's child process alone
// takes 1-3 s to start and answer on a busy machine.
constexpr DWORD kScriptShareDivisor = 2;
constexpr DWORD kMostScriptMs = 5000;

DWORD ScriptShare(DWORD timeoutMs)
{
    const DWORD own = timeoutMs > jov::kWebReadBackstopMs ? timeoutMs - jov::kWebReadBackstopMs : timeoutMs;
    return std::min(own / kScriptShareDivisor, kMostScriptMs);
}

DWORD TimeLeft(DWORD start, DWORD timeoutMs)
{
    const DWORD spent = GetTickCount() - start;
    return spent < timeoutMs ? timeoutMs - spent : 0;
}

bool IsPrintableAscii(const std::wstring &text)
{
    for (wchar_t c : text)
        if (c <= 0x20 || c >= 0x7f)
            return false;
    return true;
}

std::string Narrow(const std::wstring &ascii) { return std::string(ascii.begin(), ascii.end()); }

// A path as it goes on the wire: UTF-8, with blanks, controls and every byte
// outside ASCII escaped, as browsers send a path typed with them.
std::string EscapedPath(const std::wstring &path)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, path.c_str(), static_cast<int>(path.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string utf8(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, path.c_str(), static_cast<int>(path.size()), &utf8[0], n, nullptr, nullptr);
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : utf8) {
        if (c <= 0x20 || c >= 0x7f) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// One hop of a read: the URL taken apart.
struct Hop {
    bool secure = false;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring pathQuery;
};

// The hop as the allow list reads it: the host and port it checked are the
// ones connected to, and its path is what follows them. Neither transport
// reads the address again: the own reader and WinHTTP are each handed the
// host, the port and the path apart, and the proxy lookup is handed the
// address spelled again from them (HopUrl), so no reader on the way can take
// another host from it (WinHTTP's URL reader takes "http://a?@b/" as b, and
// "http://a?x" as the host "a?x").
HRESULT CrackHop(const std::wstring &url, Hop *hop)
{
    // The checker reads bytes: a character outside ASCII stands as a byte
    // it refuses before the path.
    const size_t start = url.find(L"://");
    if (start == std::wstring::npos)
        return jov::kWebReadNotAllowed;
    const std::wstring head = url.substr(0, url.find(L'/', start + 3));
    std::string text;
    for (wchar_t c : head)
        text += c < 0x80 ? static_cast<char>(c) : '\x80';
    std::string host;
    unsigned port = 0;
    if (!UrlHostPort(text.c_str(), host, port))
        return jov::kWebReadNotAllowed;
    hop->secure = _wcsnicmp(url.c_str(), L"https://", 8) == 0;
    hop->host.assign(host.begin(), host.end());
    hop->port = static_cast<INTERNET_PORT>(port);
    // The path and query from the end of the host on; a query with no path
    // before it has the path "/", as browsers read it. The fragment is the
    // client's, never sent.
    hop->pathQuery = url.substr(std::min(url.find_first_of(L"/?#", start + 3), url.size()));
    hop->pathQuery.erase(std::min(hop->pathQuery.find(L'#'), hop->pathQuery.size()));
    if (hop->pathQuery.empty() || hop->pathQuery[0] != L'/')
        hop->pathQuery.insert(0, L"/");
    return S_OK;
}

// The hop's address as the allow list read it, for the proxy lookup.
std::wstring HopUrl(const Hop &hop)
{
    return (hop.secure ? L"https://" : L"http://") + hop.host + L":" + std::to_wstring(hop.port) + hop.pathQuery;
}

// "host:port" into its parts; false when it is none.
bool SplitHostPort(const std::wstring &text, std::string *host, unsigned short *port)
{
    const size_t colon = text.rfind(L':');
    if (colon == std::wstring::npos || colon == 0 || !IsPrintableAscii(text))
        return false;
    std::wstring name = text.substr(0, colon);
    if (name.size() > 2 && name.front() == L'[' && name.back() == L']')
        name = name.substr(1, name.size() - 2);
    const unsigned long value = wcstoul(text.c_str() + colon + 1, nullptr, 10);
    if (!value || value > 65535)
        return false;
    *host = Narrow(name);
    *port = static_cast<unsigned short>(value);
    return true;
}

// What one exchange answered: a body handed on, or where a redirect leads.
struct Exchange {
    bool redirect = false;
    std::string location;
    ULONGLONG received = 0;
};

// The head's verdict, shared by both transports: success reads the body
// (its announced length first to the sink), a redirect ends the exchange
// with its location, anything else refuses.
HRESULT TakeHead(int status, bool hasLength, ULONGLONG length, const std::string &location, ULONGLONG maxBytes,
                 const jov::WebReadSink &sink, Exchange *exchange)
{
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        exchange->redirect = true;
        exchange->location = location;
        return S_FALSE;
    }
    // The control signs in nowhere: a sign-in asked for ends the read with
    // an answer that says whose it was.
    if (status == 401)
        return jov::kWebReadServerSignIn;
    if (status == 407)
        return jov::kWebReadProxySignIn;
    if (status < 200 || status >= 300)
        return jov::kWebReadRefused;
    if (hasLength && length > maxBytes)
        return jov::kWebReadTooLarge;
    return sink.length(length, hasLength);
}

HRESULT TakeData(const BYTE *data, DWORD size, ULONGLONG maxBytes, const jov::WebReadSink &sink, Exchange *exchange)
{
    exchange->received += size;
    if (exchange->received > maxBytes)
        return jov::kWebReadTooLarge;
    return sink.data(data, size);
}

// ---- http: the project's own bounded reader

HRESULT ExchangePlain(const Hop &hop, const std::wstring &proxy, DWORD start, DWORD timeoutMs, ULONGLONG maxBytes,
                      jov::WebReadStop *stop, const jov::WebReadSink &sink, Exchange *exchange)
{
    HttpGetTarget target;
    if (!IsPrintableAscii(hop.host))
        return E_INVALIDARG;
    target.host = Narrow(hop.host);
    target.port = hop.port;
    target.pathQuery = EscapedPath(hop.pathQuery);
    if (!proxy.empty() && !SplitHostPort(proxy, &target.proxyHost, &target.proxyPort))
        return E_INVALIDARG;
    CHttpGet get;
    if (!get.Valid())
        return E_OUTOFMEMORY;
    if (stop && !stop->Attach([&get] { get.Cancel(); }))
        return jov::kWebReadStopped;
    const HRESULT hr = get.Run(
        target, CDeadline(TimeLeft(start, timeoutMs)),
        [&](const HttpGetHead &head) {
            return TakeHead(head.status, head.lengthKnown, head.length, head.location, maxBytes, sink, exchange);
        },
        [&](const BYTE *data, DWORD size) { return TakeData(data, size, maxBytes, sink, exchange); });
    if (stop)
        stop->Detach();
    if (hr == CHttpGet::kTimedOut)
        return jov::kWebReadTimedOut;
    return hr;
}

// ---- https: WinHTTP, which does the TLS

class Handle {
public:
    explicit Handle(HINTERNET h) : m_h(h) {}
    ~Handle()
    {
        if (m_h)
            WinHttpCloseHandle(m_h);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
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
        m_attached = m_h && m_stop && m_stop->Attach([h] { WinHttpCloseHandle(h); });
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

HRESULT Failure(const RequestHandle &request, DWORD start, DWORD timeoutMs)
{
    const DWORD error = GetLastError();
    if (request.Stopped())
        return jov::kWebReadStopped;
    if (error == ERROR_WINHTTP_TIMEOUT || !TimeLeft(start, timeoutMs))
        return jov::kWebReadTimedOut;
    if (error == ERROR_WINHTTP_HEADER_SIZE_OVERFLOW || error == ERROR_WINHTTP_INVALID_SERVER_RESPONSE)
        return jov::kWebReadBadAnswer;
    if (error == ERROR_WINHTTP_NAME_NOT_RESOLVED)
        return jov::kWebReadNoSuchHost;
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

std::wstring QueryText(HINTERNET request, DWORD what, DWORD index, bool *present)
{
    wchar_t text[2048] = {};
    DWORD size = sizeof text;
    *present = WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text, &size, &index) != FALSE;
    return *present ? std::wstring(text) : std::wstring();
}

HRESULT ExchangeSecure(const Hop &hop, const std::wstring &proxy, DWORD start, DWORD timeoutMs, ULONGLONG maxBytes,
                       jov::WebReadStop *stop, const jov::WebReadSink &sink, Exchange *exchange)
{
    Handle session(proxy.empty() ? WinHttpOpen(L"JovMediaPlayer", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                               WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)
                                 : WinHttpOpen(L"JovMediaPlayer", WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(),
                                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.Get())
        return HRESULT_FROM_WIN32(GetLastError());
    Handle connection(WinHttpConnect(session.Get(), hop.host.c_str(), hop.port, 0));
    if (!connection.Get())
        return HRESULT_FROM_WIN32(GetLastError());
    RequestHandle request(WinHttpOpenRequest(connection.Get(), L"GET", hop.pathQuery.c_str(), nullptr,
                                             WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE),
                          stop);
    if (!request.Get())
        return HRESULT_FROM_WIN32(GetLastError());
    if (request.Stopped())
        return jov::kWebReadStopped;
    // Each hop is the caller's to check; the connection is not kept for
    // another request; the head's limit is what Windows applies.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request.Get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    WinHttpSetOption(request.Get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    DWORD headLimit = static_cast<DWORD>(CHttpGet::kMaxHead);
    WinHttpSetOption(request.Get(), WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &headLimit, sizeof headLimit);

    LimitWaits(request.Get(), TimeLeft(start, timeoutMs));
    if (!WinHttpSendRequest(request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.Get(), nullptr))
        return Failure(request, start, timeoutMs);
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.Get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return Failure(request, start, timeoutMs);
    // The length as the own reader takes it: plain digits, once.
    bool hasLength = false, second = false;
    const std::wstring lengthText = QueryText(request.Get(), WINHTTP_QUERY_CONTENT_LENGTH, 0, &hasLength);
    QueryText(request.Get(), WINHTTP_QUERY_CONTENT_LENGTH, 1, &second);
    ULONGLONG length = 0;
    if (hasLength) {
        if (second || !IsPrintableAscii(lengthText) || !ParseHttpLength(Narrow(lengthText), &length))
            return jov::kWebReadBadAnswer;
    }
    bool hasLocation = false;
    const std::wstring location = QueryText(request.Get(), WINHTTP_QUERY_LOCATION, 0, &hasLocation);
    // The Location as the bytes it came as (WinHTTP widens each one); a
    // character no byte makes leaves it no URL.
    std::string locationBytes;
    for (wchar_t c : location) {
        if (c > 0xff) {
            locationBytes.clear();
            break;
        }
        locationBytes += static_cast<char>(c);
    }
    HRESULT hr = TakeHead(static_cast<int>(status), hasLength, length, locationBytes, maxBytes, sink, exchange);
    if (hr != S_OK)
        return hr == S_FALSE ? S_OK : hr;

    std::vector<BYTE> piece;
    try {
        piece.resize(kReadPiece);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    for (;;) {
        const DWORD left = TimeLeft(start, timeoutMs);
        if (!left)
            return jov::kWebReadTimedOut;
        LimitWaits(request.Get(), left);
        DWORD got = 0;
        if (!WinHttpReadData(request.Get(), piece.data(), kReadPiece, &got))
            return Failure(request, start, timeoutMs);
        if (request.Stopped())
            return jov::kWebReadStopped;
        if (!got)
            break;
        hr = TakeData(piece.data(), got, maxBytes, sink, exchange);
        if (FAILED(hr))
            return hr;
    }
    // A connection that ended before the announced end leaves the body cut.
    if (hasLength && exchange->received != length)
        return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    return S_OK;
}

}  // namespace

namespace jov {

const wchar_t *WebReadMessage(HRESULT hr)
{
    struct Message {
        HRESULT hr;
        const wchar_t *text;
    };
    static const Message kMessages[] = {
        {kWebReadTimedOut, L"The server did not answer in time."},
        {kWebReadTooLarge, L"The server's answer is larger than the control takes."},
        {kWebReadRefused, L"The server refused the address."},
        {kWebReadServerSignIn, L"The server asked for a sign-in, which this control does not do."},
        {kWebReadProxySignIn, L"The proxy asked for a sign-in, which this control does not do."},
        {kWebReadStopped, L"The read was stopped."},
        {kWebReadNotAllowed, L"The address is not one of the sites this control may open."},
        {kWebReadBadAnswer, L"The server's answer is not HTTP the control takes."},
        {kWebReadNoSuchHost, L"The server's name (or the proxy's) could not be found."},
    };
    for (const Message &m : kMessages)
        if (m.hr == hr)
            return m.text;
    return nullptr;
}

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
    // Ending the exchange from here ends a read that waits for bytes at
    // once, and closes the connection instead of reading the rest away.
    if (m_cancel)
        m_cancel();
    m_cancel = nullptr;
    LeaveCriticalSection(&m_csRequest);
}

bool WebReadStop::Stopped() const
{
    EnterCriticalSection(&m_csRequest);
    const bool stopped = m_stopped;
    LeaveCriticalSection(&m_csRequest);
    return stopped;
}

bool WebReadStop::Attach(std::function<void()> cancel)
{
    EnterCriticalSection(&m_csRequest);
    const bool attached = !m_stopped;
    if (attached)
        m_cancel = std::move(cancel);
    LeaveCriticalSection(&m_csRequest);
    return attached;
}

bool WebReadStop::Detach()
{
    EnterCriticalSection(&m_csRequest);
    const bool stillAttached = m_cancel != nullptr;
    m_cancel = nullptr;
    LeaveCriticalSection(&m_csRequest);
    return stillAttached;
}

HRESULT WebRedirectTarget(const std::wstring &from, const std::string &locationText, std::wstring *to)
{
    to->clear();
    // The fragment stays on until the hop is read: "http://a#@b/" is a to
    // the allow list and b to WinHTTP, and is refused whole (the hop itself
    // never sends it). A location that is only a fragment leads nowhere, and
    // a control character makes the header no URL.
    const std::string &location = locationText;
    if (location.empty() || location[0] == '#')
        return kWebReadBadAnswer;
    for (char c : location)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return kWebReadBadAnswer;
    const std::string base = Narrow(from);
    const size_t schemeEnd = base.find("://");
    if (schemeEnd == std::string::npos)
        return kWebReadBadAnswer;
    const size_t authorityEnd = std::min(base.find_first_of("/?#", schemeEnd + 3), base.size());
    std::string target;
    const size_t colon = location.find(':');
    const bool hasScheme = colon != std::string::npos && colon > 0 && location.find_first_of("/?#") > colon;
    if (hasScheme) {
        target = location;
    } else if (location.compare(0, 2, "//") == 0) {
        target = base.substr(0, schemeEnd + 1) + location;
    } else if (location[0] == '/') {
        target = base.substr(0, authorityEnd) + location;
    } else if (location[0] == '?') {
        target = base.substr(0, std::min(base.find_first_of("?#", authorityEnd), base.size())) + location;
    } else {
        const std::string path = base.substr(authorityEnd, base.find_first_of("?#", authorityEnd) - authorityEnd);
        const size_t slash = path.rfind('/');
        target = base.substr(0, authorityEnd) + (slash == std::string::npos ? "/" : path.substr(0, slash + 1)) +
                 location;
    }
    // Blanks and bytes outside ASCII (UTF-8, as servers send them) after the
    // host are escaped as the path of an address given directly is; before
    // it they stay, and the allow list refuses them.
    const size_t targetHost = target.find("://");
    if (targetHost != std::string::npos) {
        static const char hex[] = "0123456789ABCDEF";
        const size_t pathStart = std::min(target.find_first_of("/?#", targetHost + 3), target.size());
        std::string escaped = target.substr(0, pathStart);
        for (size_t i = pathStart; i < target.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(target[i]);
            if (c == ' ' || c >= 0x80) {
                escaped += '%';
                escaped += hex[c >> 4];
                escaped += hex[c & 15];
            } else {
                escaped += static_cast<char>(c);
            }
        }
        target = escaped;
    }
    std::string scheme = target.substr(0, std::min(target.find(':'), target.size()));
    for (char &c : scheme)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    const bool secureFrom = _strnicmp(base.c_str(), "https:", 6) == 0;
    // Only the web's two schemes; never from a secure page to a plain one;
    // only to a site the control may open at all.
    if ((scheme != "http" && scheme != "https") || (secureFrom && scheme == "http") ||
        !IsAllowedSiteUrl(target.c_str()))
        return kWebReadNotAllowed;
    to->assign(target.begin(), target.end());
    return S_OK;
}

HRESULT ReadFromWeb(const wchar_t *location, DWORD timeoutMs, ULONGLONG maxBytes, WebReadStop *stop,
                    const WebReadSink &sink)
{
    if (!IsWebLocation(location) || !sink.length || !sink.data)
        return E_INVALIDARG;
    const DWORD start = GetTickCount();
    std::wstring url = location;
    for (int redirects = 0;; ++redirects) {
        if (stop && stop->Stopped())
            return kWebReadStopped;
        if (!TimeLeft(start, timeoutMs))
            return kWebReadTimedOut;
        Hop hop;
        const HRESULT cracked = CrackHop(url, &hop);
        if (FAILED(cracked))
            return cracked;
        const std::wstring proxy =
            FindWebProxy(HopUrl(hop).c_str(), std::min(ScriptShare(timeoutMs), TimeLeft(start, timeoutMs)), stop);
        if (stop && stop->Stopped())
            return kWebReadStopped;
        if (!TimeLeft(start, timeoutMs))
            return kWebReadTimedOut;
        Exchange exchange;
        const HRESULT hr = hop.secure ? ExchangeSecure(hop, proxy, start, timeoutMs, maxBytes, stop, sink, &exchange)
                                      : ExchangePlain(hop, proxy, start, timeoutMs, maxBytes, stop, sink, &exchange);
        if (stop && stop->Stopped())
            return kWebReadStopped;
        if (FAILED(hr) || !exchange.redirect)
            return hr;
        if (redirects >= kMostWebRedirects)
            return kWebReadRefused;
        std::wstring next;
        const HRESULT allowed = WebRedirectTarget(url, exchange.location, &next);
        if (FAILED(allowed))
            return allowed;
        url = next;
    }
}

HRESULT ReadWebBytes(const wchar_t *location, DWORD timeoutMs, ULONGLONG maxBytes, std::vector<BYTE> *bytes,
                     WebReadStop *stop)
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
    return ReadFromWeb(location, timeoutMs, maxBytes, stop, sink);
}

}  // namespace jov
