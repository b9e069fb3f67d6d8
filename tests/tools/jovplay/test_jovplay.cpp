// jovplay plays an ffmpeg-made side-by-side movie through the stereo renderer
// filter and saves the window as a PNG whose pixels show the output mode asked
// for: the left eye reddish (0xC02010), the right eye bluish (0x1040D0).
#include <windows.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
#include <gtest/gtest.h>

#include "ChildProcess.h"

#include <cstdlib>
#include <string>

namespace {

const DWORD kLeft = 0xC02010;
const DWORD kRight = 0x1040D0;
const DWORD kRedCyan = 0xC040D0;

bool Near(DWORD a, DWORD b)
{
    for (int s : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 40)
            return false;
    }
    return true;
}

// The build names the program with a host path; Wine sees the host's root as Z:.
std::string WindowsPath(const char *hostPath)
{
    std::string p = hostPath;
    if (!p.empty() && p[0] == '/')
        p = "Z:" + p;
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

DWORD RunJovplay(const std::string &args)
{
    return RunChildProcess("\"" + WindowsPath(JOVPLAY_EXE) + "\" " + args, 120000);
}

struct Spot {
    double fx, fy;
    DWORD colour;
};

struct PlayCase {
    const char *args;
    Spot spots[2];
};

class Jovplay : public ::testing::TestWithParam<PlayCase> {
protected:
    static void SetUpTestSuite() { Gdiplus::GdiplusStartup(&s_token, &s_input, nullptr); }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(s_token); }
    static ULONG_PTR s_token;
    static Gdiplus::GdiplusStartupInput s_input;
};
ULONG_PTR Jovplay::s_token = 0;
Gdiplus::GdiplusStartupInput Jovplay::s_input;

const PlayCase kCases[] = {
    {"--layout HLR --mode AnaglyphRedCyan --library 0", {{0.5, 0.5, kRedCyan}, {0.3, 0.7, kRedCyan}}},
    {"--layout HLR --mode HLR --library 3", {{0.25, 0.5, kLeft}, {0.75, 0.5, kRight}}},
    {"--layout HRL --mode MonoLeft --library 5", {{0.5, 0.5, kRight}, {0.4, 0.6, kRight}}},
};

TEST_P(Jovplay, SavesWhatTheWindowShowed)
{
    const PlayCase &c = GetParam();
    DeleteFileA("shot.png");
    ASSERT_EQ(0u, RunJovplay(std::string("--file sbs.avi --out shot.png --position 60,640 ") + c.args));
    Gdiplus::Bitmap png(L"shot.png");
    ASSERT_EQ(Gdiplus::Ok, png.GetLastStatus());
    const UINT w = png.GetWidth(), h = png.GetHeight();
    ASSERT_GT(w, 100u);
    ASSERT_GT(h, 100u);
    for (const Spot &s : c.spots) {
        Gdiplus::Color px;
        png.GetPixel(static_cast<INT>(s.fx * (w - 1)), static_cast<INT>(s.fy * (h - 1)), &px);
        const DWORD rgb = px.GetValue() & 0xFFFFFF;
        EXPECT_TRUE(Near(s.colour, rgb)) << std::hex << rgb << " instead of " << s.colour << " at " << s.fx << ", "
                                         << s.fy;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Jovplay, ::testing::ValuesIn(kCases));

TEST(JovplayArguments, RefusesAMissingFileAndUnknownNames)
{
    EXPECT_EQ(2u, RunJovplay("--layout HLR"));
    EXPECT_EQ(2u, RunJovplay("--file sbs.avi --mode NoSuchMode"));
    EXPECT_EQ(1u, RunJovplay("--file no-such-movie.avi --out never.png"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("never.png"));
}

}  // namespace
