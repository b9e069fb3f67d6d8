#include "common/WebProxy.h"

#include <winhttp.h>

#include <algorithm>
#include <cwctype>
#include <vector>

namespace {

// Automatic detection asks the network (DHCP, then DNS) for a configuration
// script; Windows keeps what it found for a while rather than asking again
// for every download, and so does this.
constexpr DWORD kDetectionKeptMs = 10 * 60 * 1000;

struct Detection {
    CRITICAL_SECTION lock;
    bool done = false;
    ULONGLONG at = 0;
    std::wstring scriptUrl;  // empty: nothing found
    Detection() { InitializeCriticalSection(&lock); }
};

Detection &Detected()
{
    static Detection detection;
    return detection;
}

std::wstring LowerText(std::wstring s)
{
    for (wchar_t &c : s)
        c = static_cast<wchar_t>(towlower(c));
    return s;
}

std::vector<std::wstring> SplitList(const std::wstring &list)
{
    std::vector<std::wstring> items;
    std::wstring item;
    for (wchar_t c : list) {
        if (c == L';' || c == L',' || iswspace(c)) {
            if (!item.empty())
                items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty())
        items.push_back(item);
    return items;
}

bool WildcardMatch(const wchar_t *pattern, const wchar_t *text)
{
    if (!*pattern)
        return !*text;
    if (*pattern == L'*')
        return WildcardMatch(pattern + 1, text) || (*text && WildcardMatch(pattern, text + 1));
    return *text && *pattern == *text && WildcardMatch(pattern + 1, text + 1);
}

// "host:port" of a list entry, without a scheme in front or a path behind,
// with the port the proxy listens on by default.
std::wstring ProxyAddress(std::wstring entry)
{
    const size_t scheme = entry.find(L"://");
    if (scheme != std::wstring::npos)
        entry.erase(0, scheme + 3);
    entry.erase(std::min(entry.find(L'/'), entry.size()));
    if (entry.empty())
        return entry;
    const size_t bracket = entry.rfind(L']');
    const size_t colon = entry.rfind(L':');
    if (colon == std::wstring::npos || (bracket != std::wstring::npos && colon < bracket))
        entry += L":80";
    return entry;
}

void FreeText(LPWSTR text)
{
    if (text)
        GlobalFree(text);
}

// The script's answer for url: true with *proxy set (empty for DIRECT) when
// the script could be read and run.
bool AskScript(const wchar_t *url, const std::wstring &scriptUrl, DWORD timeoutMs, std::wstring *proxy)
{
    HINTERNET session = WinHttpOpen(L"JovMediaPlayer", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return false;
    const int ms = static_cast<int>(std::max<DWORD>(std::min<DWORD>(timeoutMs, 60000), 1));
    WinHttpSetTimeouts(session, ms, ms, ms, ms);
    WINHTTP_AUTOPROXY_OPTIONS options = {};
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = scriptUrl.c_str();
    WINHTTP_PROXY_INFO info = {};
    const bool ok = WinHttpGetProxyForUrl(session, url, &options, &info) != FALSE;
    if (ok) {
        const std::vector<std::wstring> list =
            info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy ? SplitList(info.lpszProxy)
                                                                                   : std::vector<std::wstring>();
        // The first proxy the script names; the others are its fallbacks.
        *proxy = list.empty() ? std::wstring() : ProxyAddress(list.front());
    }
    FreeText(info.lpszProxy);
    FreeText(info.lpszProxyBypass);
    WinHttpCloseHandle(session);
    return ok;
}

std::wstring DetectedScript()
{
    Detection &d = Detected();
    EnterCriticalSection(&d.lock);
    if (!d.done || GetTickCount64() - d.at > kDetectionKeptMs) {
        LPWSTR found = nullptr;
        d.scriptUrl.clear();
        if (WinHttpDetectAutoProxyConfigUrl(WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A, &found) &&
            found)
            d.scriptUrl = found;
        FreeText(found);
        d.done = true;
        d.at = GetTickCount64();
    }
    const std::wstring url = d.scriptUrl;
    LeaveCriticalSection(&d.lock);
    return url;
}

// The URL's scheme and host, lowered.
bool SchemeAndHost(const wchar_t *url, std::wstring *scheme, std::wstring *host)
{
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url, 0, 0, &parts) || !parts.lpszScheme || !parts.lpszHostName)
        return false;
    *scheme = LowerText(std::wstring(parts.lpszScheme, parts.dwSchemeLength));
    *host = LowerText(std::wstring(parts.lpszHostName, parts.dwHostNameLength));
    return true;
}

}  // namespace

namespace jov {

std::wstring ProxyForScheme(const std::wstring &list, const std::wstring &scheme)
{
    std::wstring any;
    for (const std::wstring &entry : SplitList(list)) {
        const size_t equals = entry.find(L'=');
        if (equals == std::wstring::npos) {
            if (any.empty())
                any = ProxyAddress(entry);
        } else if (LowerText(entry.substr(0, equals)) == scheme) {
            return ProxyAddress(entry.substr(equals + 1));
        }
    }
    return any;
}

bool ProxyBypassed(const std::wstring &bypass, const std::wstring &host)
{
    for (std::wstring entry : SplitList(LowerText(bypass))) {
        if (entry == L"<local>") {
            if (host.find(L'.') == std::wstring::npos && host.find(L':') == std::wstring::npos)
                return true;
            continue;
        }
        const size_t scheme = entry.find(L"://");
        if (scheme != std::wstring::npos)
            entry.erase(0, scheme + 3);
        if (WildcardMatch(entry.c_str(), host.c_str()))
            return true;
    }
    return false;
}

std::wstring FindWebProxy(const wchar_t *url, DWORD timeoutMs)
{
    std::wstring scheme, host;
    if (!url || !SchemeAndHost(url, &scheme, &host))
        return std::wstring();
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config))
        return std::wstring();
    const std::wstring fixed = config.lpszProxy ? config.lpszProxy : L"";
    const std::wstring bypass = config.lpszProxyBypass ? config.lpszProxyBypass : L"";
    const std::wstring scriptUrl = config.lpszAutoConfigUrl ? config.lpszAutoConfigUrl : L"";
    const bool detect = config.fAutoDetect != FALSE;
    FreeText(config.lpszProxy);
    FreeText(config.lpszProxyBypass);
    FreeText(config.lpszAutoConfigUrl);

    // A script, found on the network or named by the user, decides first;
    // the fixed proxy serves when there is none or it cannot be used.
    std::wstring proxy;
    if (detect) {
        const std::wstring found = DetectedScript();
        if (!found.empty() && AskScript(url, found, timeoutMs, &proxy))
            return proxy;
    }
    if (!scriptUrl.empty() && AskScript(url, scriptUrl, timeoutMs, &proxy))
        return proxy;
    if (fixed.empty() || ProxyBypassed(bypass, host))
        return std::wstring();
    return ProxyForScheme(fixed, scheme);
}

}  // namespace jov
