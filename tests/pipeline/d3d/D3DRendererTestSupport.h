// Stereo pairs of solid-colour eyes and a driver that draws a Direct3D
// renderer into the shared test window and reads the screen back.
#pragma once
#include "pipeline/StereoSampleContainer.h"
#include "pipeline/d3d/BaseDirect3DStereoSampleRenderer.h"
#include "D3DTestSupport.h"
#include "FakeMediaSample.h"
#include "TestVideoTypes.h"

#include <memory>

// One eye's frame: a media type and a sample whose buffer rows are filled by
// a function of the buffer row (0x00RRGGBB).
struct EyeFrame {
    CMediaType mt;
    std::unique_ptr<FakeMediaSample> sample;
    SIZE size = {0, 0};
};

template <class RowColour> EyeFrame MakeEyeFrame(LONG width, LONG height, WORD bits, RowColour colourOfBufferRow)
{
    EyeFrame f;
    f.mt = MakeVideoType(width, height, bits, true);
    f.size = SIZE{width, height < 0 ? -height : height};
    const LONG stride = ((width * bits + 31) / 32) * 4;
    f.sample.reset(new FakeMediaSample(static_cast<size_t>(stride) * f.size.cy));
    for (LONG y = 0; y < f.size.cy; ++y) {
        const DWORD c = colourOfBufferRow(y);
        BYTE *row = f.sample->data() + static_cast<size_t>(y) * stride;
        for (LONG x = 0; x < width; ++x) {
            BYTE *px = row + x * (bits / 8);
            px[0] = static_cast<BYTE>(c);
            if (bits >= 16)
                px[1] = static_cast<BYTE>(c >> 8);
            if (bits >= 24)
                px[2] = static_cast<BYTE>(c >> 16);
            if (bits == 32)
                px[3] = 0xFF;
        }
    }
    return f;
}

inline EyeFrame SolidEye(LONG width, LONG height, DWORD colour, WORD bits = 32)
{
    return MakeEyeFrame(width, height, bits, [colour](LONG) { return colour; });
}

// Two separate inputs, one frame per eye, each eye the whole of its frame.
void AttachSeparateEyes(CStereoSampleContainer &pair, EyeFrame &left, EyeFrame &right);
void AttachEye(CSampleContainer *eye, EyeFrame &frame, const RECT &source);

// Gives the renderer the shared window placed at (x, y, w, h), the matching
// screen origin and target, and waits for its device.
bool ShowInWindow(CBaseDirect3DStereoSampleRenderer *r, int x, int y, int w, int h);
// Waits (bounded) until the device exists and no request is pending.
bool WaitForDevice(CBaseDirect3DStereoSampleRenderer *r, DWORD timeoutMs = 5000);
// Draws the pair until a frame went through (a pending device request skips
// drawing), then reads what the screen shows in the window.
Pixels DrawAndRead(CBaseDirect3DStereoSampleRenderer *r, CStereoSampleContainer &pair, bool repaint = false);
