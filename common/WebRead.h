// Reading a web resource (http or https) whole, within a time limit, with a
// transfer that stops as soon as its reader gives up.
//
// The system's URL moniker cannot be stopped here: under Wine its blocking
// open downloads the whole body before it returns, aborting its binding
// leaves the platform's HTTP layer reading the rest of the body to throw it
// away (without end from a server that keeps sending), and what it read
// stays in the download cache. A server the control may open is a
// deployment's own, but an overloaded, misconfigured or hostile one must not
// keep a host's threads, its network or its disk. So web reads go through
// WinHTTP, which closes the connection when its request is closed, keeps no
// cache, and bounds every wait for the server.
#pragma once
#include <windows.h>

#include <functional>
#include <vector>

namespace jov {

// True for the locations ReadFromWeb reads: http:// and https:// URLs.
bool IsWebLocation(const wchar_t *location);

// Lets another thread end a web read: Stop closes its request, so that a
// read waiting for bytes returns and the connection is closed at once, and a
// read that has not yet started never starts. Stop is for good.
class WebReadStop {
public:
    WebReadStop();
    ~WebReadStop();
    WebReadStop(const WebReadStop &) = delete;
    WebReadStop &operator=(const WebReadStop &) = delete;

    void Stop();
    bool Stopped() const;

    // For ReadFromWeb: the request now running (false when already stopped),
    // and its end (false when Stop has closed it meanwhile; its reader then
    // must not close it again).
    bool Attach(void *request);
    bool Detach();

private:
    mutable CRITICAL_SECTION m_csRequest;  // guards both below
    void *m_request = nullptr;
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
// Stopped by its WebReadStop.
constexpr HRESULT kWebReadStopped = E_ABORT;

// Reads location whole into sink within timeoutMs (every wait for the
// server included; the read ends by itself then) and refuses a body of more
// than maxBytes as soon as the server announces it or sends more. stop may
// be null. S_OK once the whole body was handed on.
HRESULT ReadFromWeb(const wchar_t *location, DWORD timeoutMs, ULONGLONG maxBytes, WebReadStop *stop,
                    const WebReadSink &sink);

// ReadFromWeb into memory: the whole body, appended to bytes (which holds a
// part of it when the read failed).
HRESULT ReadWebBytes(const wchar_t *location, DWORD timeoutMs, ULONGLONG maxBytes, std::vector<BYTE> *bytes);

}  // namespace jov
