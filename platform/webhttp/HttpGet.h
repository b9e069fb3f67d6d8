// One HTTP/1.1 GET over plain TCP, bounded in time, in memory and in what it
// takes from the server: every wait ends at one deadline for the whole
// exchange and at once on Cancel from another thread, the response head has a
// size limit, and the body's framing (its length or its chunks) is checked
// byte for byte. It follows no redirect and knows nothing of proxies beyond
// sending a request to one: the caller decides where each hop goes.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <functional>
#include <string>

#include "platform/asfstream/HttpStream.h"

// A Content-Length value: decimal digits only, 1 to 19 of them (no sign,
// no blank inside, no suffix). False for anything else.
bool ParseHttpLength(const std::string &text, ULONGLONG *value);

// Where a GET goes: the server named by the URL, or the proxy that relays it.
struct HttpGetTarget {
    std::string host;       // the URL's host (an IPv6 address without brackets)
    unsigned short port = 80;
    std::string pathQuery;  // from the URL: "/" at least
    std::string proxyHost;  // empty: straight to the server
    unsigned short proxyPort = 0;
};

// The response head as far as a reader needs it.
struct HttpGetHead {
    int status = 0;
    std::string location;  // the Location header, as sent
    bool lengthKnown = false;
    ULONGLONG length = 0;
};

class CHttpGet {
public:
    CHttpGet();
    ~CHttpGet();
    CHttpGet(const CHttpGet &) = delete;
    CHttpGet &operator=(const CHttpGet &) = delete;

    // The head's answer: S_OK reads the body, S_FALSE ends the exchange here
    // (a redirect, a refusal), a failure ends it with that failure.
    using HeadSink = std::function<HRESULT(const HttpGetHead &)>;
    using DataSink = std::function<HRESULT(const BYTE *, DWORD)>;

    // False when Windows Sockets or its events could not be had.
    bool Valid() const { return m_winsock && m_connection.Valid(); }
    // One GET. S_OK once the head's answer was S_FALSE or the whole body was
    // handed on; kTimedOut at the deadline; E_ABORT once cancelled;
    // kBadAnswer for bytes that are no HTTP this reader takes (a head of more
    // than kMaxHead bytes, a malformed status line, header, length or chunk,
    // a NUL in a header); HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) for a body cut
    // short; CHttpConnection::kNoSuchHost for a name (the server's or the
    // proxy's) that cannot be resolved.
    HRESULT Run(const HttpGetTarget &target, const CDeadline &deadline, const HeadSink &head,
                const DataSink &data);
    // Any thread: ends the exchange now running at once, and every later one.
    void Cancel() { m_connection.Cancel(); }

    // The most a response head (its interim heads and the trailer included)
    // may hold: what Windows' own HTTP stack takes by default.
    static constexpr size_t kMaxHead = 64 * 1024;
    static const HRESULT kTimedOut;
    static const HRESULT kBadAnswer;

private:
    HRESULT ReadHead(const CDeadline &deadline, HttpGetHead *head, bool *chunked);
    HRESULT ReadBody(const CDeadline &deadline, const HttpGetHead &head, bool chunked, const DataSink &data);
    HRESULT ReadChunked(const CDeadline &deadline, const DataSink &data);
    // Makes at least one more byte than the buffer holds available; S_FALSE
    // when the server closed.
    HRESULT Fill(const CDeadline &deadline);
    // A line ending in CRLF from the buffer, at most limit bytes.
    HRESULT ReadLine(const CDeadline &deadline, size_t limit, std::string *line);

    // Each reader holds Windows Sockets for itself: a host of the control
    // need not have started it.
    bool m_winsock = false;
    CHttpConnection m_connection;
    std::string m_buffer;   // received and not yet taken
    size_t m_headBytes = 0;  // head bytes taken so far in this exchange
};
