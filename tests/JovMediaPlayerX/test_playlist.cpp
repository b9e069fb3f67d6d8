// ASX playlists read through the system's XML DOM into the control's table.
#include "LoopbackHttpServer.h"  // winsock2.h before windows.h

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <string>

#include "JovMediaPlayerX/AsxPlaylist.h"
#include "platform/axcontrol/AxDispatch.h"

namespace {

// Holds COM initialised for as long as the object lives, so that Load can reach the system's XML
// DOM; the destructor balances the CoInitialize call.
struct Com {
    Com() { CoInitialize(nullptr); }
    ~Com() { CoUninitialize(); }
};

std::string Folder()
{
    // The buffer is MAX_PATH characters, so a longer working directory is not expected here.
    char dir[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, dir);
    std::string s(dir);
    // The trailing separator matters because the base URL and resolved entries are compared
    // against this text. For example, "C:\run" becomes "C:\run\", and "left.avi" is then expected
    // as "C:\run\left.avi".
    if (s.back() != '\\')
        s += '\\';
    return s;
}

// Writes a playlist into the test's folder and answers its full path.
std::string WritePlaylist(const char *name, const std::string &text)
{
    std::string path = Folder() + name;
    // Binary mode writes each "\n" as it stands. The temporary stream is flushed and closed at the
    // end of this statement, before any Load reads the file.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string Current(const CAsxPlaylist &list)
{
    // The caller owns the returned BSTR and must free it. Past the end of the table the tests
    // expect it to read as "".
    BSTR url = list.GetCurrentUrl();
    std::string s = AxBstrToString(url);
    SysFreeString(url);
    return s;
}

class Playlist : public ::testing::Test {
protected:
    // Members are built in declaration order and destroyed in reverse, so COM is up before the
    // playlist exists and stays up until after it is gone.
    Com com;
    CAsxPlaylist list;
};

TEST_F(Playlist, BareNamesAreTakenFromThePlaylistsFolder)
{
    // The two entries spell their element names in different cases, and both are read. Bare names
    // take the playlist file's own folder as their base.
    const std::string path = WritePlaylist("local.asx", "<ASX version=\"3.0\">\n"
                                                        "  <Entry><Ref href=\"left.avi\"/></Entry>\n"
                                                        "  <ENTRY><REF HREF=\"right.avi\"/></ENTRY>\n"
                                                        "</ASX>\n");
    ASSERT_EQ(S_OK, list.Load(path.c_str()));
    ASSERT_EQ(2, list.GetCount());
    EXPECT_EQ(Folder(), list.GetBaseUrl());
    EXPECT_EQ(Folder() + "left.avi", Current(list));
    list.Next();
    EXPECT_EQ(Folder() + "right.avi", Current(list));
    EXPECT_FALSE(list.HasNetworkEntry());
    // Two entries played once: the second Next steps past the end, and the current URL becomes
    // empty.
    list.Next();
    EXPECT_TRUE(list.IsPastEnd());
    EXPECT_EQ("", Current(list));
}

TEST_F(Playlist, BaseElementPrefixesEntriesThatDoNotAlreadyStartWithIt)
{
    // The second entry is the base written in upper case, so the base prefix is matched without
    // regard to case and that entry is left as written.
    const std::string path =
        WritePlaylist("base.asx", "<asx version=\"3.0\">\n"
                                  "  <base href=\"http://media.vistrel.com/clips/\"/>\n"
                                  "  <entry><ref href=\"a.wmv\"/></entry>\n"
                                  "  <entry><ref href=\"HTTP://MEDIA.VISTREL.COM/clips/b.wmv\"/></entry>\n"
                                  "</asx>\n");
    ASSERT_EQ(S_OK, list.Load(path.c_str()));
    ASSERT_EQ(2, list.GetCount());
    EXPECT_EQ("http://media.vistrel.com/clips/a.wmv", Current(list));
    list.Next();
    EXPECT_EQ("HTTP://MEDIA.VISTREL.COM/clips/b.wmv", Current(list));
    EXPECT_TRUE(list.HasNetworkEntry());
}

TEST_F(Playlist, RepeatPlaysTheTableAgain)
{
    // Only the outer REPEAT's direct entries are taken. The nested REPEAT adds nothing, which
    // leaves two entries played twice.
    const std::string path = WritePlaylist(
        "repeat.asx", "<ASX>\n"
                      "  <REPEAT COUNT=\"2\">\n"
                      "    <ENTRY><REF HREF=\"a.avi\"/></ENTRY>\n"
                      "    <ENTRY><REF HREF=\"b.avi\"/></ENTRY>\n"
                      "    <REPEAT COUNT=\"5\"><ENTRY><REF HREF=\"nested.avi\"/></ENTRY></REPEAT>\n"
                      "  </REPEAT>\n"
                      "</ASX>\n");
    ASSERT_EQ(S_OK, list.Load(path.c_str()));
    ASSERT_EQ(2, list.GetCount());
    EXPECT_EQ(2, list.GetRepeatCount());
    EXPECT_EQ(1, list.GetRepeatFlag(0));
    EXPECT_EQ(1, list.GetRepeatFlag(1));
    // The list starts at index 0. Two passes over two entries give four positions, so three Next
    // calls show 1, 0, 1 and a fourth goes past the end.
    const int expected[] = {1, 0, 1};
    for (int index : expected) {
        list.Next();
        ASSERT_FALSE(list.IsPastEnd());
        EXPECT_EQ(index, list.GetCurrentIndex());
    }
    list.Next();
    EXPECT_TRUE(list.IsPastEnd());
}

TEST_F(Playlist, EntriesWithoutReferenceAddNothing)
{
    // An ENTRY with no REF, a REF with no HREF, and an empty HREF each add nothing. Only the first
    // REF of an entry is kept. A REPEAT with no COUNT reads as 0, so its entry is left out.
    const std::string path =
        WritePlaylist("gaps.asx", "<ASX>\n"
                                  "  <ENTRY><TITLE>no ref</TITLE></ENTRY>\n"
                                  "  <ENTRY><REF/></ENTRY>\n"
                                  "  <ENTRY><REF HREF=\"\"/></ENTRY>\n"
                                  "  <ENTRY><REF HREF=\"kept.avi\"/><REF HREF=\"second.avi\"/></ENTRY>\n"
                                  "  <REPEAT><ENTRY><REF HREF=\"zero.avi\"/></ENTRY></REPEAT>\n"
                                  "</ASX>\n");
    ASSERT_EQ(S_OK, list.Load(path.c_str()));
    ASSERT_EQ(1, list.GetCount());
    // GetLocation answers the HREF as written, without the folder that the current URL gets.
    EXPECT_EQ("kept.avi", list.GetLocation(0));
    // The kept entry sits outside any REPEAT, so its repeat flag stays 0.
    EXPECT_EQ(0, list.GetRepeatFlag(0));
}

TEST_F(Playlist, BadPlaylistsLeaveItEmpty)
{
    const std::string good = WritePlaylist("good.asx", "<ASX><BASE HREF=\"http://vistrel.com/\"/>"
                                                       "<ENTRY><REF HREF=\"a.avi\"/></ENTRY></ASX>");
    struct Case {
        const char *what;
        std::string path;
    };
    const Case cases[] = {
        {"not well-formed", WritePlaylist("broken.asx", "<ASX><ENTRY><REF HREF=\"a.avi\"></ENTRY></ASX>")},
        {"not XML", WritePlaylist("text.asx", "just some text")},
        {"empty file", WritePlaylist("empty.asx", "")},
        {"missing file", Folder() + "missing.asx"},
        {"no location", ""},
    };
    // A good playlist is loaded first in each round. This shows that a failed Load also throws
    // away the table, base URL and repeat count that an earlier Load left behind.
    for (const Case &c : cases) {
        ASSERT_EQ(S_OK, list.Load(good.c_str())) << c.what;
        ASSERT_EQ(1, list.GetCount());
        EXPECT_TRUE(FAILED(list.Load(c.path.c_str()))) << c.what;
        EXPECT_EQ(0, list.GetCount()) << c.what;
        // After a failure the repeat count goes back to its default of 1, not 0.
        EXPECT_EQ(1, list.GetRepeatCount()) << c.what;
        EXPECT_EQ("", list.GetBaseUrl()) << c.what;
        EXPECT_EQ("", Current(list)) << c.what;
    }
}

TEST_F(Playlist, ClearForgetsTheBaseUrl)
{
    const std::string path = WritePlaylist("stale.asx", "<ASX><BASE HREF=\"http://vistrel.com/clips/\"/>"
                                                        "<ENTRY><REF HREF=\"a.wmv\"/></ENTRY></ASX>");
    ASSERT_EQ(S_OK, list.Load(path.c_str()));
    EXPECT_EQ("http://vistrel.com/clips/a.wmv", Current(list));
    // The single file opened next must not get the old playlist's prefix.
    list.Clear();
    list.AddEntry("C:\\movies\\single.avi", 0);
    EXPECT_EQ("C:\\movies\\single.avi", Current(list));
}

TEST_F(Playlist, PlaylistFromAUrlResolvesEntriesAgainstItsFolder)
{
    LoopbackHttpServer server;
    ASSERT_NE(0, server.Port());
    server.Add("/lists/show.asx",
               "<ASX><ENTRY><REF HREF=\"one.wmv\"/></ENTRY>"
               "<ENTRY><REF HREF=\"http://vistrel.com/two.wmv\"/></ENTRY></ASX>",
               "video/x-ms-asf");
    ASSERT_EQ(S_OK, list.Load(server.Url("/lists/show.asx").c_str()));
    ASSERT_EQ(2, list.GetCount());
    // For a playlist fetched over HTTP, the base is the URL up to and including its last slash:
    // "/lists/show.asx" gives "/lists/".
    EXPECT_EQ(server.Url("/lists/"), list.GetBaseUrl());
    EXPECT_EQ(server.Url("/lists/one.wmv"), Current(list));
    list.Next();
    EXPECT_EQ("http://vistrel.com/two.wmv", Current(list));
    EXPECT_TRUE(list.HasNetworkEntry());

    // A URL the server does not have fails the load and empties the table, just as a missing file
    // does.
    EXPECT_TRUE(FAILED(list.Load(server.Url("/lists/missing.asx").c_str())));
    EXPECT_EQ(0, list.GetCount());
}

TEST_F(Playlist, AbsoluteEntriesAreNotPrefixed)
{
    const std::string path =
        WritePlaylist("absolute.asx", "<ASX><BASE HREF=\"http://vistrel.com/clips/\"/>"
                                      "<ENTRY><REF HREF=\"relative.wmv\"/></ENTRY>"
                                      "<ENTRY><REF HREF=\"mms://quendara.com/live\"/></ENTRY>"
                                      "<ENTRY><REF HREF=\"C:\\movies\\local.avi\"/></ENTRY>"
                                      "<ENTRY><REF HREF=\"d:/movies/local.avi\"/></ENTRY>"
                                      "<ENTRY><REF HREF=\"\\\\server\\share\\net.avi\"/></ENTRY>"
                                      "</ASX>");
    ASSERT_EQ(S_OK, list.Load(path.c_str()));
    // Only "relative.wmv" takes the base. A scheme, a drive letter with either slash, and a UNC
    // path are each kept as written.
    const char *expected[] = {"http://vistrel.com/clips/relative.wmv", "mms://quendara.com/live",
                              "C:\\movies\\local.avi", "d:/movies/local.avi", "\\\\server\\share\\net.avi"};
    ASSERT_EQ(5, list.GetCount());
    for (const char *url : expected) {
        EXPECT_EQ(url, Current(list));
        list.Next();
    }
}

// An entry is left as it is only when the whole base starts it; one that is
// merely the start of the base ("clip" under ".../clips/") is relative too.
TEST_F(Playlist, OnlyEntriesThatStartWithTheWholeBaseAreLeftAlone)
{
    const std::string path =
        WritePlaylist("prefix.asx", "<ASX><BASE HREF=\"http://vistrel.com/clips/\"/>"
                                    "<ENTRY><REF HREF=\"h\"/></ENTRY>"
                                    "<ENTRY><REF HREF=\"http\"/></ENTRY>"
                                    "<ENTRY><REF HREF=\"http://vistrel.com/clip\"/></ENTRY>"
                                    "<ENTRY><REF HREF=\"http://vistrel.com/clips/\"/></ENTRY>"
                                    "<ENTRY><REF HREF=\"http://Vistrel.com/CLIPS/x.wmv\"/></ENTRY>"
                                    "</ASX>");
    ASSERT_EQ(S_OK, list.Load(path.c_str()));
    // "h" and "http" are only the start of the base, so they get it prepended. The three entries
    // that carry a scheme stay as written, including the one that differs from the base in case.
    const char *expected[] = {"http://vistrel.com/clips/h", "http://vistrel.com/clips/http",
                              "http://vistrel.com/clip", "http://vistrel.com/clips/",
                              "http://Vistrel.com/CLIPS/x.wmv"};
    ASSERT_EQ(5, list.GetCount());
    for (const char *url : expected) {
        EXPECT_EQ(url, Current(list));
        list.Next();
    }
}

// COUNT is read as atoi reads it (leading number, sign kept, no number is 0)
// and clamped to the 32-bit range instead of wrapping; every REPEAT sets the
// table's one repeat count, so the last one wins, even a count of 0, whose own
// entries are left out.
TEST_F(Playlist, RepeatCountsAreReadAsAtoiAndTheLastOneHolds)
{
    // A null count leaves out the COUNT attribute entirely. An empty string writes COUNT="".
    const auto repeat = [](const char *count, const char *href) {
        return std::string("<REPEAT") + (count ? std::string(" COUNT=\"") + count + "\"" : "") +
               "><ENTRY><REF HREF=\"" + href + "\"/></ENTRY></REPEAT>";
    };
    struct Case {
        const char *what;
        std::string body;
        int entries;
        int repeat;
    };
    // For example, 4294967298 is 2^32 + 2. Wrapping would give 2, but the reading clamps it to
    // INT_MAX. A count of 0, whether it comes from "x2", "" or a missing attribute, drops that
    // REPEAT's entries.
    const Case cases[] = {
        {"blanks around", repeat(" 3 ", "a.avi"), 1, 3},
        {"trailing text", repeat("2x", "a.avi"), 1, 2},
        {"plus sign", repeat("+4", "a.avi"), 1, 4},
        {"negative", repeat("-2", "a.avi"), 1, -2},
        {"no number", repeat("x2", "a.avi"), 0, 0},
        {"empty", repeat("", "a.avi"), 0, 0},
        {"missing", repeat(nullptr, "a.avi"), 0, 0},
        {"past 32 bits", repeat("4294967298", "a.avi"), 1, INT_MAX},
        {"past 64 bits", repeat("99999999999999999999999", "a.avi"), 1, INT_MAX},
        {"below 32 bits", repeat("-99999999999", "a.avi"), 1, INT_MIN},
        {"second REPEAT wins", repeat("3", "a.avi") + repeat("1", "b.avi"), 2, 1},
        {"second REPEAT of zero wins", repeat("3", "a.avi") + repeat("0", "b.avi"), 1, 0},
        {"second REPEAT without a count wins", repeat("3", "a.avi") + repeat(nullptr, "b.avi"), 1, 0},
        {"zero first", repeat(nullptr, "a.avi") + repeat("2", "b.avi"), 1, 2},
        {"a bad count refuses only its own element",
         "<ENTRY><REF HREF=\"a.avi\"/></ENTRY>" + repeat("none", "b.avi") +
             "<ENTRY><REF HREF=\"c.avi\"/></ENTRY>",
         2, 0},
    };
    for (const Case &c : cases) {
        // Every case rewrites the same file. Each Load replaces the previous table, so counts
        // never carry over from one case to the next.
        const std::string path = WritePlaylist("counts.asx", "<ASX>" + c.body + "</ASX>");
        EXPECT_EQ(S_OK, list.Load(path.c_str())) << c.what;
        EXPECT_EQ(c.entries, list.GetCount()) << c.what;
        EXPECT_EQ(c.repeat, list.GetRepeatCount()) << c.what;
    }
}

// A negative count, or a last REPEAT of 0 after one of 3, plays the table
// once, and stepping on past the end stays there.
TEST_F(Playlist, CountsBelowOnePlayOncePastEndStaysPastEnd)
{
    // The first body reads -2. The second ends with a REPEAT of 0 whose b.avi is dropped, leaving
    // only a.avi. In both, the single entry plays once.
    const char *bodies[] = {
        "<REPEAT COUNT=\"-2\"><ENTRY><REF HREF=\"a.avi\"/></ENTRY></REPEAT>",
        "<REPEAT COUNT=\"3\"><ENTRY><REF HREF=\"a.avi\"/></ENTRY></REPEAT>"
        "<REPEAT COUNT=\"0\"><ENTRY><REF HREF=\"b.avi\"/></ENTRY></REPEAT>",
    };
    for (const char *body : bodies) {
        const std::string path = WritePlaylist("once.asx", std::string("<ASX>") + body + "</ASX>");
        ASSERT_EQ(S_OK, list.Load(path.c_str())) << body;
        ASSERT_EQ(1, list.GetCount()) << body;
        list.Next();
        EXPECT_TRUE(list.IsPastEnd()) << body;
        list.Next();
        EXPECT_TRUE(list.IsPastEnd()) << body;
    }
}

TEST_F(Playlist, HoldsAtMost512Entries)
{
    std::string text = "<ASX>";
    // 600 entries are written so that the load runs past the limit. The first 512 are kept in file
    // order, and the rest are dropped without failing the load.
    for (int i = 0; i < 600; ++i)
        text += "<ENTRY><REF HREF=\"e" + std::to_string(i) + ".avi\"/></ENTRY>";
    text += "</ASX>";
    ASSERT_EQ(S_OK, list.Load(WritePlaylist("long.asx", text).c_str()));
    ASSERT_EQ(CAsxPlaylist::kMaxEntries, list.GetCount());
    EXPECT_EQ(512, list.GetCount());
    EXPECT_EQ("e0.avi", list.GetLocation(0));
    EXPECT_EQ("e511.avi", list.GetLocation(511));
    // Once the table is full, AddEntry answers false and the count stays at 512.
    EXPECT_FALSE(list.AddEntry("more.avi", 0));
    EXPECT_EQ(512, list.GetCount());
}

TEST_F(Playlist, DefaultRepeatEndsAfterOnePass)
{
    // Without any Load, the table starts with a repeat count of 1. AddEntry then stores the
    // location as given.
    list.AddEntry("a.avi", 0);
    EXPECT_EQ(1, list.GetRepeatCount());
    EXPECT_FALSE(list.IsPastEnd());
    list.Next();
    EXPECT_TRUE(list.IsPastEnd());
    // Reset moves back to the first entry after the list has passed its end.
    list.Reset();
    EXPECT_EQ("a.avi", Current(list));
    EXPECT_TRUE(list.HasNetworkEntry() == false);
}

}  // namespace
