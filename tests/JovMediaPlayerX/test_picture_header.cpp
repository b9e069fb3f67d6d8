// The picture size read from the first bytes of a downloading picture: the
// formats the control shows, headers cut short, and hostile bytes.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "FuzzLoop.h"
#include "JovMediaPlayerX/PictureHeader.h"

namespace {

using Bytes = std::vector<BYTE>;

// Copies the characters of the string, keeping any zero bytes it holds when the string was built
// with an explicit length.
Bytes Of(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes Png(UINT w, UINT h)
{
    // The explicit length of 16 keeps the zero bytes of the chunk length, which is 13, ahead of
    // IHDR; width and height then follow as 4 bytes each.
    Bytes b = Of(std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    // Each value is written big-endian, so 1920 becomes 00 00 07 80.
    for (UINT v : {w, h})
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<BYTE>(v >> shift));
    return b;
}

Bytes Bmp(int w, int h)
{
    // A 14-byte file header and then an info header whose size field at offset 14 is 40; width
    // sits at offset 18 and height at 22, little-endian.
    Bytes b(30, 0);
    b[0] = 'B';
    b[1] = 'M';
    b[14] = 40;
    for (int i = 0; i < 4; ++i) {
        // The cast to unsigned keeps the two's-complement bytes of a negative height, so -480 is
        // written as 20 FE FF FF.
        b[18 + i] = static_cast<BYTE>(static_cast<unsigned>(w) >> (8 * i));
        b[22 + i] = static_cast<BYTE>(static_cast<unsigned>(h) >> (8 * i));
    }
    return b;
}

// SOI, an APP0 segment, then a baseline frame header of 3 components.
Bytes Jpeg(UINT w, UINT h, BYTE frameMarker = 0xC0)
{
    // The APP0 length of 6 counts its own two bytes plus the four letters, so the next marker
    // starts at index 10.
    Bytes b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'};
    // The segment length of 0x11 (17) is 2 length bytes, 1 precision byte, 2 for height, 2 for
    // width, 1 count byte and 9 component bytes.
    const Bytes sof = {0xFF,
                       frameMarker,
                       0x00,
                       0x11,
                       0x08,
                       static_cast<BYTE>(h >> 8),
                       static_cast<BYTE>(h),
                       static_cast<BYTE>(w >> 8),
                       static_cast<BYTE>(w),
                       0x03};
    b.insert(b.end(), sof.begin(), sof.end());
    b.resize(b.size() + 9, 0x11);
    return b;
}

TEST(PictureHeader, SizesOfTheFormatsTheControlShows)
{
    struct Case {
        const char *what;
        Bytes data;
        bool known;
        UINT width, height;
    };
    Bytes gif = Of("GIF89a");
    // The logical screen size is little-endian, so 0x0140 is 320 and 0x00F0 is 240.
    gif.insert(gif.end(), {0x40, 0x01, 0xF0, 0x00});
    Bytes core = Bmp(0, 0);
    // A header size of 12 marks the core header, whose width and height are 16-bit fields at
    // offsets 18 and 20.
    core[14] = 12;
    core[18] = 0x20;
    core[20] = 0x10;
    const Bytes png = Png(1920, 1080), jpeg = Jpeg(800, 600);
    const Case cases[] = {
        {"png", Png(1920, 1080), true, 1920, 1080},
        {"png cut in its header", Bytes(png.begin(), png.end() - 1), false, 0, 0},
        {"gif", gif, true, 320, 240},
        {"bmp bottom-up", Bmp(640, 480), true, 640, 480},
        {"bmp top-down", Bmp(640, -480), true, 640, 480},
        {"bmp most negative", Bmp(640, INT_MIN), true, 640, 0x80000000u},
        {"bmp core header", core, true, 0x20, 0x10},
        {"jpeg", Jpeg(800, 600), true, 800, 600},
        {"progressive jpeg", Jpeg(1024, 768, 0xC2), true, 1024, 768},
        {"jpeg before its frame", Bytes(jpeg.begin(), jpeg.begin() + 12), false, 0, 0},
        {"jpeg with a table, no frame", Jpeg(800, 600, 0xC4), false, 0, 0},
        {"text", Of("<html>not a picture</html>"), false, 0, 0},
        {"nothing", Bytes(), false, 0, 0},
    };
    for (const Case &c : cases) {
        UINT w = 0, h = 0;
        // Width and height are checked only for a known header, since the test gives them no
        // expected value otherwise.
        EXPECT_EQ(c.known, PictureSizeFromHeader(c.data.data(), c.data.size(), &w, &h)) << c.what;
        if (c.known) {
            EXPECT_EQ(c.width, w) << c.what;
            EXPECT_EQ(c.height, h) << c.what;
        }
    }
}

TEST(PictureHeader, HostileBytesAreReadInsideTheBuffer)
{
    const std::vector<jovfuzz::Bytes> seeds = {Png(16, 16), Bmp(8, 8), Jpeg(8, 8)};
    jovfuzz::Run(seeds, 5000, 41, [](const uint8_t *data, size_t size) {
        // A copy of exactly the given length, so that a read past it is caught
        // by a checking heap.
        Bytes copy(data, data + size);
        UINT w = 0, h = 0;
        // The result is ignored, because only the reads made inside the buffer are under test.
        PictureSizeFromHeader(copy.data(), copy.size(), &w, &h);
    });
}

}  // namespace
