// Reading the VistrelCenter program's full-screen picture back from the
// screen, shared by the program's tests: what its draws show at the middle
// of the screen, and the output mode it left in the viewing preferences.
#pragma once
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "BuiltFiles.h"
#include "tools/centershot/ProgramWindow.h"

namespace centertest {

// The clips the build makes (see CMakeLists.txt): 160 x 120 per eye side by
// side, one eye light grey and the other black.
inline const std::string kGreyBlack = "grey_black.avi";  // left grey, right black
inline const std::string kBlackGrey = "black_grey.avi";  // left black, right grey

// A clip's full path in the test folder.
inline std::string Clip(const std::string &name) { return TestFolder() + "\\" + name; }

// The output mode a program left in the machine-wide viewing preferences.
inline long SavedRenderer()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Quendara\\Viewer", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return -1;
    DWORD v = 0, size = sizeof v, type = 0;
    const bool read = RegQueryValueExA(key, "Renderer", nullptr, &type, reinterpret_cast<BYTE *>(&v), &size) ==
                          ERROR_SUCCESS &&
                      type == REG_DWORD;
    RegCloseKey(key);
    return read ? static_cast<long>(v) : -1;
}

// Two pixels of the screen, one above the other (the eye table reads the
// middle of the screen on an even row and the odd row below).
struct Middle {
    COLORREF centre = 0, below = 0;
    bool operator==(const Middle &o) const { return centre == o.centre && below == o.below; }
};
inline Middle ReadMiddle(int x, int y) { return {centershot::ScreenPixel(x, y), centershot::ScreenPixel(x, y + 1)}; }

// A colour no clip and no output of theirs has.
constexpr COLORREF kUndrawn = RGB(0x5A, 0x1F, 0x6B);

// Paints the two pixels (and a few around them) with kUndrawn on the window
// that shows there, and answers whether the screen then shows it.
inline bool MarkUndrawn(int x, int y)
{
    HWND window = WindowFromPoint(POINT{x, y});
    POINT at = {x, y};
    if (!window || !ScreenToClient(window, &at))
        return false;
    HDC dc = GetDC(window);
    if (!dc)
        return false;
    HBRUSH brush = CreateSolidBrush(kUndrawn);
    const RECT mark = {at.x - 2, at.y - 2, at.x + 3, at.y + 4};
    FillRect(dc, &mark, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
    const Middle m = ReadMiddle(x, y);
    return m.centre == kUndrawn && m.below == kUndrawn;
}

// Whether the program's full-screen picture shows what `wanted` asks at the
// middle of the screen. The renderer draws in the program's process, where
// nothing can ask it how often it drew, so its draws are seen on the screen:
// a mark painted over the middle in a colour no clip has is gone once the
// renderer draws there, and what shows then is what it drew. True as soon as
// the middle is the one wanted; false as soon as five draws in a row showed
// the same other picture (black too: once the renderer draws, a black
// picture that stays is a wrong one), or when the time is up (it is for the
// program's first draws on a loaded machine). *seen holds the last read.
template <class Wanted>
::testing::AssertionResult FullScreenShows(centershot::TProgram &program, int x, int y, Wanted wanted,
                                           Middle *seen, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    const auto left = [&] {
        const DWORD spent = GetTickCount() - start;
        return spent < timeoutMs ? timeoutMs - spent : 0;
    };
    if (!program.WaitFor([&] { return program.FullScreenWindow() != nullptr; }, timeoutMs))
        return ::testing::AssertionFailure() << "no full-screen window within " << timeoutMs / 1000 << " s";
    *seen = ReadMiddle(x, y);
    if (wanted(*seen))
        return ::testing::AssertionSuccess();
    int alike = 0, marks = 0, draws = 0;
    Middle last;
    while (left() > 0) {
        if (!MarkUndrawn(x, y)) {
            // Drawn over before it was read: again, after a moment.
            if (!program.FullScreenWindow())
                return ::testing::AssertionFailure() << "the full-screen window went away";
            program.WaitFor([] { return false; }, 20);
            continue;
        }
        ++marks;
        if (!program.WaitFor(
                [&] {
                    *seen = ReadMiddle(x, y);
                    return seen->centre != kUndrawn && seen->below != kUndrawn;
                },
                left()))
            break;
        ++draws;
        if (wanted(*seen))
            return ::testing::AssertionSuccess();
        alike = alike > 0 && *seen == last ? alike + 1 : 1;
        last = *seen;
        if (alike >= 5) {
            const bool black = (seen->centre & 0xFFFFFF) == 0 && (seen->below & 0xFFFFFF) == 0;
            return ::testing::AssertionFailure()
                   << "the picture settled " << (black ? "black" : "on another picture") << " over " << alike
                   << " draws, in " << GetTickCount() - start << " ms";
        }
    }
    return ::testing::AssertionFailure() << (draws   ? "the picture did not hold still"
                                             : marks ? "the program drew nothing"
                                                     : "no mark painted over the middle showed")
                                         << " within " << timeoutMs / 1000 << " s (" << draws << " draws seen)";
}

}  // namespace centertest
