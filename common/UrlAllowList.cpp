#include "common/UrlAllowList.h"

#include <windows.h>
#include <urlmon.h>
#include <wininet.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// The deployment's sites, tried in this order.
constexpr const char *kAllowedSites[] = {
    "vistrel.com", "vistrel.net", "quendara.com", "quendara.net", "jovstereo.com", "jovstereo.net",
};

// The network schemes the system opens: web pages, images and progressive
// downloads, Windows Media streams and RTSP streams.
constexpr const char *kNetworkSchemes[] = {
    "http", "https", "mms", "mmsh", "mmst", "mmsu", "rtsp", "rtspt", "rtspu",
};

std::string &ExtraSite()
{
    static std::string extra;
    return extra;
}

std::string Lower(const char *text)
{
    std::string s(text ? text : "");
    for (char &c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsHostChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
}

// Length of a scheme name at the start of the (lowered) text: a letter, then
// letters, digits, '+', '-' or '.'; 0 when the text does not start with one.
size_t SchemeLength(const std::string &url)
{
    if (url.empty() || url[0] < 'a' || url[0] > 'z')
        return 0;
    size_t n = 1;
    while (n < url.size() && ((url[n] >= 'a' && url[n] <= 'z') || (url[n] >= '0' && url[n] <= '9') ||
                              url[n] == '+' || url[n] == '-' || url[n] == '.'))
        ++n;
    return n;
}

bool IsNetworkScheme(const std::string &scheme)
{
    for (const char *s : kNetworkSchemes)
        if (scheme == s)
            return true;
    return false;
}

std::wstring Widen(const char *text)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, &w[0], n);
    w.resize(static_cast<size_t>(n - 1));
    return w;
}

// Lowered, without a trailing dot, as the host comparison reads names.
std::string NarrowHost(BSTR text)
{
    std::string out;
    for (const WCHAR *p = text; p && *p; ++p) {
        if (*p > 0x7f)
            return std::string("\x01");  // never equal to an accepted host
        out += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    }
    if (!out.empty() && out.back() == '.')
        out.pop_back();
    return out;
}

// The port a scheme's readers take when the URL names none.
unsigned DefaultPort(const std::string &scheme)
{
    if (scheme == "http")
        return 80;
    if (scheme == "https")
        return 443;
    if (scheme.compare(0, 3, "mms") == 0)
        return 1755;
    return 554;  // rtsp, rtspt, rtspu
}

// The scheme, host and port that the system's URL parsers (CreateUri, behind
// the URL monikers and the browser object; InternetCrackUrl, the reader of
// the platform's HTTP layer and of the Windows Media reader) find in the
// original text match the given ones.
bool SystemReadsSame(const char *urlText, const std::string &scheme, const std::string &host, unsigned port)
{
    const std::wstring wide = Widen(urlText);
    if (wide.empty())
        return false;
    IUri *uri = nullptr;
    if (FAILED(CreateUri(wide.c_str(), 0, 0, &uri)) || !uri)
        return false;
    BSTR systemScheme = nullptr;
    BSTR systemHost = nullptr;
    DWORD systemPort = 0;
    bool same = SUCCEEDED(uri->GetSchemeName(&systemScheme)) && SUCCEEDED(uri->GetHost(&systemHost)) &&
                NarrowHost(systemScheme) == scheme && NarrowHost(systemHost) == host;
    // CreateUri knows no default port for the streaming schemes.
    if (same && scheme.compare(0, 4, "http") == 0)
        same = SUCCEEDED(uri->GetPort(&systemPort)) && systemPort == port;
    SysFreeString(systemScheme);
    SysFreeString(systemHost);
    uri->Release();
    if (!same)
        return false;

    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    if (!InternetCrackUrlW(wide.c_str(), 0, 0, &parts) || !parts.lpszHostName)
        return false;
    const std::wstring crackedHost(parts.lpszHostName, parts.dwHostNameLength);
    BSTR hostText = SysAllocStringLen(crackedHost.c_str(), static_cast<UINT>(crackedHost.size()));
    same = hostText && NarrowHost(hostText) == host;
    SysFreeString(hostText);
    // InternetCrackUrl knows the default ports of the web's schemes only.
    return same && (parts.nPort == port || (parts.nPort == 0 && scheme.compare(0, 4, "http") != 0));
}

}  // namespace

bool UrlHostPort(const char *urlText, std::string &host, unsigned &port)
{
    host.clear();
    port = 0;
    const std::string url = Lower(urlText);
    // The scheme must stand at the start: a drive path or a UNC name with a
    // "://" further on still names a local file or a file server.
    const size_t scheme = SchemeLength(url);
    if (scheme == 0 || url.compare(scheme, 3, "://") != 0 || !IsNetworkScheme(url.substr(0, scheme)))
        return false;
    const size_t start = scheme + 3;
    // Readers disagree on where the host ends before the first '/': WinHTTP
    // takes everything up to an '@' as user info, even past a '?' or '#'
    // ("http://a?@b/" is b to it and a to CreateUri); InternetCrackUrl reads a
    // backslash as part of the user info where CreateUri ends the host there;
    // an escape could spell any of these; controls and blanks are dropped by
    // some and kept by others. So none of them may stand before the path,
    // and an address with user info is refused whole: the control signs in
    // with the credentials it is given, never with an address's own.
    // An escape after a '?' or '#' spells no delimiter to any of them (none
    // decodes there, and a literal '@' is refused): a query that comes
    // before any path may hold escapes, as browsers read it with the path
    // "/".
    const size_t pathStart = std::min(url.find('/', start), url.size());
    const size_t end = std::min(url.find_first_of("/?#", start), url.size());
    for (size_t i = start; i < pathStart; ++i) {
        const unsigned char c = static_cast<unsigned char>(url[i]);
        if (c == '@' || c == '\\' || (c == '%' && i < end) || c <= 0x20 || c >= 0x7f)
            return false;
    }
    std::string authority = url.substr(start, end - start);
    port = DefaultPort(url.substr(0, scheme));
    const size_t colon = authority.find(':');
    if (colon != std::string::npos) {
        // Digits only, and some: an empty port is the default to one reader
        // and 0 to another.
        const std::string digits = authority.substr(colon + 1);
        if (digits.empty() || digits.size() > 5)
            return false;
        unsigned value = 0;
        for (char c : digits) {
            if (!isdigit(static_cast<unsigned char>(c)))
                return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535)
            return false;
        port = value;
        authority.erase(colon);
    }
    if (!authority.empty() && authority.back() == '.')
        authority.pop_back();
    if (authority.empty())
        return false;
    for (char c : authority)
        if (!IsHostChar(c))
            return false;
    // The URL monikers, the browser object and the Windows Media reader open
    // the host the system's parsers find: a URL on which the readings differ
    // is not trusted.
    // Only what comes before the path is theirs to read differently: after
    // the first '/' every one of them reads a path (whose blanks or bad
    // escapes CreateUri would refuse).
    const std::string head(urlText, pathStart);
    if (!SystemReadsSame(head.c_str(), url.substr(0, scheme), authority, port))
        return false;
    host = authority;
    return true;
}

bool UrlHostName(const char *urlText, std::string &host)
{
    unsigned port = 0;
    return UrlHostPort(urlText, host, port);
}

int UrlHostEndsWith(const char *url, const char *domainText)
{
    std::string domain = Lower(domainText);
    if (!domain.empty() && domain.back() == '.')
        domain.pop_back();
    std::string host;
    if (domain.empty() || !UrlHostName(url, host))
        return 0;
    if (host == domain)
        return 1;
    // Whole labels only: "evilvistrel.com" is not below "vistrel.com".
    return host.size() > domain.size() &&
                   host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                   host[host.size() - domain.size() - 1] == '.'
               ? 1
               : 0;
}

int IsAllowedSiteUrl(const char *url)
{
    for (const char *site : kAllowedSites)
        if (UrlHostEndsWith(url, site))
            return 1;
    const std::string &extra = ExtraSite();
    return !extra.empty() && UrlHostEndsWith(url, extra.c_str()) ? 1 : 0;
}

int IsAllowedSiteHost(const char *site)
{
    if (!site || !*site)
        return 0;
    std::string text(site);
    // The reader names the site as a host, possibly with a port.
    if (text.find("://") == std::string::npos)
        text = "http://" + text + "/";
    return IsAllowedSiteUrl(text.c_str());
}

void SetExtraAllowedSite(const char *domain) { ExtraSite() = domain ? domain : ""; }
