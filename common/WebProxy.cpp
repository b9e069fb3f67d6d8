#include "common/WebProxy.h"

#include <winhttp.h>

#include "common/WebRead.h"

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

DWORD TimeLeft(DWORD start, DWORD timeoutMs)
{
    const DWORD spent = GetTickCount() - start;
    return spent < timeoutMs ? timeoutMs - spent : 0;
}

void FreeText(LPWSTR text)
{
    if (text)
        GlobalFree(text);
}

// What a script's answer in a child holds at most: a proxy list is short.
constexpr DWORD kMostAnswerChars = 16 * 1024;
// The answer's pipe takes all of it, so the child never waits for its reader.
constexpr DWORD kAnswerPipeBytes = 64 * 1024;
// Marks the command line of a program started as its own script child.
constexpr wchar_t kChildMark[] = L"--jov-proxy-script-child";

std::wstring Hex(const std::wstring &text)
{
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring out;
    for (wchar_t c : text)
        for (int shift = 12; shift >= 0; shift -= 4)
            out += digits[(c >> shift) & 15];
    return out;
}

bool Unhex(const wchar_t *&text, std::wstring *out)
{
    while (*text == L' ')
        ++text;
    out->clear();
    for (;;) {
        unsigned value = 0;
        int n = 0;
        for (; n < 4 && iswxdigit(text[n]); ++n)
            value = value * 16 + (iswdigit(text[n]) ? text[n] - L'0' : (towlower(text[n]) - L'a' + 10));
        if (n == 0)
            return !out->empty();
        if (n != 4)
            return false;
        *out += static_cast<wchar_t>(value);
        text += 4;
    }
}

// The script's own answer for url: true with *list set to what it named
// (empty for DIRECT) when the script could be read and run. Neither WinHTTP
// nor the script engine it runs ends by itself here: this runs only in a
// child process that the reader ends (AskScript).
bool AskScriptHere(const std::wstring &url, const std::wstring &scriptUrl, std::wstring *list)
{
    HINTERNET session = WinHttpOpen(L"JovMediaPlayer", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session)
        return false;
    WINHTTP_AUTOPROXY_OPTIONS options = {};
    options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = scriptUrl.c_str();
    WINHTTP_PROXY_INFO info = {};
    const bool ok = WinHttpGetProxyForUrl(session, url.c_str(), &options, &info) != FALSE;
    if (ok)
        *list = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy ? info.lpszProxy : L"";
    FreeText(info.lpszProxy);
    FreeText(info.lpszProxyBypass);
    WinHttpCloseHandle(session);
    return ok;
}

// The child's side: arguments "<url> <script url>" (each as hex), the answer
// on standard output as '+' and the proxy list, or '-' when the script could
// not be used.
void AnswerAsScriptChild(const wchar_t *arguments)
{
    std::wstring url, scriptUrl, list;
    const bool ok = Unhex(arguments, &url) && Unhex(arguments, &scriptUrl) && AskScriptHere(url, scriptUrl, &list);
    const std::wstring answer = (ok ? L"+" : L"-") + list.substr(0, kMostAnswerChars);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), answer.data(), static_cast<DWORD>(answer.size() * sizeof(wchar_t)),
              &written, nullptr);
    // Nothing else of the child's program runs: neither the host program's
    // own start nor the modules' detach code, which the platform's script
    // engine can hold.
    TerminateProcess(GetCurrentProcess(), 0);
}

HMODULE ThisModule()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &self);
    return self;
}

// A program that holds this code itself (not through a DLL) is started
// again as the child, with kChildMark after its name; it answers before
// anything of its own runs, and ends.
bool AnswerIfScriptChild()
{
    const wchar_t *line = GetCommandLineW();
    const wchar_t *mark = line ? wcsstr(line, kChildMark) : nullptr;
    if (!mark || ThisModule() != GetModuleHandleW(nullptr))
        return false;
    AnswerAsScriptChild(mark + wcslen(kChildMark));
    return true;
}

const bool g_answeredAsScriptChild = AnswerIfScriptChild();

// The command line of the child that asks the script: the system's
// rundll32 on this module's export when this code lives in a DLL (the
// control, the filters), or this program itself when it holds the code.
bool ScriptChildCommand(const std::wstring &url, const std::wstring &scriptUrl, std::wstring *command)
{
    HMODULE self = ThisModule();
    std::vector<wchar_t> path(32768);
    const DWORD n = GetModuleFileNameW(self, path.data(), static_cast<DWORD>(path.size()));
    if (!self || !n || n >= path.size())
        return false;
    const std::wstring arguments = L" " + Hex(url) + L" " + Hex(scriptUrl);
    if (self == GetModuleHandleW(nullptr)) {
        *command = L"\"" + std::wstring(path.data(), n) + L"\" " + kChildMark + arguments;
        return true;
    }
    wchar_t system[MAX_PATH] = L"";
    const UINT m = GetSystemDirectoryW(system, MAX_PATH);
    if (!m || m >= MAX_PATH)
        return false;
    *command = L"\"" + std::wstring(system) + L"\\rundll32.exe\" \"" + std::wstring(path.data(), n) +
               L"\",JovProxyScript" + arguments;
    return true;
}

class Owned {
public:
    explicit Owned(HANDLE h = nullptr) : m_h(h) {}
    ~Owned() { Close(); }
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    void Close()
    {
        if (m_h && m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
        m_h = nullptr;
    }
    HANDLE Get() const { return m_h; }
    HANDLE *Put() { return &m_h; }

private:
    HANDLE m_h = nullptr;
};

// The script's answer for url: true with *proxy set (empty for DIRECT) when
// the script could be read and run within timeoutMs and before stop. The
// platform's script download and run honour no time limit, and a script
// that never ends cannot be taken from a thread, so both run in a child
// process, in a job that ends with it: at the time limit or the stop the
// child is ended, and nothing of it keeps a thread or a processor.
bool AskScript(const wchar_t *url, const std::wstring &scriptUrl, DWORD timeoutMs, jov::WebReadStop *stop,
               std::wstring *proxy)
{
    std::wstring command;
    if (!timeoutMs || (stop && stop->Stopped()) || !ScriptChildCommand(url, scriptUrl, &command))
        return false;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    Owned answer, childEnd;
    if (!CreatePipe(answer.Put(), childEnd.Put(), &inherit, kAnswerPipeBytes) ||
        !SetHandleInformation(answer.Get(), HANDLE_FLAG_INHERIT, 0))
        return false;
    // Only the answer's pipe goes to the child, none of the host's handles.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<BYTE> attributeBytes(size);
    auto *attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
    HANDLE inherited = childEnd.Get();
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return false;
    const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited,
                                                  sizeof inherited, nullptr, nullptr) != FALSE;
    STARTUPINFOEXW start = {};
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdOutput = childEnd.Get();
    start.lpAttributeList = attributes;
    PROCESS_INFORMATION child = {};
    Owned job(CreateJobObjectW(nullptr, nullptr));
    const BOOL created = listed && CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE,
                                                  CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                                                  nullptr, nullptr, &start.StartupInfo, &child);
    DeleteProcThreadAttributeList(attributes);
    childEnd.Close();
    if (!created)
        return false;
    Owned process(child.hProcess), thread(child.hThread);
    // The job ends the child (and whatever it starts) also when the host
    // ends first; a host already in a job that allows none keeps the child
    // alone, which the stop and the time limit still end.
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job.Get() && SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits))
        AssignProcessToJobObject(job.Get(), process.Get());
    const HANDLE ended = process.Get();
    const bool attached = !stop || stop->Attach([ended] { TerminateProcess(ended, ERROR_CANCELLED); });
    DWORD waited = WAIT_TIMEOUT;
    if (attached) {
        ResumeThread(thread.Get());
        waited = WaitForSingleObject(process.Get(), timeoutMs);
        if (stop)
            stop->Detach();
    }
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(process.Get(), ERROR_TIMEOUT);
        WaitForSingleObject(process.Get(), INFINITE);
        return false;
    }
    std::vector<wchar_t> text(kMostAnswerChars + 2);
    DWORD got = 0, total = 0;
    while (total < text.size() * sizeof(wchar_t) &&
           ReadFile(answer.Get(), reinterpret_cast<BYTE *>(text.data()) + total,
                    static_cast<DWORD>(text.size() * sizeof(wchar_t)) - total, &got, nullptr) &&
           got)
        total += got;
    const std::wstring said(text.data(), total / sizeof(wchar_t));
    if (said.empty() || said[0] != L'+')
        return false;
    const std::vector<std::wstring> list = SplitList(said.substr(1));
    // The first proxy the script names; the others are its fallbacks.
    *proxy = list.empty() ? std::wstring() : ProxyAddress(list.front());
    return true;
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

std::wstring FindWebProxy(const wchar_t *url, DWORD timeoutMs, WebReadStop *stop)
{
    const DWORD start = GetTickCount();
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
        if (!found.empty() && AskScript(url, found, TimeLeft(start, timeoutMs), stop, &proxy))
            return proxy;
    }
    if (!scriptUrl.empty() && AskScript(url, scriptUrl, TimeLeft(start, timeoutMs), stop, &proxy))
        return proxy;
    if (fixed.empty() || ProxyBypassed(bypass, host))
        return std::wstring();
    return ProxyForScheme(fixed, scheme);
}

}  // namespace jov

// The child's entry when the code lives in a DLL, run by the system's
// rundll32 (which finds it under "JovProxyScript" and passes wide text).
extern "C" __declspec(dllexport) void CALLBACK JovProxyScriptW(HWND, HINSTANCE, LPWSTR arguments, int)
{
    AnswerAsScriptChild(arguments ? arguments : L"");
}
