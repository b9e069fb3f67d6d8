// The proxy a web read goes through: the one Windows gives a program for its
// user (Internet Options: automatic detection, an automatic configuration
// script, a fixed proxy with its bypass list), tried in that order as
// Windows' own HTTP stacks do, so that the control reaches the web wherever
// the URL moniker it used before did.
#pragma once
#include <windows.h>

#include <string>

namespace jov {

// The proxy for url (an http or https URL) as "host:port", or empty for a
// straight connection. Detection and a configuration script's download each
// end within timeoutMs. A user whose settings cannot be read goes straight.
std::wstring FindWebProxy(const wchar_t *url, DWORD timeoutMs);

// The pieces of a fixed proxy setting, for the reader and its tests.
// The entry of a proxy list ("host:port", or "http=host:port;https=...")
// that serves scheme ("http" or "https"); empty when none does.
std::wstring ProxyForScheme(const std::wstring &list, const std::wstring &scheme);
// True when host (lower case, no port) is on a bypass list ("<local>",
// names with '*' wildcards, separated by ';', ',' or blanks).
bool ProxyBypassed(const std::wstring &bypass, const std::wstring &host);

}  // namespace jov
