// The VistrelCenter program with the real player control, after three movies
// on which the platform's parser never answers (each cut inside its first
// frame): the control leaves only so many opens running past their deadline
// and then does not try another movie, good or broken. The program says so,
// and what to do, when the user opens a good movie then; the broken movies
// before it, which the control did try, get no such message.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ModuleRegistration.h"
#include "ScopedViewerKey.h"
#include "mediacenter/MoviePlayerForm.h"
#include "tools/centershot/ProgramWindow.h"

namespace {

std::string Here()
{
    char dir[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, dir);
    return dir;
}

::testing::Environment *const g_registered =
    ::testing::AddGlobalTestEnvironment(new RegisteredModule(JOV_CONTROL_PATH));

std::string ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Drops one file on the program's window, as the shell's drop does: the
// program opens it once it is done with what it is doing.
void Drop(HWND window, const std::string &file)
{
    std::string names = file + '\0';
    COPYDATASTRUCT data = {TfrmMoviePlayer::kDropFilesCopyData, static_cast<DWORD>(names.size()), &names[0]};
    SendMessageA(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

// The message box the program shows, if any.
HWND MessageBoxOf(DWORD pid)
{
    struct Search {
        DWORD pid;
        HWND found;
    } s = {pid, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto *s = reinterpret_cast<Search *>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            char cls[16] = {};
            GetClassNameA(w, cls, sizeof cls);
            if (owner == s->pid && IsWindowVisible(w) && strcmp(cls, "#32770") == 0) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

TEST(CenterStuckOpens, AGoodMovieNotTriedAfterThreeStuckOnesIsExplainedWithWhatToDo)
{
    ScopedViewerKey preferences;
    // The first 10 KB of the README's sample clip: its headers and the start
    // of its first JPEG frame.
    std::string bytes = ReadFile(Here() + "\\sample-stereo.avi");
    ASSERT_GT(bytes.size(), 100000u);
    const std::string good = Here() + "\\good.avi";
    {
        std::ofstream(good, std::ios::binary) << bytes;
    }
    bytes.resize(10240);
    const std::string stuck[] = {Here() + "\\stuck1.avi", Here() + "\\stuck2.avi", Here() + "\\stuck3.avi"};
    for (const std::string &movie : stuck)
        std::ofstream(movie, std::ios::binary) << bytes;

    centershot::TProgram program;
    const DWORD start = GetTickCount();
    ASSERT_TRUE(program.Start(WinPath(JOV_CENTER_PATH), stuck[0], 60000)) << program.Error();
    DWORD pid = 0;
    GetWindowThreadProcessId(program.Window(), &pid);
    // Taken in turn, each after the one before it has failed at its
    // deadline; the good movie last.
    Drop(program.Window(), stuck[1]);
    Drop(program.Window(), stuck[2]);
    Drop(program.Window(), good);
    HWND box = nullptr;
    ASSERT_TRUE(program.WaitFor([&] { return (box = MessageBoxOf(pid)) != nullptr; }, 120000))
        << "no message after the good movie was not opened; " << program.OwnWords();
    const DWORD elapsed = GetTickCount() - start;
    const std::string words = program.OwnWords();
    // The first box comes only for the good movie: the three before it each
    // took their deadline and were told nothing more.
    EXPECT_GE(elapsed, 3 * 14000u) << words;
    EXPECT_NE(std::string::npos, words.find("earlier movies that were opened have not come back")) << words;
    EXPECT_NE(std::string::npos, words.find("Restart the program")) << words;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(program.WaitFor([&] { return MessageBoxOf(pid) == nullptr; }, 30000));
    EXPECT_EQ(0u, program.Close(60000));
    for (const std::string &movie : stuck)
        DeleteFileA(movie.c_str());
    DeleteFileA(good.c_str());
}

}  // namespace
