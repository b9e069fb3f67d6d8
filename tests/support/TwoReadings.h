// Addresses that two URL readers on a network read's way take apart
// differently (measured under Wine 8: the allow list and CreateUri end the
// host at '?' or '#'; WinHTTP takes everything up to an '@' as user info,
// past a '?', '#', '\', an escape or a tab; InternetCrackUrl reads a
// backslash into the user info; the two crackers read an empty port as 80
// and 0), and one with plain user info. Spelled with an allowed host first
// and another host after it: whatever reads them, no request may reach the
// other host.
#pragma once
#include <string>

struct TwoReadings {
    // {s} the scheme, {h} the allowed host alone, {a} the allowed host and
    // port, {b} the other host and port.
    const char *pattern;

    std::string Spell(const std::string &scheme, const std::string &host, const std::string &allowed,
                      const std::string &other) const
    {
        std::string out;
        for (const char *p = pattern; *p; ++p) {
            if (p[0] == '{' && p[1] && p[2] == '}') {
                const char key = p[1];
                out += key == 's' ? scheme : key == 'h' ? host : key == 'a' ? allowed : other;
                p += 2;
            } else {
                out += *p;
            }
        }
        return out;
    }
};

constexpr TwoReadings kTwoReadings[] = {
    {"{s}://{a}?@{b}/good"},    {"{s}://{a}#@{b}/good"},    {"{s}://{h}?@{b}/good"},  {"{s}://{a}?x@{b}/good"},
    {"{s}://{a}?x#@{b}/good"},  {"{s}://{a}?@{b}"},         {"{s}://{a}\\@{b}/good"}, {"{s}://{a}\\x@{b}/good"},
    {"{s}://{a}%3f@{b}/good"},  {"{s}://{a};@{b}/good"},    {"{s}://{a}\t@{b}/good"}, {"{s}://user@{a}/good"},
    {"{s}://{a}%40{b}/good"},   {"{s}://{h}:/good"},
};
