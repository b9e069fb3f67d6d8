// The host rule behind the control's network openings.
#include <gtest/gtest.h>

#include "JovMediaPlayerX/UrlAllowList.h"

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
        {"http://vistrel.com./clip.wmv", 1},
        {"http://user:pw@media.vistrel.com/clip.wmv", 1},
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
        {"http://[::1]/", 0},
        {"http://vis trel.com/", 0},
        {"://vistrel.com/", 0},
        {"vistrel.com", 0},
        {"C:\\movies\\vistrel.com\\clip.wmv", 0},
        {"", 0},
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

TEST(UrlHostName, DropsUserInfoPortAndTrailingDot)
{
    std::string host;
    ASSERT_TRUE(UrlHostName("HTTP://Bob:Secret@Media.Vistrel.com.:8080/x", host));
    EXPECT_EQ("media.vistrel.com", host);
    EXPECT_FALSE(UrlHostName("http://:8080/x", host));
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
