/*
 * Decides whether a URL's host is one of a fixed list of sites, lies below one of them, or matches
 * one extra site set for the process. UrlHostName lowers the text, takes what follows the first
 * "://" up to a path, query or fragment, strips user info, a numeric port and a trailing dot, and
 * refuses escapes or characters outside letters, digits, '.', '-' and '_'. UrlHostEndsWith
 * compares that host with a domain by whole labels, and IsAllowedSiteUrl tries the fixed list
 * first, then the extra site.
 */
#include "JovMediaPlayerX/UrlAllowList.h"

#include <cctype>
#include <string>

namespace {

// The deployment's sites, tried in this order.
constexpr const char *kAllowedSites[] = {
    "vistrel.com", "vistrel.net", "quendara.com", "quendara.net", "jovstereo.com", "jovstereo.net",
};

// The extra site for the whole process, kept in a function-local static; an empty string means
// there is none.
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

}  // namespace

bool UrlHostName(const char *urlText, std::string &host)
{
    host.clear();
    const std::string url = Lower(urlText);
    const size_t scheme = url.find("://");
    // A scheme of zero length, as in "://host/", is refused.
    if (scheme == std::string::npos || scheme == 0)
        return false;
    const size_t start = scheme + 3;
    // The authority ends at the path, query or fragment; a backslash counts as a
    // path separator because the URL monikers treat it as one.
    size_t end = url.find_first_of("/\\?#", start);
    if (end == std::string::npos)
        end = url.size();
    // Escapes could spell characters that change where the host ends.
    if (url.find('%') < end)
        return false;
    std::string authority = url.substr(start, end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    // An empty port passes, because the loop sees no characters: "host:" leaves "host".
    const size_t colon = authority.find(':');
    if (colon != std::string::npos) {
        const std::string port = authority.substr(colon + 1);
        for (char c : port)
            if (!isdigit(static_cast<unsigned char>(c)))
                return false;
        authority.erase(colon);
    }
    // One trailing dot is dropped: "vistrel.com." compares as "vistrel.com".
    if (!authority.empty() && authority.back() == '.')
        authority.pop_back();
    if (authority.empty())
        return false;
    for (char c : authority)
        if (!IsHostChar(c))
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
    return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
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
    // The extra site is tried only once it is set; a null name clears it.
    return !extra.empty() && UrlHostEndsWith(url, extra.c_str()) ? 1 : 0;
}

void SetExtraAllowedSite(const char *domain) { ExtraSite() = domain ? domain : ""; }
