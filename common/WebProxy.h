// The proxy a web read goes through: the one Windows gives a program for its
// user (Internet Options: automatic detection, an automatic configuration
// script, a fixed proxy with its bypass list), tried in that order as
// Windows' own HTTP stacks do, so that the control reaches the web wherever
// the URL moniker it used before did.
//
// A configuration script comes from a site the user's network names; one
// that misbehaves or is taken over must not hold a host's threads or its
// processor. The platform neither ends the script's download at a time limit
// nor can a thread running a script that never returns be ended, so the
// script is read and run in a child process that is ended with the read.
#pragma once
#include <windows.h>

#include <string>

namespace jov {

class WebReadStop;

// The proxy for url (an http or https URL) as "host:port", or empty for a
// straight connection. A configuration script is read and run in a child
// process with a restricted token, in a job, within timeoutMs (the read
// gives it a share of its own time: ReadFromWeb), or until stop (may be
// null) stops the read; a script that cannot be read or run in that time
// counts as none, and this process does not ask it again for 5 minutes. A
// user whose settings cannot be read goes straight.
std::wstring FindWebProxy(const wchar_t *url, DWORD timeoutMs, WebReadStop *stop = nullptr);

// The pieces of a fixed proxy setting, for the reader and its tests.
// The entry of a proxy list ("host:port", or "http=host:port;https=...")
// that serves scheme ("http" or "https"); empty when none does.
std::wstring ProxyForScheme(const std::wstring &list, const std::wstring &scheme);
// True when host (lower case, no port) is on a bypass list ("<local>",
// names with '*' wildcards, separated by ';', ',' or blanks).
bool ProxyBypassed(const std::wstring &bypass, const std::wstring &host);

}  // namespace jov
