// Drives the VistrelCenter program from another process as a user's
// desktop would: starts it on a file, finds its main window, reads its
// picture back from the screen, activates it for keys, saves a screenshot
// as a PNG and closes it. Used by the centershot tool and by the tests.
// Names (of programs, movies and pictures) are UTF-8 text: any name the
// system can hold passes.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
// GDI+'s headers use min and max unqualified.
using std::max;
using std::min;
#include <gdiplus.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/PictureFile.h"
#include "tools/ScreenPixels.h"
#include "tools/Utf8Text.h"

namespace centershot {

using jovtools::WideOfUtf8;

// A red-cyan anaglyph of a light grey eye beside a black one: one of red
// or cyan, whichever eye carries the grey.
inline bool IsAnaglyphOfGreyAndBlack(COLORREF c)
{
    const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    return std::abs(r - g) > 80 && std::abs(g - b) < 40;
}
inline bool IsRedDominant(COLORREF c) { return GetRValue(c) > GetGValue(c); }

// The screen is read through GDI here: this process draws nothing, so the X
// library's deadlock that tools/ScreenPixels.h avoids cannot reach it.
inline COLORREF ScreenPixel(int x, int y)
{
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return c;
}
// One copy of the whole screen, as 0x00RRGGBB pixels (row 0 at the top).
struct ScreenCopy {
    int width = 0, height = 0;
    std::vector<DWORD> pixels;
    DWORD At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline ScreenCopy CopyScreen()
{
    ScreenCopy copy;
    const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    if (jovtools::screen_detail::ReadThroughGdi(RECT{0, 0, w, h}, &copy.pixels)) {
        copy.width = w;
        copy.height = h;
    } else {
        copy.pixels.clear();
    }
    return copy;
}

// A pixel (0x00RRGGBB) that is not black: brighter than about a tenth in
// any colour.
inline bool Lit(DWORD c) { return ((c >> 16) & 0xFF) > 24 || ((c >> 8) & 0xFF) > 24 || (c & 0xFF) > 24; }

// Whether a copy of the screen shows a window covered by another: of the
// window's pixels that were not black in an earlier copy, more than half
// have changed, the movie's own place left out (a playing movie changes
// there anyway). Wine puts a newly shown window's drawing on the screen
// only some time after it is shown: until then the screen still shows what
// was under it, the main window with perhaps a little of it redrawn (a
// changed pixel there proves nothing). A window with nothing but black
// counts as covered: nothing tells the two apart there.
inline bool Covers(const ScreenCopy &before, const ScreenCopy &shot, RECT window, RECT movie)
{
    if (before.width != shot.width || before.height != shot.height)
        return true;
    window.left = std::max<LONG>(window.left, 0);
    window.top = std::max<LONG>(window.top, 0);
    window.right = std::min<LONG>(window.right, before.width);
    window.bottom = std::min<LONG>(window.bottom, before.height);
    size_t lit = 0, changed = 0;
    for (int y = window.top; y < window.bottom; ++y) {
        for (int x = window.left; x < window.right; ++x) {
            if (x >= movie.left && x < movie.right && y >= movie.top && y < movie.bottom)
                continue;
            const DWORD was = before.At(x, y);
            if (!Lit(was))
                continue;
            ++lit;
            changed += shot.At(x, y) != was;
        }
    }
    return lit == 0 || changed * 2 > lit;
}

// The smallest rectangle that holds every pixel of a copy of the screen
// within a rectangle that is not black; empty when there is none. Each pixel
// is looked at, so a picture of any size anywhere counts.
inline RECT LitBounds(const ScreenCopy &copy, RECT within)
{
    RECT lit = {within.right, within.bottom, within.left, within.top};
    for (int y = std::max<LONG>(within.top, 0); y < std::min<LONG>(within.bottom, copy.height); ++y) {
        for (int x = std::max<LONG>(within.left, 0); x < std::min<LONG>(within.right, copy.width); ++x) {
            const DWORD c = copy.At(x, y);
            if (Lit(c)) {
                lit.left = std::min<LONG>(lit.left, x);
                lit.right = std::max<LONG>(lit.right, x + 1);
                lit.top = std::min<LONG>(lit.top, y);
                lit.bottom = std::max<LONG>(lit.bottom, y + 1);
            }
        }
    }
    return lit.right > lit.left ? lit : RECT{};
}
inline RECT LitBounds(const ScreenCopy &copy) { return LitBounds(copy, RECT{0, 0, copy.width, copy.height}); }

// Whether two rectangles are the same to a pixel at each edge (a scaled
// picture's edge may round either way).
inline bool SameRect(RECT a, RECT b)
{
    const auto within1 = [](LONG x, LONG y) { return x - y <= 1 && y - x <= 1; };
    return a.right > a.left && b.right > b.left && within1(a.left, b.left) && within1(a.top, b.top) &&
           within1(a.right, b.right) && within1(a.bottom, b.bottom);
}

// A rectangle as "WxH at X,Y".
inline std::string Describe(RECT r)
{
    return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + " at " +
           std::to_string(r.left) + "," + std::to_string(r.top);
}

// The pixel just right of the middle of the screen, where a full-screen
// picture shows.
inline COLORREF ScreenCentre()
{
    return ScreenPixel(GetSystemMetrics(SM_CXSCREEN) / 2 + 10, GetSystemMetrics(SM_CYSCREEN) / 2);
}

// A bitmap as a picture file (PNG or JPEG by the name), replacing an older
// file only once the new one is whole.
inline bool SavePng(HBITMAP bmp, const std::string &file)
{
    BITMAP info = {};
    if (!GetObject(bmp, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return false;
    BITMAPINFO bi = jovtools::TopDown32(info.bmWidth, info.bmHeight);
    std::vector<DWORD> pixels(static_cast<size_t>(info.bmWidth) * info.bmHeight);
    HDC mem = CreateCompatibleDC(nullptr);
    const bool read =
        GetDIBits(mem, bmp, 0, info.bmHeight, pixels.data(), &bi, DIB_RGB_COLORS) == info.bmHeight;
    DeleteDC(mem);
    for (DWORD &px : pixels)
        px &= 0xFFFFFF;
    return read && SUCCEEDED(jovtools::SavePicture(pixels, info.bmWidth, info.bmHeight, WideOfUtf8(file)));
}

// A copy of the screen as a picture file.
inline bool SavePng(const ScreenCopy &copy, const std::string &file)
{
    return !copy.pixels.empty() &&
           SUCCEEDED(jovtools::SavePicture(copy.pixels, copy.width, copy.height, WideOfUtf8(file)));
}

// What the screen shows of a window, as a PNG.
inline bool SaveWindowPng(HWND window, const std::string &file)
{
    RECT rc;
    if (!GetWindowRect(window, &rc))
        return false;
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(mem, bmp);
    BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY);
    SelectObject(mem, old);
    const bool ok = SavePng(bmp, file);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

class TProgram {
public:
    TProgram() = default;
    ~TProgram()
    {
        if (m_process) {
            if (WaitForSingleObject(m_process, 0) == WAIT_TIMEOUT)
                TerminateProcess(m_process, 1);
            CloseHandle(m_process);
        }
    }
    TProgram(const TProgram &) = delete;
    TProgram &operator=(const TProgram &) = delete;

    // Starts the program with file as its argument and waits for its main
    // window to show.
    bool Start(const std::string &exe, const std::string &file, DWORD timeoutMs)
    {
        std::wstring line = WideOfUtf8("\"" + exe + "\" \"" + file + "\"");
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return Fail("cannot start " + exe);
        CloseHandle(pi.hThread);
        m_process = pi.hProcess;
        m_pid = pi.dwProcessId;
        WaitForInputIdle(m_process, timeoutMs);
        if (!WaitFor([this] { return (m_window = FindMain()) != nullptr; }, timeoutMs)) {
            const std::string words = OwnWords();
            return Fail("the program showed no main window within " + std::to_string(timeoutMs / 1000) +
                        " s" + (words.empty() ? "" : ": " + words));
        }
        return true;
    }
    HWND Window() const { return m_window; }
    const std::string &Error() const { return m_error; }
    std::string Caption() const
    {
        char text[256] = {};
        GetWindowTextA(m_window, text, sizeof text);
        return text;
    }

    // Waits until done answers true, looking again whenever the program
    // ends or 50 ms pass; false at the time limit or when the program ended.
    bool WaitFor(const std::function<bool()> &done, DWORD timeoutMs)
    {
        const DWORD start = GetTickCount();
        for (;;) {
            if (done())
                return true;
            if (GetTickCount() - start >= timeoutMs)
                return false;
            if (WaitForSingleObject(m_process, 50) == WAIT_OBJECT_0)
                return done();
        }
    }

    // Waits until the program shows its picture over the whole screen and
    // the middle of the screen passes pred.
    bool WaitForPicture(bool (*pred)(COLORREF), DWORD timeoutMs, COLORREF *last)
    {
        return WaitFor(
            [&] {
                *last = ScreenCentre();
                return FullScreenWindow() && pred(*last);
            },
            timeoutMs);
    }
    // The seek bar, where it is shown and enabled: a movie is open and
    // playing or paused (the program keeps it enabled while an ended movie
    // stays open at its last frame). Null otherwise.
    HWND SeekBar() const
    {
        HWND bar = nullptr;
        EnumChildWindows(
            m_window,
            [](HWND w, LPARAM p) -> BOOL {
                char cls[64] = {};
                GetClassNameA(w, cls, sizeof cls);
                if (lstrcmpiA(cls, TRACKBAR_CLASSA) != 0 || !IsWindowVisible(w) || !IsWindowEnabled(w))
                    return TRUE;
                *reinterpret_cast<HWND *>(p) = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&bar));
        return bar;
    }

    // A movie is open and playing or paused.
    bool Playing() const { return SeekBar() != nullptr; }

    // The seek bar stands at its end: the movie played to its end (the
    // program sets the bar from the movie's position every half second).
    bool AtEnd() const
    {
        const HWND bar = SeekBar();
        DWORD_PTR at = 0, end = 0;
        return bar && SendMessageTimeoutA(bar, TBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &at) &&
               SendMessageTimeoutA(bar, TBM_GETRANGEMAX, 0, 0, SMTO_ABORTIFHUNG, 5000, &end) &&
               static_cast<LONG>(end) > 0 && static_cast<LONG>(at) >= static_cast<LONG>(end);
    }

    // A window of the program that covers the whole screen: the full-screen
    // picture.
    HWND FullScreenWindow() const
    {
        struct Search {
            DWORD pid;
            HWND found;
        } s = {m_pid, nullptr};
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto *s = reinterpret_cast<Search *>(p);
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                RECT rc;
                if (pid == s->pid && IsWindowVisible(w) && GetWindowRect(w, &rc) && rc.left <= 0 &&
                    rc.top <= 0 && rc.right >= GetSystemMetrics(SM_CXSCREEN) &&
                    rc.bottom >= GetSystemMetrics(SM_CYSCREEN)) {
                    s->found = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&s));
        return s.found;
    }

    // Why the program is not where it was expected to be, in its own words
    // where it has any: its exit code when it ended, else the caption and
    // text of a message box it shows; empty when neither.
    std::string OwnWords() const
    {
        DWORD code = 0;
        if (m_process && WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0 &&
            GetExitCodeProcess(m_process, &code)) {
            char text[64];
            snprintf(text, sizeof text, "the program ended with exit code 0x%08lx",
                     static_cast<unsigned long>(code));
            return text;
        }
        const HWND box = ShownBox();
        if (!box)
            return std::string();
        std::string words = "the program shows \"" + WindowText(box) + "\"";
        EnumChildWindows(
            box,
            [](HWND c, LPARAM p) -> BOOL {
                wchar_t cls[16] = {};
                GetClassNameW(c, cls, 16);
                const std::string text = WindowText(c);
                if (_wcsicmp(cls, L"Static") == 0 && !text.empty())
                    *reinterpret_cast<std::string *>(p) += ": " + text;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&words));
        return words;
    }

    // The message box the program shows, null when it shows none.
    HWND ShownBox() const
    {
        struct Search {
            DWORD pid;
            HWND found;
        } s = {m_pid, nullptr};
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto *s = reinterpret_cast<Search *>(p);
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                wchar_t cls[16] = {};
                GetClassNameW(w, cls, 16);
                if (pid != s->pid || !IsWindowVisible(w) || wcscmp(cls, L"#32770") != 0)
                    return TRUE;
                s->found = w;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&s));
        return s.found;
    }

    // Where the screen shows the main window, and each window inside it.
    RECT WindowOnScreen() const
    {
        RECT rc = {};
        return GetWindowRect(m_window, &rc) ? rc : RECT{};
    }
    std::vector<std::pair<HWND, RECT>> InnerWindowsOnScreen() const
    {
        std::vector<std::pair<HWND, RECT>> inner;
        EnumChildWindows(
            m_window,
            [](HWND w, LPARAM p) -> BOOL {
                RECT rc;
                if (GetWindowRect(w, &rc))
                    reinterpret_cast<std::vector<std::pair<HWND, RECT>> *>(p)->emplace_back(w, rc);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&inner));
        return inner;
    }

    // Asks for full screen (or out of it) with the F key.
    void ToggleFullscreen() { PostMessageA(m_window, WM_KEYUP, 'F', 0); }

    // Brings the window to the front with the keyboard focus.
    bool Activate()
    {
        SetForegroundWindow(m_window);
        if (!WaitFor([this] { return GetForegroundWindow() == m_window; }, 5000))
            return Fail("the window did not come to the front");
        return true;
    }

    // What the screen shows of the whole window, as a PNG.
    bool SaveScreenshot(const std::string &file)
    {
        return SaveWindowPng(m_window, file) || Fail("cannot save " + file);
    }

    // What the whole screen shows (a full-screen picture), as a PNG.
    bool SaveScreen(const std::string &file)
    {
        return SaveWindowPng(GetDesktopWindow(), file) || Fail("cannot save " + file);
    }
    bool SaveScreen(const ScreenCopy &copy, const std::string &file)
    {
        const HRESULT hr = copy.pixels.empty() ? E_FAIL
                                               : jovtools::SavePicture(copy.pixels, copy.width, copy.height,
                                                                       WideOfUtf8(file));
        char code[16];
        snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(hr));
        return SUCCEEDED(hr) || Fail("cannot save " + file + " (" + code + "); nothing was replaced");
    }

    // Closes the main window and answers the program's exit code.
    DWORD Close(DWORD timeoutMs)
    {
        PostMessageA(m_window, WM_CLOSE, 0, 0);
        DWORD code = 0xFFFFFFFF;
        if (WaitForSingleObject(m_process, timeoutMs) == WAIT_OBJECT_0)
            GetExitCodeProcess(m_process, &code);
        return code;
    }

private:
    static std::string WindowText(HWND w)
    {
        wchar_t text[512] = {};
        GetWindowTextW(w, text, 512);
        return jovtools::Utf8(text);
    }
    bool Fail(const std::string &why)
    {
        m_error = why;
        return false;
    }
    HWND FindMain() const
    {
        struct Search {
            DWORD pid;
            HWND found;
        } s = {m_pid, nullptr};
        EnumWindows(
            [](HWND w, LPARAM p) -> BOOL {
                auto *s = reinterpret_cast<Search *>(p);
                DWORD pid = 0;
                GetWindowThreadProcessId(w, &pid);
                if (pid == s->pid && IsWindowVisible(w) && GetMenu(w)) {
                    s->found = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&s));
        return s.found;
    }
    HANDLE m_process = nullptr;
    DWORD m_pid = 0;
    HWND m_window = nullptr;
    std::string m_error;
};

}  // namespace centershot
