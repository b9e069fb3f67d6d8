// A push source for tests: a fixed number of RGB frames, each painted by a
// function of the picture position and the frame number, then end of stream.
#pragma once
#include "platform/dshowbase/streams.h"
#include <functional>

// Colour (0xRRGGBB) of picture pixel (x, y), y from the top, in frame n.
typedef std::function<DWORD(LONG x, LONG y, int n)> PatternFn;

class CPatternSource : public CSource {
public:
    // Only the first paintedFrames frames are painted (all when negative); the
    // later ones reuse the allocator's buffers as they are, which keeps a
    // benchmark's source cheap.
    CPatternSource(LONG width, LONG height, WORD bits, int frames, PatternFn pattern, int paintedFrames = -1);
    ~CPatternSource() override;
};
