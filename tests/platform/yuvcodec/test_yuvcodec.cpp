// The YUY2/UYVY decompressor that stands in for the platform's YUV codec:
// registered in the prefix where the platform has none (the fixture of the
// tests that decode camera YUY2), its kernel against the plain formula, the
// driver through the video compression manager, and the system's AVI
// Decompressor turning a kit camera's YUY2 into RGB with it.
#include <gtest/gtest.h>
#include "FakeCameraKit.h"
#include "platform/yuvcodec/PackedYuvToRgb.h"
#include "../filters/olesource/PixelSink.h"

#include <mmsystem.h>
#include <vfw.h>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr DWORD Yuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr DWORD Uyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');

std::string CodecPath()
{
    char full[MAX_PATH] = "";
    const DWORD n = GetFullPathNameA(JOV_YUV_CODEC, MAX_PATH, full, nullptr);
    return n && n < MAX_PATH ? full : JOV_YUV_CODEC;
}

BITMAPINFOHEADER Header(DWORD compression, LONG width, LONG height, WORD bits)
{
    BITMAPINFOHEADER h{};
    h.biSize = sizeof h;
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = compression;
    h.biSizeImage = ((width * bits / 8 + 3) & ~3) * std::abs(height);
    return h;
}

// BT.601 studio range in floating point, 0x00RRGGBB.
DWORD Reference(int y, int u, int v)
{
    const double c = 1.164383 * (y - 16), d = u - 128.0, e = v - 128.0;
    const double rgb[3] = {c + 1.596027 * e, c - 0.391762 * d - 0.812968 * e, c + 2.017232 * d};
    DWORD out = 0;
    for (double x : rgb)
        out = (out << 8) | static_cast<DWORD>(std::lround(std::min(255.0, std::max(0.0, x))));
    return out;
}

bool Within(DWORD a, DWORD b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
            tolerance)
            return false;
    return true;
}

}  // namespace

// Registration where the platform has no YUV codec: the video compression
// manager then finds a decompressor for both layouts. Run first: the other
// programs that decode camera YUY2 depend on it.
TEST(YuvCodec, RegisteredWhereThePlatformHasNone)
{
    ASSERT_EQ(0u, RunChildProcess("regsvr32.exe /s \"" + CodecPath() + "\"", 60000));
    for (DWORD fourcc : {Yuy2, Uyvy}) {
        BITMAPINFOHEADER in = Header(fourcc, 64, 48, 16);
        HIC hic = ICLocate(ICTYPE_VIDEO, fourcc, &in, nullptr, ICMODE_DECOMPRESS);
        ASSERT_NE(nullptr, hic) << std::hex << fourcc;
        ICClose(hic);
    }
}

TEST(YuvCodec, KernelFollowsTheFormula)
{
    // Corners of the colour space, the studio range's ends and a grey.
    const int samples[][3] = {{16, 128, 128},  {235, 128, 128}, {0, 0, 0},
                              {255, 255, 255}, {81, 90, 240},   {145, 54, 34},
                              {41, 240, 110},  {126, 128, 128}, {210, 16, 146}};
    for (const auto &s : samples)
        EXPECT_TRUE(Within(Reference(s[0], s[1], s[2]), PackedYuvPixel(s[0], s[1], s[2]), 1))
            << s[0] << " " << s[1] << " " << s[2] << ": " << std::hex << PackedYuvPixel(s[0], s[1], s[2]);

    // Every row in both layouts and depths, eight pixels at a time and the
    // rest, gives the pixel of the formula at its place; a bottom-up
    // destination is filled from its last row.
    constexpr LONG W = 22, H = 5;
    std::vector<BYTE> src(W * 2 * H);
    srand(7);
    for (BYTE &b : src)
        b = static_cast<BYTE>(rand());
    for (PackedYuvLayout layout : {PackedYuvLayout::Yuy2, PackedYuvLayout::Uyvy})
        for (int bpp : {3, 4})
            for (bool bottomUp : {false, true}) {
                const LONG stride = (W * bpp + 3) & ~3;
                std::vector<BYTE> dst(stride * H, 0xEE);
                BYTE *first = bottomUp ? dst.data() + (H - 1) * stride : dst.data();
                PackedYuvToRgb(layout, src.data(), W * 2, W, H, first, bottomUp ? -stride : stride, bpp);
                for (LONG y = 0; y < H; ++y)
                    for (LONG x = 0; x < W; ++x) {
                        const BYTE *p = src.data() + y * W * 2 + (x & ~1) * 2;
                        const bool yuy2 = layout == PackedYuvLayout::Yuy2;
                        const int luma = yuy2 ? p[(x & 1) * 2] : p[(x & 1) * 2 + 1];
                        const int u = yuy2 ? p[1] : p[0], v = yuy2 ? p[3] : p[2];
                        const BYTE *o = dst.data() + (bottomUp ? H - 1 - y : y) * stride + x * bpp;
                        const DWORD got = (DWORD(o[2]) << 16) | (DWORD(o[1]) << 8) | o[0];
                        ASSERT_EQ(PackedYuvPixel(luma, u, v), got)
                            << "layout " << int(layout) << " bpp " << bpp << " at " << x << "," << y;
                        if (bpp == 4) {
                            ASSERT_EQ(0, o[3]);
                        }
                    }
            }
}

// The driver as the AVI Decompressor meets it: it takes YUY2 and UYVY of an
// even width into 24-bit or 32-bit RGB of the same size, and refuses the
// rest; a decoded frame has the picture's top row where the output's
// orientation puts it.
TEST(YuvCodec, DecompressesThroughTheCompressionManager)
{
    HIC hic = ICOpen(ICTYPE_VIDEO, Yuy2, ICMODE_DECOMPRESS);
    ASSERT_NE(nullptr, hic);
    ICINFO info{};
    EXPECT_EQ(static_cast<LRESULT>(sizeof info), ICGetInfo(hic, &info, sizeof info));
    EXPECT_EQ(ICTYPE_VIDEO, info.fccType);

    BITMAPINFOHEADER in = Header(Yuy2, 4, 2, 16);
    BITMAPINFOHEADER rgb24 = Header(BI_RGB, 4, 2, 24);
    EXPECT_EQ(ICERR_OK, ICDecompressQuery(hic, &in, nullptr));
    EXPECT_EQ(ICERR_OK, ICDecompressQuery(hic, &in, &rgb24));
    struct Refused {
        const char *what;
        BITMAPINFOHEADER in, out;
    } refused[] = {
        {"odd width", Header(Yuy2, 3, 2, 16), Header(BI_RGB, 3, 2, 24)},
        {"image size short of the rows",
         [] {
             auto h = Header(Yuy2, 4, 2, 16);
             h.biSizeImage = 8;
             return h;
         }(),
         rgb24},
        {"other compression", Header(MAKEFOURCC('Y', 'V', '1', '2'), 4, 2, 12), rgb24},
        {"16-bit output", in, Header(BI_RGB, 4, 2, 16)},
        {"other output size", in, Header(BI_RGB, 8, 2, 24)},
        {"compressed output", in, Header(Yuy2, 4, 2, 16)},
    };
    for (const Refused &r : refused)
        EXPECT_EQ(ICERR_BADFORMAT, ICDecompressQuery(hic, &r.in, &r.out)) << r.what;

    BITMAPINFOHEADER proposed{};
    ASSERT_EQ(ICERR_OK, ICDecompressGetFormat(hic, &in, &proposed));
    EXPECT_EQ(BI_RGB, proposed.biCompression);
    EXPECT_EQ(4, proposed.biWidth);
    EXPECT_EQ(2, proposed.biHeight);

    // Top row: black, white; bottom row: two grey pixel pairs.
    const BYTE frame[] = {16, 128, 16, 128, 235, 128, 235, 128, 126, 128, 126, 128, 126, 128, 126, 128};
    for (bool bottomUp : {true, false}) {
        BITMAPINFOHEADER out = Header(BI_RGB, 4, bottomUp ? 2 : -2, 32);
        BYTE pixels[32] = {};
        ASSERT_EQ(ICERR_OK, ICDecompressBegin(hic, &in, &out));
        ASSERT_EQ(ICERR_OK, ICDecompress(hic, 0, &in, const_cast<BYTE *>(frame), &out, pixels));
        ICDecompressEnd(hic);
        const BYTE *top = pixels + (bottomUp ? 16 : 0), *bottom = pixels + (bottomUp ? 0 : 16);
        EXPECT_EQ(0, top[0]) << bottomUp;
        EXPECT_EQ(255, top[8]) << bottomUp;
        EXPECT_EQ(128, bottom[0]) << bottomUp;
    }
    ICClose(hic);
}

// The system's AVI Decompressor between a kit camera that offers only YUY2
// and a sink: it connects with the driver and delivers the camera's colour
// as RGB.
TEST(YuvCodec, AviDecompressorDecodesACameraHead)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    FakeCameraSession session;
    ASSERT_TRUE(session.Ready());
    session.ResetHeads();
    session.SetFormats(kFakeCamLeft, {{kFakeCamYUY2, 320, 240}});
    constexpr DWORD Colour = 0xC02010;
    session.SetSolid(kFakeCamLeft, Colour);
    IBaseFilter *head = nullptr;
    ASSERT_EQ(S_OK,
              BindDevice(FakeCamDisplayName(kFakeCamHeads[kFakeCamLeft], kFakeCamVideoInputCategory), &head));
    IBaseFilter *decompressor = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AVIDec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void **>(&decompressor)));
    auto *sink = new CPixelSink();
    sink->NonDelegatingAddRef();
    {
        CTestGraph graph;
        ASSERT_EQ(S_OK, graph.Add(head, L"camera"));
        ASSERT_EQ(S_OK, graph.Add(decompressor, L"AVI Decompressor"));
        ASSERT_EQ(S_OK, graph.Add(sink, L"sink"));
        IPin *out = FirstPin(head, PINDIR_OUTPUT), *in = FirstPin(decompressor, PINDIR_INPUT);
        IPin *decoded = FirstPin(decompressor, PINDIR_OUTPUT);
        ASSERT_EQ(S_OK, graph.Graph()->ConnectDirect(out, in, nullptr));
        ASSERT_EQ(S_OK, graph.Graph()->Connect(decoded, sink->Pin()));
        out->Release();
        in->Release();
        decoded->Release();
        const CMediaType mt = sink->ConnectedType();
        EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_RGB32 || mt.subtype == MEDIASUBTYPE_RGB24);

        ASSERT_EQ(S_OK, graph.Run());
        ASSERT_TRUE(sink->WaitForCount(2, 30000));
        const PixelFrame frame = sink->Frames().back();
        // The camera's colour went through its own conversion to YUY2 first.
        for (const POINT p : {POINT{0, 0}, POINT{160, 120}, POINT{319, 239}})
            EXPECT_TRUE(Within(frame.Pixel(p.x, p.y), Colour, 4))
                << p.x << "," << p.y << ": " << std::hex << frame.Pixel(p.x, p.y);
        ASSERT_EQ(S_OK, graph.Stop());
    }
    EXPECT_EQ(0u, sink->NonDelegatingRelease());
    EXPECT_EQ(0u, decompressor->Release());
    EXPECT_EQ(0u, head->Release());
    CoUninitialize();
}
