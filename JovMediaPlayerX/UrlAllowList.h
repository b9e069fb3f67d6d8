// The sites the control opens network media from, and the host test behind it.
#pragma once
#include <string>

// 1 when the URL's host is the domain or lies below it (whole labels), else 0.
// A URL without "://", with '%' before the end of its host, with a malformed
// port or an empty host never passes.
int UrlHostEndsWith(const char *url, const char *domain);
// 1 when the URL's host passes UrlHostEndsWith for one of the allowed sites.
int IsAllowedSiteUrl(const char *url);

// The URL's host in lower case without user info, port or a trailing dot;
// false when the URL has no host that UrlHostEndsWith could accept.
bool UrlHostName(const char *url, std::string &host);

// Adds one site to the allowed list for this process (a local test server on
// the loopback address, a private deployment); an empty name removes it.
void SetExtraAllowedSite(const char *domain);
