// The media center's main window with the real player control, after three
// movies on which the platform's parser never answers (each cut inside its
// first frame): the control leaves only so many opens running past their
// deadline and then does not try another movie, good or broken. The window
// says so, and what to do, when the user opens a good movie then; the broken
// movies before it, which the control did try, get no such message.
//
// The window runs in this process with the system's dialogs recorded, so
// that the words are read exactly; the program's own message boxes are shown
// and answered in the VistrelCenter program (test_center_program.cpp).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "FormsTestSupport.h"
#include "ModuleRegistration.h"
#include "ScopedViewerKey.h"
#include "mediacenter/MoviePlayerForm.h"

namespace {

::testing::Environment *const g_registered =
    ::testing::AddGlobalTestEnvironment(new RegisteredModule(JOV_CONTROL_PATH));

std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(CenterStuckOpens, AGoodMovieNotTriedAfterThreeStuckOnesIsExplainedWithWhatToDo)
{
    ScopedViewerKey preferences;
    CRecordingDialogs dialogs;
    Application().Initialize();
    std::unique_ptr<TfrmMoviePlayer> form(new TfrmMoviePlayer(nullptr));
    ASSERT_NE(nullptr, form->player->ControlWindow()) << "the real control is hosted";
    form->SetBounds(40, 40, 640, 520);
    form->Show();

    // The README's sample clip, whole, and its first 10 KB: its headers and
    // the start of its first JPEG frame.
    std::string bytes = ReadFile(TestFolder() + "\\sample-stereo.avi");
    ASSERT_GT(bytes.size(), 100000u);
    const std::string good = TestFolder() + "\\sample-stereo.avi";
    bytes.resize(10240);
    const std::string stuck = TestFolder() + "\\stuck.avi";
    {
        std::ofstream(stuck, std::ios::binary) << bytes;
    }

    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE("stuck open " + std::to_string(i));
        const DWORD start = GetTickCount();
        EXPECT_FALSE(form->OpenMediaFile(stuck));
        EXPECT_GE(GetTickCount() - start, 14000u) << "the movie was tried up to its deadline";
        EXPECT_TRUE(dialogs.boxes.empty()) << "a movie tried and broken is told nothing more: "
                                           << dialogs.boxes.front().text;
    }
    const DWORD start = GetTickCount();
    EXPECT_FALSE(form->OpenMediaFile(good));
    EXPECT_LT(GetTickCount() - start, 5000u) << "the good movie was tried";
    ASSERT_EQ(1u, dialogs.boxes.size());
    const std::string &words = dialogs.boxes.front().text;
    EXPECT_NE(std::string::npos, words.find("earlier movies that were opened have not come back")) << words;
    EXPECT_NE(std::string::npos, words.find("Restart the program")) << words;
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), dialogs.boxes.front().type);
    form.reset();
    DeleteFileA(stuck.c_str());
}

}  // namespace
