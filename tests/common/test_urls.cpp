// The host rule behind the control's network openings.
#include <gtest/gtest.h>

#include "TwoReadings.h"
#include "common/UrlAllowList.h"

namespace {

TEST(UrlHostEndsWith, MatchesWholeLabelsOfAProperlyParsedHost)
{
    struct Case {
        const char *url;
        int allowed;
    };
    const Case cases[] = {
        {"http://vistrel.com/clip.wmv", 1},
        {"http://media.vistrel.com/clip.wmv", 1},
        {"http://MEDIA.Vistrel.COM/clip.wmv", 1},
        {"http://media.vistrel.com:8080/clip.wmv", 1},
        {"mms://vistrel.com", 1},
        {"http://vistrel.com?x=1", 1},
        {"http://vistrel.com#top", 1},
        // A query or fragment before any path may hold escapes: no reader
        // decodes them there, and browsers read the path as "/".
        {"http://vistrel.com?q=a%20b", 1},
        {"http://vistrel.com#a%20b", 1},
        {"http://vistrel.com:81?q=%41", 1},
        {"http://vistrel.com?q=%40evil.example", 1},
        // In the host or the port an escape stays refused.
        {"http://vistrel.com%3f?q/", 0},
        {"http://vistrel.com:8%30/", 0},
        {"http://vistrel.com./clip.wmv", 1},
        // User info, even on an allowed host: the control signs in with the
        // credentials it is given, never with an address's own.
        {"http://user:pw@media.vistrel.com/clip.wmv", 0},
        {"http://vistrel.com@vistrel.com/clip.wmv", 0},
        // A name that merely ends with the site, without a dot in front.
        {"http://evilvistrel.com/clip.wmv", 0},
        // User info that looks like the site; the real host is after '@'.
        {"http://vistrel.com:x@evil.example/", 0},
        {"http://vistrel.com@evil.example/", 0},
        {"http://vistrel.com.evil.example/", 0},
        {"http://evil.example/vistrel.com", 0},
        {"http://evil.example/?next=http://vistrel.com/", 0},
        {"http://evil.example#@vistrel.com", 0},
        {"http://evil.example\\.vistrel.com/", 0},
        {"http://vistrel%2ecom/", 0},
        {"http://evil.example%2f@vistrel.com/", 0},
        {"http://vistrel.com:80x/", 0},
        {"http:///vistrel.com", 0},
        // IPv6 literals: no allowed site is one, and the readers on the way
        // spell them differently (WinHTTP's URL reader under Wine ends the
        // host at the first ':' inside the brackets).
        {"http://[::1]/", 0},
        {"http://[::1]:8080/", 0},
        {"http://[::ffff:127.0.0.1]/", 0},
        {"http://vis trel.com/", 0},
        {"://vistrel.com/", 0},
        {"vistrel.com", 0},
        {"C:\\movies\\vistrel.com\\clip.wmv", 0},
        {"", 0},
        // The streaming schemes the system opens.
        {"https://vistrel.com/clip.wmv", 1},
        {"rtsp://media.vistrel.com:554/live", 1},
        {"mmsh://vistrel.com/live", 1},
        {"MMS://Media.Vistrel.COM/live", 1},
        // A backslash before '@': the URL parser takes everything before the
        // '@' as user info for these schemes, so the host is evil.example.
        {"mms://vistrel.com\\@evil.example/", 0},
        {"rtsp://vistrel.com\\@evil.example/", 0},
        {"http://vistrel.com\\@evil.example/", 0},
        {"http://vistrel.com\\clip.wmv", 0},
        // The scheme is not at the start: a web host, a UNC server, a local path.
        {"http:\\\\evil.example\\://vistrel.com/", 0},
        {"\\\\evil.example\\share\\://vistrel.com/x.wmv", 0},
        {"C:\\evil\\://vistrel.com/x.wmv", 0},
        {"c:/evil/://vistrel.com/x.wmv", 0},
        // Schemes that run script or read local files.
        {"javascript://vistrel.com/%0aalert(1)", 0},
        {"javascript://vistrel.com/", 0},
        {"file://vistrel.com/share/x.wmv", 0},
        {"vbscript://vistrel.com/", 0},
        {" http://vistrel.com/", 0},
        {"xhttp://vistrel.com/", 0},
        // Characters the system's parser drops or reads differently.
        {"http://vistrel.com\t/", 0},
        {"http://vis\ttrel.com/", 0},
        {"http://a@b@vistrel.com/", 0},
        {"http://vistrel.com:99999999999/", 0},
        {"http://vistrel.com:0/", 0},
        // An empty port: 80 to WinHTTP, 0 to InternetCrackUrl.
        {"http://vistrel.com:/clip.wmv", 0},
        // Two ports: InternetCrackUrl reads "vistrel.com:81" as the host.
        {"http://vistrel.com:81:82/clip.wmv", 0},
        {"http://vistrel.com:0081/clip.wmv", 1},
        // An '@' after the path starts is the path's.
        {"http://vistrel.com/a@evil.example/", 1},
        {"http://vistrel.com/?@evil.example/", 1},
        {"http://vistrel.com?a/@evil.example/", 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.allowed, UrlHostEndsWith(c.url, "vistrel.com")) << c.url;
        EXPECT_EQ(c.allowed, IsAllowedSiteUrl(c.url)) << c.url;
    }
    // A percent sign after the host does not matter.
    EXPECT_EQ(1, UrlHostEndsWith("http://vistrel.com/a%20b.wmv", "vistrel.com"));
    EXPECT_EQ(1, UrlHostEndsWith("http://media.vistrel.com/", "Vistrel.COM"));
    EXPECT_EQ(0, UrlHostEndsWith("http://media.vistrel.com/", ""));
    EXPECT_EQ(0, UrlHostEndsWith(nullptr, "vistrel.com"));
    EXPECT_EQ(0, UrlHostEndsWith("http://media.vistrel.com/", nullptr));
}

// Addresses that two readers on a read's way take apart differently: the
// allow list (and CreateUri) ends the host at '?' or '#'; WinHTTP takes all
// up to an '@' as user info; InternetCrackUrl reads a backslash into the user
// info. Each is refused whole, whichever host it names first.
TEST(UrlHostName, AnAddressWithTwoReadingsHasNoHost)
{
    for (const char *scheme : {"http", "https", "mms", "rtsp"}) {
        for (const TwoReadings &pattern : kTwoReadings) {
            const std::string url = pattern.Spell(scheme, "vistrel.com", "vistrel.com:81", "evil.example:82");
            SCOPED_TRACE(url);
            std::string host;
            EXPECT_FALSE(UrlHostName(url.c_str(), host)) << host;
            EXPECT_EQ(0, IsAllowedSiteUrl(url.c_str()));
        }
    }
}

TEST(UrlHostName, DropsPortAndTrailingDotAndReadsThePort)
{
    std::string host;
    ASSERT_TRUE(UrlHostName("HTTP://Media.Vistrel.com.:8080/x", host));
    EXPECT_EQ("media.vistrel.com", host);
    EXPECT_FALSE(UrlHostName("http://:8080/x", host));
    struct Case {
        const char *url;
        unsigned port;
    };
    const Case cases[] = {
        {"http://vistrel.com/", 80},      {"https://vistrel.com/", 443},   {"http://vistrel.com:8080", 8080},
        {"mms://vistrel.com/live", 1755}, {"rtsp://vistrel.com/x", 554},   {"https://vistrel.com:444?q", 444},
    };
    for (const Case &c : cases) {
        unsigned port = 0;
        EXPECT_TRUE(UrlHostPort(c.url, host, port)) << c.url;
        EXPECT_EQ(c.port, port) << c.url;
        EXPECT_EQ("vistrel.com", host) << c.url;
    }
}

TEST(IsAllowedSiteHost, TakesAHostAsTheReaderNamesIt)
{
    struct Case {
        const char *site;
        int allowed;
    };
    const Case cases[] = {
        {"vistrel.com", 1},
        {"media.vistrel.com:8080", 1},
        {"http://media.vistrel.com/live", 1},
        {"evil.example", 0},
        {"evil.example/vistrel.com", 0},
        {"vistrel.com@evil.example", 0},
        {"vistrel.com\\@evil.example", 0},
        {"evilvistrel.com", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.allowed, IsAllowedSiteHost(c.site)) << (c.site ? c.site : "(null)");
}

// A host that the allow list reads as a name under an allowed site but the
// system's URL parser reads as another address is refused: a deployment
// that allows its own servers by address ("0.1" here) must not have
// "10.0.1", which CreateUri reads as 10.0.0.1 (Wine's as 10.0.1.0), taken
// as a host below it. Written out, the same address passes.
TEST(IsAllowedSiteUrl, AHostTheSystemReadsAsAnotherAddressIsRefused)
{
    SetExtraAllowedSite("0.1");
    EXPECT_EQ(0, IsAllowedSiteUrl("http://10.0.1/"));
    EXPECT_EQ(1, IsAllowedSiteUrl("http://10.0.0.1/"));
    SetExtraAllowedSite("2130706433");
    EXPECT_EQ(0, IsAllowedSiteUrl("http://2130706433/"));
    SetExtraAllowedSite("");
}

TEST(IsAllowedSiteUrl, ALoopbackHostCanBeAddedForLocalServers)
{
    EXPECT_EQ(0, IsAllowedSiteUrl("http://127.0.0.1:8080/left.jps"));
    SetExtraAllowedSite("127.0.0.1");
    EXPECT_EQ(1, IsAllowedSiteUrl("http://127.0.0.1:8080/left.jps"));
    EXPECT_EQ(0, IsAllowedSiteUrl("http://1127.0.0.1/left.jps"));
    EXPECT_EQ(1, IsAllowedSiteUrl("http://vistrel.com/"));
    SetExtraAllowedSite("");
    EXPECT_EQ(0, IsAllowedSiteUrl("http://127.0.0.1:8080/left.jps"));
}

}  // namespace
