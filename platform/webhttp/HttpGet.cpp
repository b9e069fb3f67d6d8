#include "platform/webhttp/HttpGet.h"

#include <algorithm>
#include <cctype>

const HRESULT CHttpGet::kTimedOut = CHttpConnection::kTimedOut;
const HRESULT CHttpGet::kBadAnswer = CHttpConnection::kBadAnswer;

namespace {

// What one receive takes, and the largest piece handed on at once.
constexpr int kPiece = 64 * 1024;
// A chunk's size line: the size and any extensions.
constexpr size_t kMaxChunkLine = 4096;
// Interim (1xx) heads a server may send before its answer.
constexpr int kMostInterimHeads = 8;

const HRESULT kCut = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);

std::string Lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Trim(const std::string &s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t'))
        --b;
    return s.substr(a, b - a);
}

bool IsTokenChar(char c)
{
    // strchr finds the terminator too: a NUL is no token character.
    return isalnum(static_cast<unsigned char>(c)) || (c != '\0' && strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// "HTTP/1.x NNN" and an optional reason.
int ParseStatusLine(const std::string &line)
{
    if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || !isdigit(static_cast<unsigned char>(line[7])) ||
        line[8] != ' ')
        return 0;
    int status = 0;
    for (size_t i = 9; i < 12; ++i) {
        if (!isdigit(static_cast<unsigned char>(line[i])))
            return 0;
        status = status * 10 + (line[i] - '0');
    }
    if (line.size() > 12 && line[12] != ' ')
        return 0;
    return status >= 100 ? status : 0;
}

std::string HostForHeader(const std::string &host, unsigned short port)
{
    const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return port == 80 ? name : name + ":" + std::to_string(port);
}

}  // namespace

bool ParseHttpLength(const std::string &text, ULONGLONG *value)
{
    if (text.empty() || text.size() > 19)
        return false;
    ULONGLONG v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<ULONGLONG>(c - '0');
    }
    *value = v;
    return true;
}

CHttpGet::CHttpGet()
{
    WSADATA data;
    m_winsock = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

CHttpGet::~CHttpGet()
{
    m_connection.Close();
    if (m_winsock)
        WSACleanup();
}

HRESULT CHttpGet::Fill(const CDeadline &deadline)
{
    if (!deadline.Left())
        return kTimedOut;
    char piece[16 * 1024];
    int got = 0;
    const HRESULT hr = m_connection.Receive(piece, sizeof piece, deadline, &got);
    if (hr != S_OK)
        return hr;
    m_buffer.append(piece, static_cast<size_t>(got));
    return S_OK;
}

HRESULT CHttpGet::ReadLine(const CDeadline &deadline, size_t limit, std::string *line)
{
    for (;;) {
        const size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            if (end >= limit)
                return kBadAnswer;
            // A bare LF ends a line too, as most clients take it; a CR
            // anywhere else is refused.
            line->assign(m_buffer, 0, end && m_buffer[end - 1] == '\r' ? end - 1 : end);
            m_buffer.erase(0, end + 1);
            if (line->find('\r') != std::string::npos)
                return kBadAnswer;
            return S_OK;
        }
        if (m_buffer.size() >= limit)
            return kBadAnswer;
        const HRESULT hr = Fill(deadline);
        if (hr == S_FALSE)
            return kCut;
        if (FAILED(hr))
            return hr;
    }
}

HRESULT CHttpGet::ReadHead(const CDeadline &deadline, HttpGetHead *head, bool *chunked)
{
    for (int interim = 0;; ++interim) {
        *head = HttpGetHead();
        *chunked = false;
        bool transferEncoding = false;
        bool location = false;
        std::string line;
        for (bool first = true;; first = false) {
            if (m_headBytes >= kMaxHead)
                return kBadAnswer;
            HRESULT hr = ReadLine(deadline, kMaxHead - m_headBytes, &line);
            if (hr == kCut)
                return kBadAnswer;  // closed before the head ended
            if (FAILED(hr))
                return hr;
            m_headBytes += line.size() + 2;
            if (first) {
                head->status = ParseStatusLine(line);
                if (!head->status)
                    return kBadAnswer;
                continue;
            }
            if (line.empty())
                break;
            // A NUL anywhere (a C reader would end the value there and read
            // a header the server did not send) is refused, as a folded line
            // (obsolete) that could hide a header is.
            const size_t colon = line.find(':');
            if (line.find('\0') != std::string::npos)
                return kBadAnswer;
            if (colon == std::string::npos || colon == 0)
                return kBadAnswer;
            for (size_t i = 0; i < colon; ++i)
                if (!IsTokenChar(line[i]))
                    return kBadAnswer;
            const std::string name = Lower(line.substr(0, colon));
            const std::string value = Trim(line.substr(colon + 1));
            if (name == "content-length") {
                // A second length, even an equal one, leaves the body's end
                // in doubt: refused, as one that is not a plain number.
                if (head->lengthKnown || !ParseHttpLength(value, &head->length))
                    return kBadAnswer;
                head->lengthKnown = true;
            } else if (name == "transfer-encoding") {
                // No coding is asked for, so only chunks are taken.
                if (transferEncoding || Lower(value) != "chunked")
                    return kBadAnswer;
                transferEncoding = true;
                *chunked = true;
            } else if (name == "location") {
                if (location)
                    return kBadAnswer;
                location = true;
                head->location = value;
            }
        }
        if (*chunked && head->lengthKnown)
            return kBadAnswer;  // two framings: which one the server meant is unknown
        if (head->status >= 200)
            return S_OK;
        // An interim answer (100 Continue) comes before the real one.
        if (head->status == 101 || interim >= kMostInterimHeads)
            return kBadAnswer;
    }
}

HRESULT CHttpGet::ReadChunked(const CDeadline &deadline, const DataSink &data)
{
    std::string line;
    for (;;) {
        HRESULT hr = ReadLine(deadline, kMaxChunkLine, &line);
        if (FAILED(hr))
            return hr;
        // The size in hex, then optional extensions after ';'.
        const std::string size = Trim(line.substr(0, line.find(';')));
        if (size.empty() || size.size() > 15)
            return kBadAnswer;
        ULONGLONG left = 0;
        for (char c : size) {
            if (!isxdigit(static_cast<unsigned char>(c)))
                return kBadAnswer;
            left = left * 16 + static_cast<ULONGLONG>(isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                                             : (tolower(c) - 'a' + 10));
        }
        if (!left)
            break;
        while (left) {
            if (m_buffer.empty()) {
                hr = Fill(deadline);
                if (hr == S_FALSE)
                    return kCut;
                if (FAILED(hr))
                    return hr;
            }
            const size_t take = static_cast<size_t>(std::min<ULONGLONG>(left, m_buffer.size()));
            hr = data(reinterpret_cast<const BYTE *>(m_buffer.data()), static_cast<DWORD>(take));
            if (FAILED(hr))
                return hr;
            m_buffer.erase(0, take);
            left -= take;
            if (!deadline.Left())
                return kTimedOut;
        }
        // Each chunk's data ends with a line break of its own.
        hr = ReadLine(deadline, 2, &line);
        if (hr == S_OK && !line.empty())
            hr = kBadAnswer;
        if (FAILED(hr))
            return hr;
    }
    // The trailer: header lines up to a blank one, within the head's limit.
    for (;;) {
        if (m_headBytes >= kMaxHead)
            return kBadAnswer;
        const HRESULT hr = ReadLine(deadline, kMaxHead - m_headBytes, &line);
        if (FAILED(hr))
            return hr;
        m_headBytes += line.size() + 2;
        if (line.empty())
            return S_OK;
        if (line.find(':') == std::string::npos || line.find('\0') != std::string::npos)
            return kBadAnswer;
    }
}

HRESULT CHttpGet::ReadBody(const CDeadline &deadline, const HttpGetHead &head, bool chunked, const DataSink &data)
{
    if (head.status == 204 || head.status == 304)
        return S_OK;
    if (chunked)
        return ReadChunked(deadline, data);
    ULONGLONG left = head.lengthKnown ? head.length : ~0ULL;
    for (;;) {
        if (!m_buffer.empty()) {
            const size_t take = static_cast<size_t>(std::min<ULONGLONG>(left, m_buffer.size()));
            for (size_t at = 0; at < take;) {
                const DWORD piece = static_cast<DWORD>(std::min<size_t>(take - at, kPiece));
                const HRESULT hr = data(reinterpret_cast<const BYTE *>(m_buffer.data()) + at, piece);
                if (FAILED(hr))
                    return hr;
                at += piece;
            }
            m_buffer.clear();  // what lies past the announced end is not the body's
            left -= take;
        }
        if (!left)
            return S_OK;
        const HRESULT hr = Fill(deadline);
        if (hr == S_FALSE)
            return head.lengthKnown ? kCut : S_OK;  // without a length the close ends the body
        if (FAILED(hr))
            return hr;
    }
}

HRESULT CHttpGet::Run(const HttpGetTarget &target, const CDeadline &deadline, const HeadSink &head,
                      const DataSink &data)
{
    if (!Valid())
        return E_OUTOFMEMORY;
    if (target.host.empty() || !target.port || target.pathQuery.empty() || target.pathQuery[0] != '/')
        return E_INVALIDARG;
    for (const std::string *text : {&target.host, &target.pathQuery, &target.proxyHost})
        for (char c : *text)
            if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                return E_INVALIDARG;
    m_buffer.clear();
    m_headBytes = 0;
    const bool proxied = !target.proxyHost.empty();
    HRESULT hr = proxied ? m_connection.Connect(target.proxyHost, std::to_string(target.proxyPort), deadline)
                         : m_connection.Connect(target.host, std::to_string(target.port), deadline);
    if (FAILED(hr))
        return hr;
    const std::string host = HostForHeader(target.host, target.port);
    // A proxy is given the whole URL; the server, its path.
    const std::string request = "GET " + (proxied ? "http://" + host + target.pathQuery : target.pathQuery) +
                                " HTTP/1.1\r\nHost: " + host +
                                "\r\nAccept: */*\r\nUser-Agent: JovMediaPlayer\r\nConnection: close\r\n\r\n";
    hr = m_connection.SendAll(request.data(), request.size(), deadline);
    HttpGetHead answer;
    bool chunked = false;
    if (SUCCEEDED(hr))
        hr = ReadHead(deadline, &answer, &chunked);
    if (SUCCEEDED(hr))
        hr = head(answer);
    if (hr == S_OK)
        hr = ReadBody(deadline, answer, chunked, data);
    else if (hr == S_FALSE)
        hr = S_OK;
    // Closed, never kept for another request: the server learns at once
    // that nothing more is read.
    m_connection.Close();
    m_buffer.clear();
    return hr;
}
