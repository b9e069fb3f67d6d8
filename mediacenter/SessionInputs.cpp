/*
 * Checks the text typed for a live session and turns it into what the control is given.
 * CheckBroadcastAddress splits the host text into scheme, authority, path and port, takes the port
 * from after the host, else from the end of the path, else from the page, and rebuilds one URL
 * from the parts. CheckCaptureFileName checks the name's shape first and only then asks the file
 * system that its folder exists and that the name itself is not a folder. Each answer is a
 * TSessionInput that is either ok with a value or, through Refuse, carries only a message.
 */
#include "mediacenter/SessionInputs.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

namespace {

// Compared with the lowercased text before "://"; text without "://" gets http.
constexpr const char *kSchemes[] = {"http", "mms", "rtsp"};
constexpr long kPortMax = 65535;

// ok keeps its default of false and value stays empty, so a caller that checks ok never uses a
// refused text.
TSessionInput Refuse(const std::string &message)
{
    TSessionInput r;
    r.message = message;
    return r;
}

std::string Trim(const std::string &s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool AllDigits(const std::string &s)
{
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A port written as text: digits only, 1 to 65535 (0 when it is not one).
long PortOf(const std::string &text)
{
    // The length cap comes before stol, so a long run of digits cannot overflow it; "00080" has
    // five digits and gives 80, while "000080" is refused.
    if (!AllDigits(text) || text.size() > 5)
        return 0;
    const long v = std::stol(text);
    return v >= 1 && v <= kPortMax ? v : 0;
}

std::string PortMessage(const std::string &port)
{
    return "The port " + port + " is not a number from 1 to " + std::to_string(kPortMax) + ".";
}

// A host name (letters, digits, hyphens, dots, underscores; labels not
// empty), an IPv4 address (which is such a name) or an IPv6 address in
// brackets.
bool ValidHost(const std::string &host)
{
    if (host.empty() || host.size() > 255)
        return false;
    // Only hex digits, colons and dots may stand between the brackets; "[]" fails the size test.
    if (host.front() == '[')
        return host.size() > 2 && host.back() == ']' &&
               std::all_of(host.begin() + 1, host.end() - 1,
                           [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
    // An empty label such as "a..b", ".a" or "a." is refused here, before the character test.
    if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos)
        return false;
    return std::all_of(host.begin(), host.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_'; });
}

}  // namespace

TSessionInput CheckBroadcastAddress(const std::string &typed, long pagePort)
{
    std::string text = Trim(typed);
    if (text.empty())
        return Refuse("Enter the name or address of the host to connect to.");
    std::string scheme = "http";
    const size_t sep = text.find("://");
    if (sep != std::string::npos) {
        scheme = Lower(text.substr(0, sep));
        if (std::find_if(std::begin(kSchemes), std::end(kSchemes),
                         [&](const char *s) { return scheme == s; }) == std::end(kSchemes))
            return Refuse("\"" + text.substr(0, sep) + "\" is not a scheme a broadcast is received by.");
        text = text.substr(sep + 3);
    }
    // Blanks, control characters, backslashes and '@' anywhere are refused, so a "user@host" form
    // never reaches the URL.
    if (std::any_of(text.begin(), text.end(),
                    [](unsigned char c) { return c <= ' ' || c == '\\' || c == '@'; }))
        return Refuse("\"" + Trim(typed) + "\" is not a valid host address.");

    // The authority ends at the first '/', '?' or '#'; a path that starts with '?' or '#' gets a
    // slash, so "host?x" gives the path "/?x".
    const size_t slash = text.find_first_of("/?#");
    std::string authority = text.substr(0, slash);
    std::string path = slash == std::string::npos ? "/" : text.substr(slash);
    if (path.front() != '/')
        path = "/" + path;

    // A port after the host, else one after the path, else the page's.
    std::string portText;
    // Only a colon past the last ']' starts a port, so the colons inside "[::1]" stay:
    // "[::1]:8080" gives the port text "8080". A trailing colon, as in "host:", leaves the port
    // text empty and the page's port is used.
    const size_t close = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        portText = authority.substr(colon + 1);
        authority.resize(colon);
    } else {
        // For "host/live:2001" the authority is "host" and the path "/live:2001"; the last colon
        // has no '/' after it and digits follow, so the port is 2001 and the path becomes "/live".
        const size_t tail = path.rfind(':');
        if (tail != std::string::npos && path.find_first_of("?#") == std::string::npos &&
            path.find('/', tail) == std::string::npos && AllDigits(path.substr(tail + 1))) {
            portText = path.substr(tail + 1);
            path.resize(tail);
            if (path.empty())
                path = "/";
        }
    }
    long port = 0;
    if (!portText.empty()) {
        port = PortOf(portText);
        if (!port)
            return Refuse(PortMessage(portText));
    } else {
        // The page's port is checked only when the typed text holds none.
        if (pagePort < 1 || pagePort > kPortMax)
            return Refuse(PortMessage(std::to_string(pagePort)));
        port = pagePort;
    }
    // The host is checked after any port has been cut from it.
    if (!ValidHost(authority))
        return Refuse("\"" + authority + "\" is not a valid host name or address.");

    TSessionInput r;
    r.ok = true;
    r.value = scheme + "://" + authority + ":" + std::to_string(port) + path;
    return r;
}

TSessionInput CheckCaptureFileName(const std::string &typed)
{
    const std::string name = Trim(typed);
    if (name.empty())
        return Refuse("Enter the name of the file to capture to.");
    // A full path: a drive ("C:\") or a share ("\\server\share\").
    const bool drive = name.size() > 3 && std::isalpha(static_cast<unsigned char>(name[0])) &&
                       name[1] == ':' && (name[2] == '\\' || name[2] == '/');
    // "\\server\share\a.wmv" counts as a share path; the folder test below is what shows the share
    // exists.
    const bool share = name.size() > 2 && name[0] == '\\' && name[1] == '\\';
    if (!drive && !share)
        return Refuse("\"" + name + "\" is not a full path to a file.");
    // A separator is always found, since both shapes hold one; "C:\clips\a.wmv" gives the folder
    // "C:\clips\" and the file "a.wmv".
    const size_t cut = name.find_last_of("\\/");
    const std::string folder = name.substr(0, cut + 1);
    const std::string file = name.substr(cut + 1);
    if (file.empty() || file == "." || file == "..")
        return Refuse("\"" + name + "\" names a folder, not a file.");
    // After the drive letter or the share's leading backslashes.
    const std::string rest = name.substr(2);
    if (std::any_of(rest.begin(), rest.end(), [](unsigned char c) {
            return c < ' ' || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
                   c == '*';
        }))
        return Refuse("\"" + name + "\" holds characters a file name cannot hold.");
    const DWORD folderAttributes = GetFileAttributesA(folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES || !(folderAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Refuse("The folder \"" + folder + "\" does not exist.");
    // A name that does not exist yet passes; only an existing folder of that name is refused.
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Refuse("\"" + name + "\" names a folder, not a file.");
    TSessionInput r;
    r.ok = true;
    r.value = name;
    return r;
}
