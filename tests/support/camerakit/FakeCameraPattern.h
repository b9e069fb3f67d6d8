// The pictures the fake camera heads draw, as plain functions over a frame
// buffer, so that tests compute the pixels they expect (and make synthetic
// frames) with the same code the heads use.
//
// The calibration target is a bright white square (side s, centre at the
// configured point) with a bright border of width b whose top-left and
// bottom-right quarters are bright and the two other quarters dark: its top
// edge is one straight line, and a circle of radius up to s/2 - b around the
// centre crosses the outline between bright and dark exactly four times.
// White passes the multiplexer's bright-pixel rule; yellow does not. The
// default side (half the picture height) makes a row through the target show
// a bright run wider than an eighth of a 4:3 view, as the target search needs.
#pragma once
#include "FakeCameraControl.h"

struct FakeCamTargetGeometry {
    LONG x, y;  // centre
    LONG side;  // the square spans [x - side/2, x - side/2 + side)
    LONG border;
};

FakeCamTargetGeometry FakeCamTarget(const FakeCamHeadConfig &c, LONG width, LONG height);
// The pattern's colour (0x00RRGGBB) at picture point (x, y), y from the top row.
DWORD FakeCamPatternPixel(const FakeCamHeadConfig &c, LONG x, LONG y, LONG width, LONG height);

GUID FakeCamSubtypeGuid(LONG subtype);
WORD FakeCamBitCount(LONG subtype);
LONG FakeCamStride(const FakeCamFormat &f);
LONG FakeCamFrameBytes(const FakeCamFormat &f);
// Buffer offset of picture point (x, y) for the format's row order.
LONG FakeCamPixelOffset(const FakeCamFormat &f, LONG x, LONG y);

// Fills a whole frame; false when the buffer is too small or the format unknown.
bool FakeCamDrawFrame(const FakeCamHeadConfig &c, const FakeCamFormat &f, BYTE *buffer, LONG size);
// The frame counter as grey levels of the first four pixels of the top
// picture row (byte 0 first).
void FakeCamStampCounter(const FakeCamFormat &f, BYTE *buffer, LONG size, DWORD counter);
bool FakeCamReadCounter(const FakeCamFormat &f, const BYTE *buffer, LONG size, DWORD *counter);
// The colour at picture point (x, y) of a frame (YUY2 converted back, so
// approximately); 0xFFFFFFFF outside the buffer.
DWORD FakeCamReadPixel(const FakeCamFormat &f, const BYTE *buffer, LONG size, LONG x, LONG y);
