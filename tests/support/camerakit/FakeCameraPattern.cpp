/*
 * Draws and reads back test frames. FakeCamPatternPixel gives a 0xRRGGBB colour for any pixel from
 * the head's pattern. FakeCamDrawFrame writes those colours into an RGB24, RGB32 or YUY2 buffer,
 * and the counter functions store and read a 32-bit value in the first four pixels of the top
 * image row. Offsets follow DIB layout, with rows padded to 4 bytes and a positive height meaning
 * bottom-up storage. Every buffer access first checks the format and that size covers a whole
 * frame.
 */
#include "FakeCameraPattern.h"
#include <algorithm>

namespace {

void ToYuv(DWORD rgb, BYTE *y, BYTE *u, BYTE *v)
{
    // Uses BT.601 studio-range integer coefficients. For white (255,255,255), y = 16 + ((220*255 +
    // 128) >> 8) = 235, and u and v stay at 128 because their coefficients sum to zero.
    const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    *y = static_cast<BYTE>(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
    *u = static_cast<BYTE>(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
    *v = static_cast<BYTE>(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
}

BYTE Clamp(int x) { return static_cast<BYTE>(std::min(255, std::max(0, x))); }

DWORD FromYuv(int y, int u, int v)
{
    // Inverts ToYuv and clamps the result. For y = 235 with u = v = 128, c = 219 and (298*219 +
    // 128) >> 8 = 255 for each channel.
    const int c = y - 16, d = u - 128, e = v - 128;
    const BYTE r = Clamp((298 * c + 409 * e + 128) >> 8);
    const BYTE g = Clamp((298 * c - 100 * d - 208 * e + 128) >> 8);
    const BYTE b = Clamp((298 * c + 516 * d + 128) >> 8);
    return (DWORD(r) << 16) | (DWORD(g) << 8) | b;
}

bool ValidFormat(const FakeCamFormat &f)
{
    // A negative height (top-down) is allowed, but zero is not. YUY2 needs an even width because
    // each pixel pair shares its chroma.
    if (f.width <= 0 || f.height == 0 || f.subtype < kFakeCamRGB24 || f.subtype > kFakeCamYUY2)
        return false;
    return f.subtype != kFakeCamYUY2 || f.width % 2 == 0;
}

}  // namespace

FakeCamTargetGeometry FakeCamTarget(const FakeCamHeadConfig &c, LONG width, LONG height)
{
    FakeCamTargetGeometry g{};
    // Non-positive config fields fall back to defaults. For a 640x480 frame, side = 240, border =
    // 15 and the centre is (320, 240).
    g.side = c.targetSide > 0 ? c.targetSide : std::max<LONG>(8, std::abs(height) / 2);
    g.border = c.targetBorder > 0 ? c.targetBorder : std::max<LONG>(2, g.side / 16);
    g.x = c.targetX > 0 ? c.targetX : width / 2;
    g.y = c.targetY > 0 ? c.targetY : std::abs(height) / 2;
    return g;
}

DWORD FakeCamPatternPixel(const FakeCamHeadConfig &c, LONG x, LONG y, LONG width, LONG height)
{
    switch (c.pattern) {
    case kFakeCamSolid:
        return c.colour & 0xFFFFFF;
    case kFakeCamGrey: {
        // Clamped to 0..255 and then copied into all three channels.
        const DWORD g = static_cast<DWORD>(std::min<LONG>(255, std::max<LONG>(0, c.grey)));
        return (g << 16) | (g << 8) | g;
    }
    case kFakeCamTarget: {
        const FakeCamTargetGeometry t = FakeCamTarget(c, width, height);
        // For the 640x480 default, the square starts at (200, 120). Inside it, the border and the
        // top-left and bottom-right quadrants around the centre are white, and the rest is
        // background.
        const LONG left = t.x - t.side / 2, top = t.y - t.side / 2;
        const LONG dx = x - left, dy = y - top;
        if (dx < 0 || dy < 0 || dx >= t.side || dy >= t.side)
            return c.background & 0xFFFFFF;
        const bool onBorder =
            dx < t.border || dy < t.border || dx >= t.side - t.border || dy >= t.side - t.border;
        const bool topLeft = x < t.x && y < t.y;
        const bool bottomRight = x >= t.x && y >= t.y;
        return onBorder || topLeft || bottomRight ? 0xFFFFFF : c.background & 0xFFFFFF;
    }
    default:
        // An unknown pattern draws black.
        return 0;
    }
}

GUID FakeCamSubtypeGuid(LONG subtype)
{
    switch (subtype) {
    case kFakeCamRGB24:
        return MEDIASUBTYPE_RGB24;
    case kFakeCamRGB32:
        return MEDIASUBTYPE_RGB32;
    case kFakeCamYUY2:
        return MEDIASUBTYPE_YUY2;
    default:
        return GUID_NULL;
    }
}

WORD FakeCamBitCount(LONG subtype)
{
    switch (subtype) {
    case kFakeCamRGB24:
        return 24;
    case kFakeCamRGB32:
        return 32;
    case kFakeCamYUY2:
        return 16;
    default:
        return 0;
    }
}

// Rows are padded up to a multiple of 4 bytes. For example, RGB24 at width 641 needs 1923 bytes,
// which pads to 1924.
LONG FakeCamStride(const FakeCamFormat &f) { return ((f.width * FakeCamBitCount(f.subtype) / 8) + 3) & ~3; }

LONG FakeCamFrameBytes(const FakeCamFormat &f)
{
    // An invalid format yields 0, which the size checks below rely on.
    return ValidFormat(f) ? FakeCamStride(f) * std::abs(f.height) : 0;
}

LONG FakeCamPixelOffset(const FakeCamFormat &f, LONG x, LONG y)
{
    const LONG h = std::abs(f.height);
    // With a positive height the image is stored bottom-up, so y = 0 maps to the last stored row.
    const LONG row = f.height > 0 ? h - 1 - y : y;
    return row * FakeCamStride(f) + x * FakeCamBitCount(f.subtype) / 8;
}

bool FakeCamDrawFrame(const FakeCamHeadConfig &c, const FakeCamFormat &f, BYTE *buffer, LONG size)
{
    if (!ValidFormat(f) || !buffer || size < FakeCamFrameBytes(f))
        return false;
    const LONG h = std::abs(f.height);
    for (LONG y = 0; y < h; ++y) {
        BYTE *row = buffer + FakeCamPixelOffset(f, 0, y);
        // Clears the row padding as well as the pixels.
        memset(row, 0, FakeCamStride(f));
        if (f.subtype == kFakeCamYUY2) {
            // Writes YUY2 as Y0 U Y1 V per pixel pair, with chroma averaged over the pair and
            // rounded up.
            for (LONG x = 0; x < f.width; x += 2) {
                BYTE y0, u0, v0, y1, u1, v1;
                ToYuv(FakeCamPatternPixel(c, x, y, f.width, h), &y0, &u0, &v0);
                ToYuv(FakeCamPatternPixel(c, x + 1, y, f.width, h), &y1, &u1, &v1);
                row[x * 2] = y0;
                row[x * 2 + 1] = static_cast<BYTE>((u0 + u1 + 1) / 2);
                row[x * 2 + 2] = y1;
                row[x * 2 + 3] = static_cast<BYTE>((v0 + v1 + 1) / 2);
            }
            continue;
        }
        const int bytes = FakeCamBitCount(f.subtype) / 8;
        for (LONG x = 0; x < f.width; ++x) {
            const DWORD rgb = FakeCamPatternPixel(c, x, y, f.width, h);
            BYTE *p = row + x * bytes;
            // Bytes are stored in B, G, R order, and RGB32 adds an alpha byte of 0xFF.
            p[0] = static_cast<BYTE>(rgb);
            p[1] = static_cast<BYTE>(rgb >> 8);
            p[2] = static_cast<BYTE>(rgb >> 16);
            if (bytes == 4)
                p[3] = 0xFF;
        }
    }
    return true;
}

void FakeCamStampCounter(const FakeCamFormat &f, BYTE *buffer, LONG size, DWORD counter)
{
    if (!ValidFormat(f) || f.width < 4 || size < FakeCamFrameBytes(f))
        return;
    // Byte i of the counter becomes the level of pixel i in the top image row. For example,
    // 0x01020304 stores levels 4, 3, 2 and 1. In YUY2, each level goes into a luma byte and the
    // byte after it gets neutral chroma 128.
    BYTE *p = buffer + FakeCamPixelOffset(f, 0, 0);
    for (int i = 0; i < 4; ++i) {
        const BYTE level = static_cast<BYTE>(counter >> (8 * i));
        if (f.subtype == kFakeCamYUY2) {
            p[i * 2] = level;
            p[i * 2 + 1] = 128;
        } else {
            const int bytes = FakeCamBitCount(f.subtype) / 8;
            p[i * bytes] = p[i * bytes + 1] = p[i * bytes + 2] = level;
        }
    }
}

bool FakeCamReadCounter(const FakeCamFormat &f, const BYTE *buffer, LONG size, DWORD *counter)
{
    if (!ValidFormat(f) || f.width < 4 || !buffer || size < FakeCamFrameBytes(f))
        return false;
    const BYTE *p = buffer + FakeCamPixelOffset(f, 0, 0);
    const int step = f.subtype == kFakeCamYUY2 ? 2 : FakeCamBitCount(f.subtype) / 8;
    *counter = 0;
    // Reads the first byte of each pixel: luma for YUY2, blue for RGB. Both match what
    // FakeCamStampCounter wrote.
    for (int i = 0; i < 4; ++i)
        *counter |= DWORD(p[i * step]) << (8 * i);
    return true;
}

DWORD FakeCamReadPixel(const FakeCamFormat &f, const BYTE *buffer, LONG size, LONG x, LONG y)
{
    // Returns 0xFFFFFFFF for an invalid format or an out-of-range pixel, a value no 24-bit colour
    // can produce.
    if (!ValidFormat(f) || !buffer || x < 0 || y < 0 || x >= f.width || y >= std::abs(f.height) ||
        size < FakeCamFrameBytes(f))
        return 0xFFFFFFFF;
    if (f.subtype == kFakeCamYUY2) {
        const BYTE *pair = buffer + FakeCamPixelOffset(f, x & ~1, y);
        // Takes the pixel's own luma plus the pair's shared U (byte 1) and V (byte 3). The result
        // only approximates the drawn colour, because chroma was averaged across the pair.
        return FromYuv(pair[(x & 1) * 2], pair[1], pair[3]);
    }
    const BYTE *p = buffer + FakeCamPixelOffset(f, x, y);
    return (DWORD(p[2]) << 16) | (DWORD(p[1]) << 8) | p[0];
}
