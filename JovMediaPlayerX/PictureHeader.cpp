/*
 * Gets a picture's pixel width and height from its leading bytes, which may be only part of the
 * file. Each format is recognised by its signature and its sizes are read at fixed offsets:
 * big-endian for PNG and JPEG, little-endian for GIF and BMP. The result is false when the format
 * is not recognised or the needed bytes have not arrived.
 */
#include "JovMediaPlayerX/PictureHeader.h"

#include <cstdlib>
#include <cstring>

namespace {

// Bytes 01 02 give 258 here and 513 through Le16.
UINT Be16(const BYTE *p) { return (static_cast<UINT>(p[0]) << 8) | p[1]; }
UINT Be32(const BYTE *p) { return (Be16(p) << 16) | Be16(p + 2); }
UINT Le16(const BYTE *p) { return (static_cast<UINT>(p[1]) << 8) | p[0]; }
UINT Le32(const BYTE *p) { return (Le16(p + 2) << 16) | Le16(p); }

// The first frame header (SOF0..SOF15 but DHT, JPG and DAC) among the
// segments; stops at the scan or at the end of what has arrived.
bool JpegSize(const BYTE *data, size_t size, UINT *width, UINT *height)
{
    // Starts past the SOI marker FF D8, which the caller has already checked.
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return false;
        const BYTE marker = data[at + 1];
        // After FF FF, moving ahead one byte lets the next FF start the marker.
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        // SOI, RST0 to RST7 and TEM have no length field, so only their two marker bytes are
        // skipped.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return false;
        // The length counts its own two bytes but not the marker, so the next segment begins at at
        // + 2 + length.
        const size_t length = Be16(data + at + 2);
        if (length < 2)
            return false;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Precision sits at +4, height at +5 and width at +7, so at + 9 bytes must be present.
            if (at + 9 > size || length < 7)
                return false;
            *height = Be16(data + at + 5);
            *width = Be16(data + at + 7);
            return true;
        }
        at += 2 + length;
    }
    return false;
}

}  // namespace

bool PictureSizeFromHeader(const BYTE *data, size_t size, UINT *width, UINT *height)
{
    if (!data || !width || !height)
        return false;
    static const BYTE kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The 8-byte signature is followed by the chunk length, then "IHDR" at 12, with the width at
    // 16 and the height at 20.
    if (size >= 24 && memcmp(data, kPng, 8) == 0 && memcmp(data + 12, "IHDR", 4) == 0) {
        *width = Be32(data + 16);
        *height = Be32(data + 20);
        return true;
    }
    if (size >= 10 && (memcmp(data, "GIF87a", 6) == 0 || memcmp(data, "GIF89a", 6) == 0)) {
        *width = Le16(data + 6);
        *height = Le16(data + 8);
        return true;
    }
    if (size >= 26 && data[0] == 'B' && data[1] == 'M') {
        // The DIB header size follows the 14-byte file header.
        const UINT header = Le32(data + 14);
        if (header == 12) {  // OS/2 core header: 16-bit sizes
            *width = Le16(data + 18);
            *height = Le16(data + 20);
            return true;
        }
        // A negative height marks a top-down bitmap. Widening before negating keeps INT_MIN from
        // overflowing, and -480 becomes 480.
        const int w = static_cast<int>(Le32(data + 18));
        const int h = static_cast<int>(Le32(data + 22));
        *width = static_cast<UINT>(w < 0 ? -static_cast<long long>(w) : w);
        *height = static_cast<UINT>(h < 0 ? -static_cast<long long>(h) : h);
        return true;
    }
    if (size >= 4 && data[0] == 0xFF && data[1] == 0xD8)
        return JpegSize(data, size, width, height);
    return false;
}
