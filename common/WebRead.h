// Reading a web resource (http or https) whole, within a time limit, with a
// transfer that stops as soon as its reader gives up.
//
// The system's URL moniker cannot be stopped here: under Wine its blocking
// open downloads the whole body before it returns, aborting its binding
// leaves the platform's HTTP layer reading the rest of the body to throw it
// away (without end from a server that keeps sending), and what it read
// stays in the download cache. Wine's WinHTTP cannot end a read either while
// the server is still sending its response head (closing the request does not
// end WinHttpReceiveResponse, and its header size limit is not applied), so a
// server that sends headers slowly or without end would keep the read, its
// thread and its memory. A server the control may open is a deployment's own,
// but an overloaded, misconfigured, hostile or taken-over one must not keep a
// host's threads, its network, its memory or its disk, nor lead the control
// to another site. So http reads go through the project's own bounded reader
// (platform/webhttp) and https reads through WinHTTP, each hop of a redirect
// is checked against the allowed sites, and the user's proxy is used.
#pragma once
#include <windows.h>

#include <functional>
#include <vector>

namespace jov {

// True for the locations ReadFromWeb reads: http:// and https:// URLs.
bool IsWebLocation(const wchar_t *location);

// Lets another thread end a web read: Stop ends the exchange now running, so
// that a read waiting for bytes returns and the connection is closed at once,
// and a read that has not yet started never starts. Stop is for good.
class WebReadStop {
public:
    WebReadStop();
    ~WebReadStop();
    WebReadStop(const WebReadStop &) = delete;
    WebReadStop &operator=(const WebReadStop &) = delete;

    void Stop();
    bool Stopped() const;

    // For ReadFromWeb: how to end the exchange now running (false when
    // already stopped), and its end (false when Stop has ended it meanwhile:
    // a request Stop closed must not be closed again).
    bool Attach(std::function<void()> cancel);
    bool Detach();

private:
    mutable CRITICAL_SECTION m_csRequest;  // guards both below
    std::function<void()> m_cancel;
    bool m_stopped = false;
};

// What ReadFromWeb hands on: the length the server announced (once, before
// any data; known false when it announced none), then the body in pieces.
// A failure either returns ends the read with that failure.
struct WebReadSink {
    std::function<HRESULT(ULONGLONG length, bool known)> length;
    std::function<HRESULT(const BYTE *data, DWORD size)> data;
};

// The answers of ReadFromWeb besides the sink's and the system's own.
// The time limit passed first (the system's "wait timed out").
constexpr HRESULT kWebReadTimedOut = static_cast<HRESULT>(0x80070102);
// The body is larger than the reader takes ("file too large").
constexpr HRESULT kWebReadTooLarge = static_cast<HRESULT>(0x800700DF);
// The server answered with a status other than success.
constexpr HRESULT kWebReadRefused = static_cast<HRESULT>(0x800C0005);  // INET_E_RESOURCE_NOT_FOUND
// The server (401) or the proxy (407) asked for a sign-in, which the web
// reader does not do: the system's own answers for those statuses, whose
// texts name them ("Unauthorized", "Proxy authentication required").
constexpr HRESULT kWebReadServerSignIn = static_cast<HRESULT>(0x80190191);  // HTTP_E_STATUS_DENIED
constexpr HRESULT kWebReadProxySignIn = static_cast<HRESULT>(0x80190197);   // HTTP_E_STATUS_PROXY_AUTH_REQ
// Stopped by its WebReadStop.
constexpr HRESULT kWebReadStopped = E_ABORT;
// A redirect that leads off the allowed sites, to another scheme than http or
// https, or from https to http, and any address (given or redirected to) that
// the allow list refuses: refused as the control refuses such an address
// given to it directly.
constexpr HRESULT kWebReadNotAllowed = E_ACCESSDENIED;
// The server's bytes are no HTTP the reader takes: a response head larger
// than its limit, a malformed status line, header, length or chunk.
constexpr HRESULT kWebReadBadAnswer = static_cast<HRESULT>(0x8007000D);  // ERROR_INVALID_DATA

// The server's name, or the proxy's, could not be resolved to an address
// (the system's "no such host is known").
constexpr HRESULT kWebReadNoSuchHost = static_cast<HRESULT>(0x80072AF9);  // WSAHOST_NOT_FOUND

// What one of the answers above means, in words a host can show (the system
// has no text for some of them); null for any other answer.
const wchar_t *WebReadMessage(HRESULT hr);

// A read that its caller stops at a deadline of its own runs with a time
// limit this much later: the stop is what ends it, and its own limit ends it
// only when no stop comes.
constexpr DWORD kWebReadBackstopMs = 10000;

// Redirects a read follows at most, as Windows' own HTTP stack does.
constexpr int kMostWebRedirects = 10;

// Reads location whole into sink within timeoutMs (every wait for the
// server included; the read ends by itself then) and refuses a body of more
// than maxBytes as soon as the server announces it or sends more. stop may
// be null. S_OK once the whole body was handed on. A redirect is followed
// only to an allowed site (IsAllowedSiteUrl), never from https to http, at
// most kMostWebRedirects times; whether the location itself is on the allowed
// sites is the caller's to check, but every hop connects to the host and
// port the allow list reads in it (UrlHostPort), and one the allow list
// refuses is refused with kWebReadNotAllowed. An address whose query or
// fragment comes before any path is read with the path "/", as browsers read
// it. A 401 or 407 ends the read with kWebReadServerSignIn or
// kWebReadProxySignIn; a name that cannot be resolved, kWebReadNoSuchHost.
HRESULT ReadFromWeb(const wchar_t *location, DWORD timeoutMs, ULONGLONG maxBytes, WebReadStop *stop,
                    const WebReadSink &sink);

// ReadFromWeb into memory: the whole body, appended to bytes (which holds a
// part of it when the read failed).
HRESULT ReadWebBytes(const wchar_t *location, DWORD timeoutMs, ULONGLONG maxBytes, std::vector<BYTE> *bytes,
                     WebReadStop *stop = nullptr);

// Where a redirect from the URL from to the Location header location leads
// (a relative location is taken against from): S_OK with *to set when the
// read may follow it (blanks and bytes outside ASCII after the host escaped,
// as in an address given directly), kWebReadNotAllowed when it leads off the
// allowed sites, to another scheme or from https to http, kWebReadBadAnswer
// for a location that is no URL.
HRESULT WebRedirectTarget(const std::wstring &from, const std::string &location, std::wstring *to);

}  // namespace jov
