// Short fixed-seed mutation runs over the two small file formats the media
// center reads from wherever the user keeps movies: the per-movie alignment
// file and the ".jov" playlist. Each mutant is written beside a movie and
// opened through the main window against the recording fake of the control,
// as a user opening the movie or the playlist would.
#include "CenterFakeFixture.h"

#include <cmath>

#include "FuzzLoop.h"

namespace {

namespace D = JovDispId;

// Small inputs: a mutant grows by runs, and the formats are a few lines.
constexpr size_t kMaxInput = 16 * 1024;
constexpr size_t kRuns = 1500;

jovfuzz::Bytes Seed(const std::string &s) { return jovfuzz::Bytes(s.begin(), s.end()); }

struct CenterFileFuzz : CenterFake {
    std::string dir;

    void SetUp() override
    {
        CenterFake::SetUp();
        char here[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, here);
        dir = std::string(here) + "\\fuzz";
        CreateDirectoryA(dir.c_str(), nullptr);
        Answer(D::OpenFile, 0);
    }
    void Put(const std::string &name, const uint8_t *data, size_t size)
    {
        HANDLE f = CreateFileA((dir + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, f) << name;
        DWORD put = 0;
        ASSERT_TRUE(!size || WriteFile(f, data, static_cast<DWORD>(size), &put, nullptr));
        CloseHandle(f);
    }
    void Put(const std::string &name, const std::string &text)
    {
        Put(name, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    }
};

TEST_F(CenterFileFuzz, MutatedAlignmentFilesStillOpenTheMovieWithFiniteCorrections)
{
    Put("movie.avi", "the fake opens it");
    const std::vector<jovfuzz::Bytes> seeds = {
        Seed("\r\n4\r\n1.5\r\n-2.5\r\n0\r\n0\r\n0.75\r\n1\r\n"),
        Seed("\n8\n0,25\n1e2\n0\n0\n-3\n0\n"),
        Seed("x\r\n-1\r\n20000\r\n1e300\r\n\r\n\r\nnan\r\n99999\r\n"),
        Seed(std::string("\r\n2\r\n1\0junk\r\n", 13)),
    };
    const size_t parsed = jovfuzz::Run(
        seeds, kRuns, 0x11CF11E,
        [&](const uint8_t *data, size_t size) {
            Put("movie.lic", data, size);
            fake.Reset();
            form->OpenMediaFile(dir + "\\movie.avi");
            const std::vector<Write> writes = Writes();
            // The alignment is applied once the movie is open.
            ASSERT_GE(writes.size(), 2u);
            EXPECT_EQ(D::Close, writes[0].id);
            EXPECT_EQ(D::OpenFile, writes[1].id) << "an alignment file never stops the open";
            for (const Write &w : writes)
                ASSERT_TRUE(std::isfinite(w.value)) << w;
        },
        kMaxInput);
    EXPECT_EQ(seeds.size() + kRuns, parsed);
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(CenterFileFuzz, MutatedPlaylistsLoadOnlyTrimmedEntries)
{
    Put("one.avi", "1");
    Put("two.avi", "2");
    const std::vector<jovfuzz::Bytes> seeds = {
        Seed(dir + "\\one.avi\r\n\r\ntwo.avi\r\n \tone.avi \r\n"),
        Seed("gone.avi\nhttp://host/x.avi\n\x01two.avi\x7f\n\r\r\n"),
        Seed(std::string("one.avi\0two.avi\r\n\xff\xfe", 19)),
    };
    const size_t parsed = jovfuzz::Run(
        seeds, kRuns, 0x9A7115,
        [&](const uint8_t *data, size_t size) {
            Put("list.jov", data, size);
            form->OpenPlaylist(dir + "\\list.jov");
            ASSERT_EQ(!form->Playlist.empty(), form->PlaylistActive);
            ASSERT_LE(form->Playlist.size(), size);
            for (const std::string &item : form->Playlist) {
                ASSERT_FALSE(item.empty());
                ASSERT_GT(static_cast<unsigned char>(item.front()), ' ') << item;
                ASSERT_GT(static_cast<unsigned char>(item.back()), ' ') << item;
            }
        },
        kMaxInput);
    EXPECT_EQ(seeds.size() + kRuns, parsed);
}

}  // namespace
