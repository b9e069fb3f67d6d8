// Shared by the stereo renderer tests: the eye colours of the fixtures, the
// "LeftFirst" registry value set for a test and restored after it, and
// reading the window as the screen shows it.
#pragma once
#include "ScopedLeftFirst.h"
#include "tools/jovplay/PlaybackGraph.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace stereotest {

// The fixtures' eyes: left reddish, right bluish (0x00RRGGBB).
const DWORD kLeft = 0xC02010;
const DWORD kRight = 0x1040D0;

inline int Channel(DWORD c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Within the tolerance that compressed fixtures need, per channel.
inline bool Near(DWORD a, DWORD b, int tolerance = 40)
{
    for (int s : {0, 8, 16}) {
        if (std::abs(Channel(a, s) - Channel(b, s)) > tolerance)
            return false;
    }
    return true;
}

inline std::string Hex(DWORD c)
{
    char b[16];
    snprintf(b, sizeof b, "0x%06lX", static_cast<unsigned long>(c));
    return b;
}

// A captured client area.
struct Shot {
    std::vector<DWORD> pixels;
    int width = 0;
    int height = 0;
    DWORD At(double fx, double fy) const
    {
        const int x = static_cast<int>(fx * (width - 1));
        const int y = static_cast<int>(fy * (height - 1));
        return pixels[static_cast<size_t>(y) * width + x];
    }
    DWORD Pixel(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    std::string seen;  // what a wait for a colour saw last, for a failure message
};

// Waits, running messages, until the window shows the expected colour at
// (fx, fy); answers the last capture. A wrong colour that stays is a wrong
// picture: once the renderer has drawn twice since the wait began (the
// first may have been under way before the settings changed), the same
// colour read for two seconds ends the wait, as does the time limit. What
// was seen, and how often the renderer drew meanwhile, is in `seen`.
inline Shot WaitForColour(jovplay::PlaybackGraph &g, double fx, double fy, DWORD expected,
                          DWORD timeoutMs = 20000)
{
    constexpr DWORD kSettledMs = 2000;
    Shot s;
    const DWORD start = GetTickCount();
    const LONG drawsAtStart = g.renderer->DrawCount();
    bool haveColour = false;
    DWORD colour = 0, colourSince = 0;
    for (;;) {
        jovplay::Pump(50);
        const LONG draws = g.renderer->DrawCount() - drawsAtStart;
        const DWORD now = GetTickCount();
        if (!g.Capture(&s.pixels, &s.width, &s.height) || s.width <= 0) {
            s.seen = "the window could not be read";
        } else {
            const DWORD at = s.At(fx, fy);
            if (Near(at, expected))
                break;
            if (draws < 2 || !haveColour || !Near(at, colour)) {
                haveColour = draws >= 2;
                colour = at;
                colourSince = now;
            }
            s.seen = Hex(at) + " after " + std::to_string(now - start) + " ms, the renderer having drawn " +
                     std::to_string(draws) + " times";
            if (haveColour && now - colourSince >= kSettledMs) {
                s.seen += " (settled: the same for " + std::to_string(now - colourSince) + " ms)";
                break;
            }
        }
        if (now - start >= timeoutMs)
            break;
    }
    return s;
}

// Puts the window at a place of the screen that this test program keeps to
// itself (test programs run side by side and are read from the screen), at
// the size the filter gave it (a resize would have the Direct3D renderers
// stretch their last frame), and on top.
inline HRESULT MoveToPlace(jovplay::PlaybackGraph &g, long x, long y)
{
    long w = 0, h = 0;
    g.window->get_Width(&w);
    g.window->get_Height(&h);
    HRESULT hr = g.window->SetWindowPosition(x, y, w, h);
    SetWindowPos(g.VideoWindow(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return hr;
}

// Neighbouring rows around the middle of the client area carry different eyes.
inline bool RowsAlternate(const Shot &s, DWORD *pUpper = nullptr)
{
    if (s.width <= 0)
        return false;
    const int y = (s.height / 2) & ~1;
    const DWORD a = s.Pixel(s.width / 2, y), b = s.Pixel(s.width / 2, y + 1);
    if (pUpper)
        *pUpper = a;
    return (Near(a, kLeft) && Near(b, kRight)) || (Near(a, kRight) && Near(b, kLeft));
}

// Waits, running messages, until the window shows interlaced rows.
inline Shot WaitForRows(jovplay::PlaybackGraph &g, DWORD timeoutMs = 20000)
{
    Shot s;
    const DWORD start = GetTickCount();
    do {
        jovplay::Pump(50);
        if (g.Capture(&s.pixels, &s.width, &s.height) && RowsAlternate(s))
            break;
    } while (GetTickCount() - start < timeoutMs);
    return s;
}

// The test program's own folder (the fixtures lie in its working directory).
inline std::wstring Fixture(const char *name)
{
    WCHAR dir[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, dir);
    std::wstring p = dir;
    p += L"\\";
    for (const char *c = name; *c; ++c)
        p += static_cast<wchar_t>(*c);
    return p;
}

}  // namespace stereotest
