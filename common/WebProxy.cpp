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

// How long a script that could not be read or run is passed over.
constexpr DWORD kFailedScriptKeptMs = 5 * 60 * 1000;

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

// The arguments after the child's mark when it stands, exactly, as the
// first argument of this program's command line (the program's name read
// as the C run time reads it: quoted, or up to the first blank); null
// otherwise. Anywhere else (a file name a user opened, a later argument)
// it is the program's own text, not a request to act as the child.
const wchar_t *ScriptChildArguments(const wchar_t *line)
{
    if (!line)
        return nullptr;
    if (*line == L'"') {
        line = wcschr(line + 1, L'"');
        if (!line)
            return nullptr;
        ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    if (*line != L' ' && *line != L'\t')
        return nullptr;
    while (*line == L' ' || *line == L'\t')
        ++line;
    const size_t n = wcslen(kChildMark);
    if (wcsncmp(line, kChildMark, n) != 0 || (line[n] != L' ' && line[n] != L'\0'))
        return nullptr;
    return line + n;
}

// A program that holds this code itself (not through a DLL) is started
// again as the child, with kChildMark as its first argument; it answers
// before anything of its own runs, and ends.
bool AnswerIfScriptChild()
{
    if (ThisModule() != GetModuleHandleW(nullptr))
        return false;
    const wchar_t *arguments = ScriptChildArguments(GetCommandLineW());
    if (!arguments)
        return false;
    AnswerAsScriptChild(arguments);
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

// A token for the child that asks no more of the platform than a script
// needs: every privilege the host holds taken out, and low integrity, so
// that on Windows what the script engine lets a script reach (ActiveX
// objects that write files or the registry, or send the host's windows
// messages) finds almost nothing it may change. Null when the platform
// makes none; the script is then not run.
HANDLE RestrictedChildToken()
{
    HANDLE self = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(),
                          TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT, &self))
        return nullptr;
    HANDLE restricted = nullptr;
    const BOOL made = CreateRestrictedToken(self, DISABLE_MAX_PRIVILEGE, 0, nullptr, 0, nullptr, 0, nullptr,
                                            &restricted);
    CloseHandle(self);
    if (!made)
        return nullptr;
    SID_IDENTIFIER_AUTHORITY mandatory = SECURITY_MANDATORY_LABEL_AUTHORITY;
    PSID low = nullptr;
    bool lowered = false;
    if (AllocateAndInitializeSid(&mandatory, 1, SECURITY_MANDATORY_LOW_RID, 0, 0, 0, 0, 0, 0, 0, &low)) {
        TOKEN_MANDATORY_LABEL label = {};
        label.Label.Attributes = SE_GROUP_INTEGRITY;
        label.Label.Sid = low;
        lowered = SetTokenInformation(restricted, TokenIntegrityLevel, &label,
                                      sizeof label + GetLengthSid(low)) != FALSE;
        FreeSid(low);
    }
    if (!lowered) {
        CloseHandle(restricted);
        return nullptr;
    }
    return restricted;
}

// The most memory the child may commit: a proxy script and its engine need
// a few megabytes.
constexpr SIZE_T kScriptChildMemoryBytes = 256 * 1024 * 1024;

// The child's job: it ends with its last handle (the host's too, should the
// host end first), lets the child start no other process, caps its memory,
// and keeps it from the desktop, the clipboard, global atoms, system
// settings and other processes' windows.
bool LimitScriptChild(HANDLE job, HANDLE process)
{
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_ACTIVE_PROCESS |
                                              JOB_OBJECT_LIMIT_PROCESS_MEMORY |
                                              JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    limits.BasicLimitInformation.ActiveProcessLimit = 1;
    limits.ProcessMemoryLimit = kScriptChildMemoryBytes;
    JOBOBJECT_BASIC_UI_RESTRICTIONS ui = {};
    ui.UIRestrictionsClass = JOB_OBJECT_UILIMIT_DESKTOP | JOB_OBJECT_UILIMIT_DISPLAYSETTINGS |
                             JOB_OBJECT_UILIMIT_EXITWINDOWS | JOB_OBJECT_UILIMIT_GLOBALATOMS |
                             JOB_OBJECT_UILIMIT_HANDLES | JOB_OBJECT_UILIMIT_READCLIPBOARD |
                             JOB_OBJECT_UILIMIT_SYSTEMPARAMETERS | JOB_OBJECT_UILIMIT_WRITECLIPBOARD;
    return job && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
           SetInformationJobObject(job, JobObjectBasicUIRestrictions, &ui, sizeof ui) &&
           AssignProcessToJobObject(job, process);
}

enum class ScriptAnswer { kAnswered, kFailed, kStopped };

// The script's answer for url: kAnswered with *proxy set (empty for DIRECT)
// when the script could be read and run within timeoutMs; kStopped when stop
// stopped the read first. The platform's script download and run honour no
// time limit, and a script that never ends cannot be taken from a thread, so
// both run in a child process, in a job that ends with it: at the time limit
// or the stop the child is ended, and nothing of it keeps a thread or a
// processor.
ScriptAnswer AskScript(const wchar_t *url, const std::wstring &scriptUrl, DWORD timeoutMs, jov::WebReadStop *stop,
                       std::wstring *proxy)
{
    if (stop && stop->Stopped())
        return ScriptAnswer::kStopped;
    std::wstring command;
    if (!timeoutMs || !ScriptChildCommand(url, scriptUrl, &command))
        return ScriptAnswer::kFailed;
    Owned token(RestrictedChildToken());
    if (!token.Get())
        return ScriptAnswer::kFailed;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    Owned answer, childEnd;
    if (!CreatePipe(answer.Put(), childEnd.Put(), &inherit, kAnswerPipeBytes) ||
        !SetHandleInformation(answer.Get(), HANDLE_FLAG_INHERIT, 0))
        return ScriptAnswer::kFailed;
    // Only the answer's pipe goes to the child, none of the host's handles.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<BYTE> attributeBytes(size);
    auto *attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBytes.data());
    HANDLE inherited = childEnd.Get();
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return ScriptAnswer::kFailed;
    const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited,
                                                  sizeof inherited, nullptr, nullptr) != FALSE;
    STARTUPINFOEXW start = {};
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdOutput = childEnd.Get();
    start.lpAttributeList = attributes;
    PROCESS_INFORMATION child = {};
    Owned job(CreateJobObjectW(nullptr, nullptr));
    const BOOL created =
        listed && CreateProcessAsUserW(token.Get(), nullptr, &command[0], nullptr, nullptr, TRUE,
                                       CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                       nullptr, &start.StartupInfo, &child);
    DeleteProcThreadAttributeList(attributes);
    childEnd.Close();
    if (!created)
        return ScriptAnswer::kFailed;
    Owned process(child.hProcess), thread(child.hThread);
    // A host already in a job that allows no other keeps the child outside
    // one: its token still holds it, and the stop and the time limit still
    // end it.
    LimitScriptChild(job.Get(), process.Get());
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
        return stop && stop->Stopped() ? ScriptAnswer::kStopped : ScriptAnswer::kFailed;
    }
    if (stop && stop->Stopped())
        return ScriptAnswer::kStopped;
    std::vector<wchar_t> text(kMostAnswerChars + 2);
    DWORD got = 0, total = 0;
    while (total < text.size() * sizeof(wchar_t) &&
           ReadFile(answer.Get(), reinterpret_cast<BYTE *>(text.data()) + total,
                    static_cast<DWORD>(text.size() * sizeof(wchar_t)) - total, &got, nullptr) &&
           got)
        total += got;
    const std::wstring said(text.data(), total / sizeof(wchar_t));
    if (said.empty() || said[0] != L'+')
        return ScriptAnswer::kFailed;
    const std::vector<std::wstring> list = SplitList(said.substr(1));
    // The first proxy the script names; the others are its fallbacks.
    *proxy = list.empty() ? std::wstring() : ProxyAddress(list.front());
    return ScriptAnswer::kAnswered;
}

// The scripts that could not be read or run in their share, and when: each
// is passed over until kFailedScriptKeptMs have gone, so a script server that
// is down or hostile costs one share per process in that time, not one per
// read.
struct FailedScripts {
    CRITICAL_SECTION lock;
    std::vector<std::pair<std::wstring, ULONGLONG>> failed;  // guarded by lock
    FailedScripts() { InitializeCriticalSection(&lock); }
};

FailedScripts &Failed()
{
    static FailedScripts failed;
    return failed;
}

bool FailedLately(const std::wstring &scriptUrl)
{
    FailedScripts &f = Failed();
    EnterCriticalSection(&f.lock);
    const ULONGLONG now = GetTickCount64();
    f.failed.erase(std::remove_if(f.failed.begin(), f.failed.end(),
                                  [now](const std::pair<std::wstring, ULONGLONG> &e) {
                                      return now - e.second >= kFailedScriptKeptMs;
                                  }),
                   f.failed.end());
    const bool found = std::any_of(f.failed.begin(), f.failed.end(),
                                   [&](const std::pair<std::wstring, ULONGLONG> &e) { return e.first == scriptUrl; });
    LeaveCriticalSection(&f.lock);
    return found;
}

void MarkFailed(const std::wstring &scriptUrl)
{
    FailedScripts &f = Failed();
    EnterCriticalSection(&f.lock);
    f.failed.emplace_back(scriptUrl, GetTickCount64());
    LeaveCriticalSection(&f.lock);
}

// The script's answer within its share (shareEnd, a tick count); false when
// it has none to give: it failed now or lately, or the read was stopped.
bool ScriptProxy(const wchar_t *url, const std::wstring &scriptUrl, DWORD shareEnd, jov::WebReadStop *stop,
                 std::wstring *proxy)
{
    if (scriptUrl.empty() || FailedLately(scriptUrl))
        return false;
    const DWORD now = GetTickCount();
    const DWORD left = static_cast<LONG>(shareEnd - now) > 0 ? shareEnd - now : 0;
    const ScriptAnswer answer = AskScript(url, scriptUrl, left, stop, proxy);
    if (answer == ScriptAnswer::kFailed)
        MarkFailed(scriptUrl);
    return answer == ScriptAnswer::kAnswered;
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

    // A script, found on the network or named by the user, decides first,
    // within the time it is given; the fixed proxy serves when there is none
    // or it cannot be used in time.
    const DWORD shareEnd = start + timeoutMs;
    std::wstring proxy;
    if (detect && ScriptProxy(url, DetectedScript(), shareEnd, stop, &proxy))
        return proxy;
    if (ScriptProxy(url, scriptUrl, shareEnd, stop, &proxy))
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
