// The sites the system opens network media from, and the host test behind it.
// Shared by the control (its site lock and network openings) and the Windows
// Media reader source (which hands its fallback account only to these sites).
#pragma once
#include <string>

// 1 when the URL's host is the domain or lies below it (whole labels), else 0.
// Only the network schemes the system opens pass, and only when the scheme
// stands at the start. A URL with user info, or with '@', '\', a blank, a
// byte outside ASCII or a control anywhere before its path (after a '?' or
// '#' too), a '%' in its host or port, a malformed or empty port, an empty
// host or an IPv6 literal never passes; nor does one whose scheme, host or
// port one of the system's URL parsers reads differently.
int UrlHostEndsWith(const char *url, const char *domain);
// 1 when the URL's host passes UrlHostEndsWith for one of the allowed sites.
int IsAllowedSiteUrl(const char *url);
// 1 when a site named the way a Windows Media server's credential request
// names it (a host, possibly with a port, or a whole URL) is an allowed site.
int IsAllowedSiteHost(const char *site);

// The URL's host in lower case without its port or a trailing dot; false
// when the URL has no host that UrlHostEndsWith could accept.
bool UrlHostName(const char *url, std::string &host);
// The same reading with the port (the scheme's own when the URL names none):
// the one every network read connects to.
bool UrlHostPort(const char *url, std::string &host, unsigned &port);

// Adds one site to the allowed list for this process (a local test server on
// the loopback address, a private deployment); an empty name removes it.
void SetExtraAllowedSite(const char *domain);
