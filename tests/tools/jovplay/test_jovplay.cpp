// jovplay plays an ffmpeg-made side-by-side movie (160x120 per eye) through
// the stereo renderer filter and saves the window as a PNG whose pixels show
// the output mode asked for, at the size that mode shows the video unscaled:
// the left eye reddish (0xC02010), the right eye bluish (0x1040D0). Wrong
// arguments, unreadable files and pictures that could not be saved are
// refused with one line that says why, before anything plays; a movie that
// decodes no frame says so; a movie wider than the screen is scaled down
// and the output line says so; a movie cut inside its first frame, on which
// the platform's parser never answers, ends within the player's deadline
// with one line that says so. Files that are not movies it can play (empty,
// text, random bytes, an MP4 cut before its index, ffmpeg's own .mpg and the
// other MPEG streams, stereo stills) each get their own line, whose
// conversion command names the file as given; a movie longer than the time limit is
// saved with a line that says how far in; the picture replaces an older one
// only once it is whole, so a write that fails leaves the old one as it was.
#include <windows.h>

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
#include <gtest/gtest.h>

#include "BuiltFiles.h"
#include "ChildProcess.h"
#include "ScopedLeftFirst.h"
#include "common/DeadlineCall.h"
#include "tools/PictureFile.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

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

DWORD RunJovplay(const std::string &args, std::string *output = nullptr)
{
    return RunChildProcess("\"" + WinPath(BuiltFile(JOVPLAY_FROM_TEST)) + "\" " + args, 120000, output);
}

struct Spot {
    double fx, fy;
    DWORD colour;
};

struct PlayCase {
    const char *args;
    UINT width, height;  // of the saved picture: the window's client area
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
    {"--layout HLR --mode AnaglyphRedCyan --library 0",
     160,
     120,
     {{0.5, 0.5, kRedCyan}, {0.3, 0.7, kRedCyan}}},
    {"--layout HLR --mode HLR --library OpenGL", 320, 120, {{0.25, 0.5, kLeft}, {0.75, 0.5, kRight}}},
    {"--layout HRL --mode MonoLeft --library Direct3D", 160, 120, {{0.5, 0.5, kRight}, {0.4, 0.6, kRight}}},
    {"--layout HLR --mode VLR --library GDI+ --size 200x300",
     200,
     300,
     {{0.5, 0.25, kLeft}, {0.5, 0.75, kRight}}},
};

TEST_P(Jovplay, SavesWhatTheWindowShowed)
{
    const PlayCase &c = GetParam();
    // The eye order the player's renderer loads: left eye first, as the
    // expected colours are written.
    ScopedLeftFirst leftFirst{1};
    DeleteFileA("shot.png");
    std::string output;
    ASSERT_EQ(0u,
              RunJovplay(std::string("--file sbs.avi --out shot.png --position 60,640 ") + c.args, &output))
        << output;
    Gdiplus::Bitmap png(L"shot.png");
    ASSERT_EQ(Gdiplus::Ok, png.GetLastStatus());
    const UINT w = png.GetWidth(), h = png.GetHeight();
    EXPECT_EQ(c.width, w);
    EXPECT_EQ(c.height, h);
    for (const Spot &s : c.spots) {
        Gdiplus::Color px;
        png.GetPixel(static_cast<INT>(s.fx * (w - 1)), static_cast<INT>(s.fy * (h - 1)), &px);
        const DWORD rgb = px.GetValue() & 0xFFFFFF;
        EXPECT_TRUE(Near(s.colour, rgb))
            << std::hex << rgb << " instead of " << s.colour << " at " << s.fx << ", " << s.fy;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Jovplay, ::testing::ValuesIn(kCases));

struct RefusedCase {
    const char *args;
    DWORD code;
    const char *said[2];  // both appear in what it printed
};

const RefusedCase kRefused[] = {
    {"--layout HLR", 2, {"--file is required", "usage:"}},
    {"--file sbs.avi --mode NoSuchMode", 2, {"--mode \"NoSuchMode\"", "AnaglyphRedCyan"}},
    {"--file sbs.avi --layout 99", 2, {"--layout \"99\"", "HHalfLR"}},
    {"--file sbs.avi --library 9", 2, {"--library \"9\"", "Direct3D (5)"}},
    {"--file sbs.avi --library -1", 2, {"--library \"-1\"", "GDI (0)"}},
    {"--file sbs.avi --library 4", 2, {"--library \"4\"", "OpenGL (3)"}},
    {"--file sbs.avi --library Vulkan", 2, {"--library \"Vulkan\"", "DrawDib (1)"}},
    {"--file sbs.avi --size 0x0",
     2,
     {"--size 0x0: the width and the height must be at least 1 pixel", "usage:"}},
    {"--file sbs.avi --size 99999x99999",
     2,
     {"--size 99999x99999: the width and the height must be at most 16384 pixels", "usage:"}},
    {"--file sbs.avi --size big", 2, {"--size takes WIDTHxHEIGHT", "usage:"}},
    {"--file sbs.avi --timeout soon", 2, {"--timeout", "seconds"}},
    {"--file sbs.avi --mode", 2, {"--mode needs a value", "usage:"}},
    {"--file", 2, {"--file needs a value", "usage:"}},
    {"--file --out never.png", 2, {"--file needs a value", "usage:"}},
    {"--file sbs.avi --out never.gif", 2, {"--out never.gif: the picture is saved as PNG or JPEG", "usage:"}},
    {"--file sbs.avi --wait soon", 2, {"--wait takes a number of seconds", "usage:"}},
    {"--file no-such-movie.avi --out never.png", 1, {"cannot read no-such-movie.avi", "(0x80070002)"}},
    {"--file a-folder --out never.png", 1, {"cannot play a-folder: it is a folder, not a movie file", ""}},
    {"--file sbs.avi --out no-such-folder\\never.png",
     1,
     {"cannot save the picture as no-such-folder\\never.png: ", "(0x80070003)"}},
    {"--file sbs.avi --out a-folder.png", 1, {"cannot save the picture as a-folder.png: ", "(0x80070005)"}},
    // One cause, one line: what the file is, not only the graph's code.
    {"--file empty.avi --out never.png", 1, {"cannot play empty.avi: the file is empty (0 bytes)", ""}},
    {"--file not-a-movie.avi --out never.png --wait 30",
     1,
     {"cannot play not-a-movie.avi: it is not a movie (it starts like no format this system reads)", "(0x8"}},
    {"--file random.bin --out never.png --wait 30", 1, {"cannot play random.bin: it is not a movie", "(0x8"}},
    {"--file no-index.mp4 --out never.png --wait 30",
     1,
     {"cannot play no-index.mp4: the file is a damaged MP4 movie: it is cut short, its index (moov) missing",
      "(0x8"}},
    // ffmpeg's own .mpg (MPEG-1 video, MP2 sound), with and without its
    // sound: nothing here reads an MPEG system stream.
    {"--file default.mpg --out never.png --wait 30",
     1,
     {"cannot play default.mpg: it is an MPEG-1 system stream (ffmpeg's own .mpg), which the system's DirectShow "
      "here cannot read, whatever video and sound it holds: convert it, for example to MP4 or MKV (ffmpeg -n -i "
      "default.mpg -c:v libx264 default.mp4) (0x80040218)",
      ""}},
    {"--file silent.mpg --out never.png --wait 30",
     1,
     {"cannot play silent.mpg: it is an MPEG-1 system stream", "(ffmpeg -n -i silent.mpg -c:v libx264 silent.mp4) (0x8"}},
    {"--file mpeg2.mpg --out never.png --wait 30",
     1,
     {"cannot play mpeg2.mpg: it is an MPEG-2 program stream, which the system's DirectShow here cannot read: ",
      "convert it, for example to MP4 or MKV"}},
    {"--file mpeg2-default.mpg --out never.png --wait 30",
     1,
     {"cannot play mpeg2-default.mpg: it holds MPEG-2 video in an MPEG-1 stream, which the system's DirectShow "
      "here cannot read: ",
      "convert it, for example to MP4 or MKV (ffmpeg -n -i mpeg2-default.mpg -c:v libx264 mpeg2-default.mp4)"}},
    // A bare video stream opens, but no frame comes: said in one line with
    // a code that is an error's.
    {"--file bare.m2v --out never.png --wait 30",
     1,
     {"cannot play bare.m2v: it is a bare MPEG-2 video stream (no container), of which the system's DirectShow "
      "here decodes no frame: convert it, for example to MP4 or MKV (ffmpeg -n -i bare.m2v -c:v libx264 bare.mp4)",
      "bare.mp4) (0x80040255)\n"}},
    {"--file bare.m1v --out never.png --wait 30",
     1,
     {"cannot play bare.m1v: it is a bare MPEG-1 video stream (no container)", "bare.mp4) (0x80040255)\n"}},
    {"--file mpeg2.ts --out never.png --wait 30",
     1,
     {"cannot play mpeg2.ts: it is an MPEG transport stream", "convert it, for example to MP4 or MKV"}},
    {"--file still.jps --out never.png",
     1,
     {"cannot play still.jps: it is a JPS stereo still", "--layout HRL"}},
    {"--file still.mpo --out never.png", 1, {"cannot play still.mpo: it is an MPO stereo still", "side by side"}},
};

void WriteBytes(const char *name, const std::string &bytes)
{
    std::ofstream(name, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

std::string ReadBytes(const char *name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(JovplayArguments, RefusesWhatItCannotPlayInOneLineOfWords)
{
    WriteBytes("not-a-movie.avi", "this is text, not a movie\n");
    WriteBytes("empty.avi", "");
    std::string noise(64 * 1024, '\0');
    unsigned seed = 12345;
    for (char &c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    WriteBytes("random.bin", noise);
    CreateDirectoryA("a-folder", nullptr);
    CreateDirectoryA("a-folder.png", nullptr);
    for (const RefusedCase &c : kRefused) {
        std::string output;
        EXPECT_EQ(c.code, RunJovplay(c.args, &output)) << c.args << " said:\n" << output;
        for (const char *said : c.said)
            EXPECT_NE(std::string::npos, output.find(said)) << c.args << " said:\n" << output;
        // Refused before anything played, and without the whole option list.
        EXPECT_EQ(std::string::npos, output.find("frames drawn")) << c.args << " said:\n" << output;
        EXPECT_EQ(std::string::npos, output.find("--position")) << c.args << " said:\n" << output;
        if (c.code == 1) {
            // One line of its own, whatever the system's decoders print.
            size_t lines = 0;
            for (size_t at = output.find("jovplay:"); at != std::string::npos;
                 at = output.find("jovplay:", at + 1))
                ++lines;
            EXPECT_EQ(1u, lines) << c.args << " said:\n" << output;
        }
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("never.png"));
    for (const char *f : {"not-a-movie.avi", "empty.avi", "random.bin"})
        DeleteFileA(f);
    RemoveDirectoryA("a-folder");
    RemoveDirectoryA("a-folder.png");
}

// An uncompressed AVI cut inside its first frame: the graph builds, but no
// frame reaches the window. That is said as such, with what is wrong with
// the file and the graph's code, and no picture is saved.
TEST(JovplayArguments, SaysNoFrameWasDecoded)
{
    DeleteFileA("never.png");
    std::string output;
    EXPECT_EQ(1u, RunJovplay("--file truncated-raw.avi --out never.png --timeout 30", &output)) << output;
    EXPECT_NE(std::string::npos, output.find("jovplay: cannot play truncated-raw.avi: the file is a damaged AVI "
                                             "movie: it is cut short (shorter than its header says); no frame "
                                             "was decoded"))
        << output;
    EXPECT_NE(std::string::npos, output.find("(the graph ")) << output;
    EXPECT_NE(std::string::npos, output.find(", 0x")) << output;
    EXPECT_EQ(std::string::npos, output.find("never showed")) << output;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("never.png"));
}

// Eyes of 1500x100 side by side: red-cyan shows 1500x100, wider than the
// 1280-pixel screen, so the window is scaled down to fit and the output
// line says from what to what.
TEST(JovplayArguments, SaysWhenItScalesDownToTheScreen)
{
    ScopedLeftFirst leftFirst{1};
    DeleteFileA("wide.png");
    std::string output;
    ASSERT_EQ(0u, RunJovplay("--file wide.avi --out wide.png --mode AnaglyphRedCyan", &output)) << output;
    const int screen = GetSystemMetrics(SM_CXSCREEN);
    ASSERT_LT(screen, 1500);
    const std::string said = "scaled down from 1500x100 to fit the " + std::to_string(screen) + "x" +
                             std::to_string(GetSystemMetrics(SM_CYSCREEN)) + " screen";
    EXPECT_NE(std::string::npos, output.find(said)) << output;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    {
        Gdiplus::Bitmap png(L"wide.png");
        ASSERT_EQ(Gdiplus::Ok, png.GetLastStatus());
        EXPECT_LE(png.GetWidth(), static_cast<UINT>(screen));
        const std::string size = "saved wide.png (" + std::to_string(png.GetWidth()) + "x" +
                                 std::to_string(png.GetHeight()) + ", " + said + ")";
        EXPECT_NE(std::string::npos, output.find(size)) << output;
        Gdiplus::Color px;
        png.GetPixel(png.GetWidth() / 2, png.GetHeight() / 2, &px);
        EXPECT_TRUE(Near(kRedCyan, px.GetValue() & 0xFFFFFF)) << std::hex << (px.GetValue() & 0xFFFFFF);
    }
    Gdiplus::GdiplusShutdown(token);
}

// Eyes of 1280x90 side by side: red-cyan shows 1280x90, as wide as the
// screen. The window's frame would not fit beside it; the picture is shown
// and saved at its own size all the same, not resampled for the frame.
TEST(JovplayArguments, ShowsAScreenWideVideoAtItsOwnSize)
{
    ScopedLeftFirst leftFirst{1};
    const int screen = GetSystemMetrics(SM_CXSCREEN);
    ASSERT_EQ(1280, screen) << "the fixture's eyes are as wide as a 1280-pixel screen";
    DeleteFileA("screen-wide.png");
    std::string output;
    ASSERT_EQ(0u, RunJovplay("--file screen-wide.avi --out screen-wide.png --mode AnaglyphRedCyan", &output))
        << output;
    EXPECT_NE(std::string::npos, output.find("saved screen-wide.png (1280x90)\n")) << output;
    EXPECT_EQ(std::string::npos, output.find("scaled")) << output;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    {
        Gdiplus::Bitmap png(L"screen-wide.png");
        ASSERT_EQ(Gdiplus::Ok, png.GetLastStatus());
        EXPECT_EQ(1280u, png.GetWidth());
        EXPECT_EQ(90u, png.GetHeight());
        // Both ends and the middle: the whole picture, no frame or desktop.
        for (const UINT x : {0u, 640u, 1279u}) {
            Gdiplus::Color px;
            png.GetPixel(static_cast<INT>(x), 45, &px);
            EXPECT_TRUE(Near(kRedCyan, px.GetValue() & 0xFFFFFF)) << std::hex << (px.GetValue() & 0xFFFFFF)
                                                                   << " at x " << std::dec << x;
        }
    }
    Gdiplus::GdiplusShutdown(token);
}

// The first 10 KB of the README's sample clip (made by the build as the play
// script makes it): the headers and the start of the first JPEG frame. The
// platform's parser waits for the rest of that frame without a limit.
TEST(JovplayDeadline, AMovieCutInsideItsFirstFrameEndsWithinTheDeadlineInOneLine)
{
    std::ifstream whole("sample-stereo.avi", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100000u);
    std::ofstream("cut-sample.avi", std::ios::binary).write(bytes.data(), 10240);
    DeleteFileA("never.png");
    const DWORD start = GetTickCount();
    std::string output;
    EXPECT_EQ(1u, RunJovplay("--file cut-sample.avi --out never.png --wait 15", &output)) << output;
    const DWORD elapsed = GetTickCount() - start;
    // The deadline, then the player's own start and end, well under the
    // half minute a user waits.
    EXPECT_GE(elapsed, 14000u);
    EXPECT_LT(elapsed, 30000u);
    // What the file is, then how long the decoder was waited for and how to
    // wait longer.
    const std::string said = "jovplay: cannot play cut-sample.avi: the file is a damaged AVI movie: it is cut short "
                             "(shorter than its header says); the decoder did not answer within 15 s (--wait "
                             "SECONDS waits longer, --wait 0 without limit) (0x80070102)";
    EXPECT_NE(std::string::npos, output.find(said)) << output;
    size_t lines = 0;
    for (size_t at = output.find("jovplay:"); at != std::string::npos; at = output.find("jovplay:", at + 1))
        ++lines;
    EXPECT_EQ(1u, lines) << output;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("never.png"));
    DeleteFileA("cut-sample.avi");
}

// Thirty seconds of movie and a limit of two: the picture is taken and
// saved, and the output says it was taken before the end and how far in.
TEST(JovplayTimeLimit, AMovieLongerThanTheLimitIsSavedWithALineSayingHowFarIn)
{
    ScopedLeftFirst leftFirst{1};
    DeleteFileA("long.png");
    std::string output;
    ASSERT_EQ(0u, RunJovplay("--file long.avi --out long.png --timeout 2", &output)) << output;
    const std::string said = "the time limit of 2 s came before the end: the picture is taken ";
    const size_t at = output.find(said);
    ASSERT_NE(std::string::npos, at) << output;
    const double in = atof(output.c_str() + at + said.size());
    EXPECT_GT(in, 0.0) << output;
    EXPECT_LT(in, 30.0) << output;
    EXPECT_NE(std::string::npos, output.find("into the movie, which lasts 30.0 s (--timeout SECONDS plays longer, "
                                             "--timeout 0 to the end)"))
        << output;
    EXPECT_NE(std::string::npos, output.find("saved long.png (160x120)")) << output;
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("long.png"));
}

// The picture is written beside its place and moved there in one step: a
// write that fails part way (a full disk) leaves the older picture whole and
// no side file behind; one that succeeds replaces it.
TEST(JovplayPictureFile, AFailedWriteLeavesTheOldPictureAsItWas)
{
    const std::string old = "the picture saved before";
    WriteBytes("kept.png", old);
    const HRESULT full = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    EXPECT_EQ(full, jovtools::ReplaceFileWith(L"kept.png", [full](HANDLE f) {
                  // Half a picture reaches the disk, then it is full.
                  EXPECT_EQ(S_OK, jovtools::WriteAll(f, "half a new picture", 18));
                  return full;
              }));
    EXPECT_EQ(old, ReadBytes("kept.png"));
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA("kept.png.*.part", &found);
    EXPECT_EQ(INVALID_HANDLE_VALUE, search) << "left behind: " << found.cFileName;
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);

    EXPECT_EQ(S_OK, jovtools::ReplaceFileWith(L"kept.png", [](HANDLE f) { return jovtools::WriteAll(f, "new", 3); }));
    EXPECT_EQ("new", ReadBytes("kept.png"));
    DeleteFileA("kept.png");
}

// A .jpg name gets JPEG data, a .png name PNG data; other names are refused.
TEST(JovplayPictureFile, TheNameChoosesTheFormat)
{
    std::vector<DWORD> pixels(64 * 32, kLeft);
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    for (const wchar_t *name : {L"format.jpg", L"format.PNG"}) {
        ASSERT_EQ(S_OK, jovtools::SavePicture(pixels, 64, 32, name));
        Gdiplus::Bitmap picture(name);
        ASSERT_EQ(Gdiplus::Ok, picture.GetLastStatus());
        GUID format = {};
        picture.GetRawFormat(&format);
        EXPECT_TRUE(IsEqualGUID(wcsstr(name, L".jpg") ? Gdiplus::ImageFormatJPEG : Gdiplus::ImageFormatPNG, format));
        Gdiplus::Color px;
        picture.GetPixel(32, 16, &px);
        EXPECT_TRUE(Near(kLeft, px.GetValue() & 0xFFFFFF)) << std::hex << (px.GetValue() & 0xFFFFFF);
    }
    Gdiplus::GdiplusShutdown(token);
    EXPECT_EQ(E_INVALIDARG, jovtools::SavePicture(pixels, 64, 32, L"format.gif"));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("format.gif"));
    DeleteFileA("format.jpg");
    DeleteFileA("format.PNG");
}

TEST(JovplayArguments, HelpListsEveryOption)
{
    std::string output;
    EXPECT_EQ(0u, RunJovplay("--help", &output));
    for (const char *option : {"--file", "--layout", "--mode", "--library", "--out", "--timeout", "--wait",
                               "--size", "--position", "Direct3D (5)"})
        EXPECT_NE(std::string::npos, output.find(option)) << option << " missing from:\n" << output;
}

// The helper that runs the player: a start that fails says which call failed
// and with what error, and each run's output is its own, also for runs made
// at once from two threads.
TEST(ChildRun, SaysWhichCallFailedAndKeepsEachRunsOutputApart)
{
    std::string output;
    EXPECT_EQ(kChildNotStarted, RunChildProcess("\"no-such-program.exe\" --help", 30000, &output));
    EXPECT_NE(std::string::npos, output.find("CreateProcess failed with error 2 (")) << output;

    const char *args[2] = {"--library Vulkan --file sbs.avi", "--mode NoSuchMode --file sbs.avi"};
    const char *said[2] = {"--library \"Vulkan\"", "--mode \"NoSuchMode\""};
    std::string wrong[2];
    std::thread runs[2];
    for (int t = 0; t < 2; ++t)
        runs[t] = std::thread([&, t] {
            for (int i = 0; i < 4 && wrong[t].empty(); ++i) {
                std::string out;
                const DWORD code = RunJovplay(args[t], &out);
                if (code != 2 || out.find(said[t]) == std::string::npos ||
                    out.find(said[1 - t]) != std::string::npos)
                    wrong[t] = "exit code " + std::to_string(code) + ", said:\n" + out;
            }
        });
    for (std::thread &run : runs)
        run.join();
    EXPECT_EQ("", wrong[0]) << args[0];
    EXPECT_EQ("", wrong[1]) << args[1];
}

}  // namespace
