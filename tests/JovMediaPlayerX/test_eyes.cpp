// The control's eye order as a host gets it without help: movies of every
// layout the table names (side by side left or right first, top and bottom
// with its rows stored top-down and bottom-up, half-width side by side, and
// a movie without metadata in the layout its host sets), opened one after
// another in one control and shown in red-cyan, MonoLeft, MonoRight and row
// interlaced through the Direct3D, GDI and OpenGL drawing libraries, the
// left eye read back from the screen where each output puts it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ControlTestHost.h"
#include "MediaFixtures.h"
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"
#include "pipeline/StereoFormats.h"
#include "platform/axhost/AxDispatchCall.h"

namespace {

using controltest::Hex;
using controltest::Near;
using controltest::PictureShows;
using controltest::RedCyan;
using media::kLeft;
using media::kRight;
using media::PathOf;

// Dispatch ids of the members used here.
enum : DISPID {
    kOpenFile = 8,
    kRenderer = 15,
    kFlipped = 16,
    kFullscreen = 20,
    kSplitter = 34,
    kDrawLibrary = 70,
    kColorTransformType = 104,
};
constexpr long kRowInterlaced = 0, kRedCyan = 11, kDirect3D = 5;

std::string GuidText(const GUID &g)
{
    WCHAR w[64];
    StringFromGUID2(g, w, 64);
    return std::string(w, w + wcslen(w));
}

// The movies with their layout written in, made once into the test's folder
// from the ones the build made.
class Fixtures : public ::testing::Environment {
public:
    void SetUp() override
    {
        using namespace media;
        ASSERT_TRUE(WriteAviWithLayout("sbs.avi", "sbs-hlr.avi", GuidText(GUID_StereoLayout_HLR)));
        ASSERT_TRUE(WriteAviWithLayout("sbs.avi", "sbs-hrl.avi", GuidText(GUID_StereoLayout_HRL)));
        ASSERT_TRUE(WriteAviWithLayout("tb.avi", "tb-vlr.avi", GuidText(GUID_StereoLayout_VLR)));
        ASSERT_TRUE(WriteOtherRowOrderAvi("tb-vlr.avi", "tb-vlr-bottomup.avi"));
        ASSERT_TRUE(WriteAviWithLayout("sbs.avi", "sbs-hhalf.avi", GuidText(GUID_StereoLayout_HHalfLR)));
    }
};
::testing::Environment *const g_fixtures = ::testing::AddGlobalTestEnvironment(new Fixtures);

// One control from the control's library in place in a shown window, with
// the machine-wide preferences started from nothing and no colour treatment.
class Eyes : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer");
        ASSERT_TRUE(host.Ok());
        host.Put(kColorTransformType, AxArgI4(0));
    }
    long Open(const std::string &name) { return host.Call(kOpenFile, {AxArgStr(PathOf(name).c_str())}); }

    controltest::Ole ole;
    controltest::ControlHost host{TopLeft()};

private:
    static controltest::Placement TopLeft()
    {
        controltest::Placement p;
        p.title = "eyes";
        p.x = 0;
        p.y = 0;
        return p;
    }
};

// What a host gets without help: each file in the layout its metadata
// names (or, for a file without any, the layout the host sets after the
// open, as the media center does from a movie's alignment file), shown in
// each output mode and drawing library, the left eye where the output puts
// it, whatever was open before.
struct TableFile {
    const char *file;
    long splitter;            // the layout in force
    bool hostLayout;          // set by the host after the open (the file has no metadata)
    DWORD leftEye, rightEye;  // the colours that layout makes each eye
};
const TableFile kTableFiles[] = {
    {"sbs-hlr.avi", StereoLayout_HLR, false, kLeft, kRight},
    {"sbs-hrl.avi", StereoLayout_HRL, false, kRight, kLeft},          // a right-first file
    {"tb-vlr.avi", StereoLayout_VLR, false, kLeft, kRight},           // raw BGR24, top-down rows
    {"tb-vlr-bottomup.avi", StereoLayout_VLR, false, kLeft, kRight},  // raw BGR24, bottom-up rows
    {"sbs-hhalf.avi", StereoLayout_HHalfLR, false, kLeft, kRight},
    {"sbs.avi", StereoLayout_HLR, true, kLeft, kRight},  // no metadata: the host's layout
};
constexpr long kMonoLeft = 2, kMonoRight = 3, kGdi = 0, kOpenGL = 3;

// The screen's pixels at the middle of the video window and right below it,
// as 0x00RRGGBB, and whether the middle one is on an odd row of the screen.
// Only these two are read: the whole full-screen picture is not needed.
struct Middle {
    DWORD here = 0, below = 0;
    bool oddRow = false;
    bool operator==(const Middle &o) const { return here == o.here && below == o.below && oddRow == o.oddRow; }
};
bool ReadMiddle(HWND video, Middle *m)
{
    RECT rc = {0, 0, 0, 0};
    if (!video || !GetClientRect(video, &rc) || rc.right < 1 || rc.bottom < 2)
        return false;
    POINT p = {rc.right / 2, rc.bottom / 2};
    ClientToScreen(video, &p);
    std::vector<DWORD> two;
    if (!jovtools::ReadScreen(RECT{p.x, p.y, p.x + 1, p.y + 2}, &two) || two.size() != 2)
        return false;
    m->here = two[0];
    m->below = two[1];
    m->oddRow = (p.y & 1) != 0;
    return true;
}
bool IsBlack(const Middle &m) { return controltest::IsBlack(m.here) && controltest::IsBlack(m.below); }

// The walk: each step shows a file in a drawing library and reads every
// output there; a step on the file already open keeps it open. Each new
// Direct3D output costs a device (seconds on a loaded machine), so Direct3D
// (5) and GDI (0, which reaches the same Direct3D classes in the renderer)
// share the files between them, both raw files (top-down and bottom-up
// rows) going through both; OpenGL shows every file. Direct3D comes before
// OpenGL on the control's video window: under this run time, once an OpenGL
// renderer has set its pixel format on a window, a Direct3D device
// presenting into the same window can keep the window's thread busy for
// minutes (the table once took more than ten); that is no part of what this
// table checks.
const struct {
    long library;
    const char *file;
} kTableWalk[] = {
    {kDirect3D, "sbs-hlr.avi"},    {kDirect3D, "sbs-hrl.avi"},
    {kDirect3D, "tb-vlr.avi"},     {kDirect3D, "tb-vlr-bottomup.avi"},
    {kGdi, "tb-vlr-bottomup.avi"}, {kGdi, "tb-vlr.avi"},
    {kGdi, "sbs-hhalf.avi"},       {kGdi, "sbs.avi"},
    {kOpenGL, "sbs-hlr.avi"},      {kOpenGL, "sbs-hrl.avi"},
    {kOpenGL, "tb-vlr.avi"},       {kOpenGL, "tb-vlr-bottomup.avi"},
    {kOpenGL, "sbs-hhalf.avi"},    {kOpenGL, "sbs.avi"},
};
const long kTableOutputs[] = {kRedCyan, kMonoLeft, kMonoRight, kRowInterlaced};

TEST_F(Eyes, EveryLayoutShowsItsLeftEyeWhereEachOutputAndLibraryPutsIt)
{
    host.Put(kFullscreen, AxArgI2(1));
    auto *renderer = static_cast<CJovStereoRenderer *>(host.control->StereoRenderer());
    HWND video = renderer->GetVideo()->GetWindowHWND();
    const auto read = [video](Middle *m) { return ReadMiddle(video, m); };
    const char *open = nullptr;
    for (const auto &step : kTableWalk) {
        const TableFile *f = nullptr;
        for (const TableFile &candidate : kTableFiles)
            if (!strcmp(candidate.file, step.file))
                f = &candidate;
        ASSERT_NE(nullptr, f) << step.file;
        SCOPED_TRACE(std::string(f->file) + " in library " + std::to_string(step.library));
        host.Put(kDrawLibrary, AxArgI4(step.library));
        if (!open || strcmp(open, f->file)) {
            // Opened after a file of another layout, in the output that one
            // ended in, with the eye order untouched by the host.
            ASSERT_EQ(S_OK, Open(f->file));
            open = f->file;
            if (f->hostLayout)
                host.Put(kSplitter, AxArgI4(f->splitter));
        }
        ASSERT_EQ(f->splitter, host.GetI4(kSplitter));
        EXPECT_EQ(0, host.GetI2(kFlipped));
        // Every output, from the one in force on.
        const long current = host.GetI4(kRenderer);
        size_t first = 0;
        while (first < 4 && kTableOutputs[first] != current)
            ++first;
        for (size_t i = 0; i < 4; ++i) {
            const long output = kTableOutputs[(first + i) % 4];
            host.Put(kRenderer, AxArgI4(output));
            Middle m;
            if (output == kRowInterlaced) {
                // The left eye on the odd rows of the screen.
                EXPECT_TRUE(PictureShows(
                    renderer, read,
                    [f](const Middle &s) {
                        return Near(s.here, s.oddRow ? f->leftEye : f->rightEye) &&
                               Near(s.below, s.oddRow ? f->rightEye : f->leftEye);
                    },
                    &m))
                    << "row interlaced: " << Hex(m.here) << " " << Hex(m.below)
                    << (m.oddRow ? " from an odd row" : " from an even row");
                continue;
            }
            const DWORD middle = output == kRedCyan    ? RedCyan(f->leftEye, f->rightEye)
                                 : output == kMonoLeft ? f->leftEye
                                                       : f->rightEye;
            EXPECT_TRUE(PictureShows(
                renderer, read, [middle](const Middle &s) { return Near(s.here, middle); }, &m))
                << "output " << output << ": " << Hex(m.here) << " for " << Hex(middle);
        }
    }
}

}  // namespace
