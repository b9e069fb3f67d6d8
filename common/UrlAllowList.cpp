#include "common/UrlAllowList.h"

#include <windows.h>
#include <urlmon.h>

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

// The scheme and host that the system's URL parser (CreateUri, the reader
// behind URL monikers) finds in the original text match the given ones.
bool SystemReadsSameHost(const char *urlText, const std::string &scheme, const std::string &host)
{
    const std::wstring wide = Widen(urlText);
    if (wide.empty())
        return false;
    IUri *uri = nullptr;
    if (FAILED(CreateUri(wide.c_str(), 0, 0, &uri)) || !uri)
        return false;
    BSTR systemScheme = nullptr;
    BSTR systemHost = nullptr;
    bool same = SUCCEEDED(uri->GetSchemeName(&systemScheme)) && SUCCEEDED(uri->GetHost(&systemHost)) &&
                NarrowHost(systemScheme) == scheme && NarrowHost(systemHost) == host;
    SysFreeString(systemScheme);
    SysFreeString(systemHost);
    uri->Release();
    return same;
}

}  // namespace

bool UrlHostName(const char *urlText, std::string &host)
{
    host.clear();
    const std::string url = Lower(urlText);
    // The scheme must stand at the start: a drive path or a UNC name with a
    // "://" further on still names a local file or a file server.
    const size_t scheme = SchemeLength(url);
    if (scheme == 0 || url.compare(scheme, 3, "://") != 0 || !IsNetworkScheme(url.substr(0, scheme)))
        return false;
    const size_t start = scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = url.size();
    // Parsers disagree on a backslash in the authority (a path separator for
    // http, part of the user info for other schemes), and escapes could spell
    // characters that change where the host ends: refuse both.
    if (url.find_first_of("\\%", start) < end)
        return false;
    std::string authority = url.substr(start, end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    const size_t colon = authority.find(':');
    if (colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        for (char c : port)
            if (!isdigit(static_cast<unsigned char>(c)))
                return false;
        authority.erase(colon);
    }
    if (!authority.empty() && authority.back() == '.')
        authority.pop_back();
    if (authority.empty())
        return false;
    for (char c : authority)
        if (!IsHostChar(c))
            return false;
    // The URL monikers and the Windows Media reader open the host the system's
    // parser finds: a URL on which the two readings differ is not trusted.
    if (!SystemReadsSameHost(urlText, url.substr(0, scheme), authority))
        return false;
    host = authority;
    return true;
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
