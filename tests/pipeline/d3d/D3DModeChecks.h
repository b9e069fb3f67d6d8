// Solid-colour eyes and the check of where a Direct3D output mode put them.
// Each test program draws in its own corner of the screen, away from the
// windows of other test programs that may run at the same time: the screen is
// read back, so an overlapping window would show through.
#pragma once
#include "D3DRendererTestSupport.h"

#include <functional>
#include <string>

constexpr DWORD L = 0xE04020;  // left eye
constexpr DWORD R = 0x2060C0;  // right eye
constexpr DWORD K = 0x000000;  // nothing drawn
// Window size of the mode tests.
constexpr int W = 64, H = 48;
constexpr RECT kNone = {0, 0, 0, 0}, kAll = {0, 0, W, H};

using Make = std::function<CBaseDirect3DStereoSampleRenderer *()>;
template <class T> Make Of()
{
    return [] { return new T(); };
}

inline std::string Hex(DWORD c)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%06lX", static_cast<unsigned long>(c));
    return buf;
}

// What one probe point shows, as "L", "R", "-" (black) or the colour.
inline std::string Name(DWORD c) { return c == L ? "L" : c == R ? "R" : c == K ? "-" : Hex(c); }

inline bool Inside(const RECT &rc, int x, int y, int margin)
{
    return x >= rc.left + margin && x < rc.right - margin && y >= rc.top + margin && y < rc.bottom - margin;
}

// Every pixel well inside an eye's rectangle shows that eye (in its colour,
// L and R unless given) and every pixel well outside both shows black; a
// 2-pixel band along each edge is left out, where filtering may blend.
// Returns the first few misplaced pixels.
inline std::string Misplaced(const Pixels &p, const RECT &left, const RECT &right, DWORD leftColour = L,
                             DWORD rightColour = R)
{
    std::string wrong;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            DWORD want;
            if (Inside(left, x, y, 2))
                want = leftColour;
            else if (Inside(right, x, y, 2))
                want = rightColour;
            else if (!Inside(left, x, y, -2) && !Inside(right, x, y, -2))
                want = K;
            else
                continue;
            if (p.at(x, y) != want && wrong.size() < 120)
                wrong += "(" + std::to_string(x) + "," + std::to_string(y) + ")=" + Name(p.at(x, y)) + " ";
        }
    return wrong;
}
