// The Direct3D drawing steps on a real device in a real window.
#include "pipeline/d3d/D3DDrawing.h"
#include "pipeline/FrameGeometry.h"
#include "D3DTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr DWORD kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

class D3DDrawingTest : public testing::Test {
protected:
    static constexpr int kW = 37, kH = 23;  // odd on purpose: the last line has no partner

    void SetUp() override
    {
        m_window = &SharedTestWindow(1200, 600, kW, kH);
        ASSERT_NE(m_window->hwnd(), nullptr);
        m_device = CreateTestDevice(m_window->hwnd(), &m_d3d);
        ASSERT_NE(m_device, nullptr);
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    }
    void TearDown() override
    {
        if (m_device)
            m_device->Release();
        if (m_d3d)
            m_d3d->Release();
    }
    // Draws a whole-target quad of the texture inside one scene.
    void DrawFull(IDirect3DTexture9 *texture, SIZE texSize, RECT source)
    {
        ASSERT_TRUE(SUCCEEDED(m_device->BeginScene()));
        EXPECT_EQ(DrawTexturedQuad(m_device, texture, texSize, source, RECT{0, 0, kW, kH}), S_OK);
        m_device->EndScene();
    }

    TestWindow *m_window = nullptr;
    IDirect3D9 *m_d3d = nullptr;
    IDirect3DDevice9 *m_device = nullptr;
};

DWORD White(int, int) { return 0xFFFFFFFF; }

struct StencilCase {
    const char *name;
    bool columns;
    int first;
};

class D3DLineStencil : public D3DDrawingTest, public testing::WithParamInterface<StencilCase> {};

// The mask marks exactly the rows (columns) of one parity, the first and last included.
TEST_P(D3DLineStencil, MarksEveryOtherLineOfOneParity)
{
    const StencilCase &c = GetParam();
    IDirect3DSurface9 *stencil = nullptr;
    ASSERT_EQ(CreateStencilSurface(m_device, SIZE{kW, kH}, &stencil), S_OK);
    m_device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
    m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    m_device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    m_device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    m_device->SetRenderState(D3DRS_STENCILREF, 1);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    ASSERT_EQ(DrawLineStencil(m_device, stencil, c.columns, c.first, SIZE{kW, kH}), S_OK);

    m_device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    m_device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, kD3DAllColorsMask);
    m_device->SetDepthStencilSurface(stencil);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    IDirect3DTexture9 *white = CreateFilledTexture(m_device, 4, 4, White);
    ASSERT_NE(white, nullptr);
    DrawFull(white, SIZE{4, 4}, RECT{0, 0, 4, 4});
    m_device->SetDepthStencilSurface(nullptr);
    white->Release();
    stencil->Release();

    Pixels p = ReadRenderTarget(m_device);
    ASSERT_EQ(p.width, kW);
    std::string wrong;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            int line = c.columns ? x : y;
            DWORD want = (line & 1) == c.first ? kWhite : kBlack;
            if (p.at(x, y) != want && wrong.size() < 200)
                wrong += "(" + std::to_string(x) + "," + std::to_string(y) + ") ";
        }
    EXPECT_EQ(wrong, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, D3DLineStencil,
                         testing::Values(StencilCase{"EvenRows", false, 0}, StencilCase{"OddRows", false, 1},
                                         StencilCase{"EvenColumns", true, 0},
                                         StencilCase{"OddColumns", true, 1}),
                         [](const testing::TestParamInfo<StencilCase> &i) {
                             return std::string(i.param.name);
                         });

// Each eye's mask lets only its channels of a white quad through.
TEST_F(D3DDrawingTest, AnaglyphMasksWriteOnlyTheEyesChannels)
{
    struct Case {
        int scheme;
        DWORD left, right;  // colour a white eye leaves on black
    };
    const Case cases[] = {
        {0, kWhite, kWhite},       {1, kGreen | kBlue, kRed}, {2, kBlue, kRed},          {3, kGreen, kRed},
        {4, kRed | kBlue, kGreen}, {5, kBlue, kGreen},        {6, kRed | kGreen, kBlue}, {7, kWhite, kWhite},
    };
    IDirect3DTexture9 *white = CreateFilledTexture(m_device, 4, 4, White);
    ASSERT_NE(white, nullptr);
    for (const Case &c : cases)
        for (int eye = 0; eye < 2; ++eye) {
            m_device->SetRenderState(D3DRS_COLORWRITEENABLE, kD3DAllColorsMask);
            m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            m_device->SetRenderState(D3DRS_COLORWRITEENABLE, eye ? GetRightColorWriteMask(c.scheme)
                                                                 : GetLeftColorWriteMask(c.scheme));
            DrawFull(white, SIZE{4, 4}, RECT{0, 0, 4, 4});
            Pixels p = ReadRenderTarget(m_device);
            EXPECT_EQ(p.at(kW / 2, kH / 2), eye ? c.right : c.left)
                << "scheme " << c.scheme << " eye " << eye;
        }
    white->Release();
}

// The memory layout of a frame of the given depth, as the renderer reads it
// from the frame's bitmap header.
FrameGeometry GeometryOf(int width, int height, WORD bits)
{
    BITMAPINFOHEADER bih = {};
    bih.biSize = sizeof bih;
    bih.biWidth = width;
    bih.biHeight = height;
    bih.biPlanes = 1;
    bih.biBitCount = bits;
    bih.biCompression = BI_RGB;
    FrameGeometry g;
    EXPECT_EQ(GetFrameGeometry(&bih, &g), S_OK);
    return g;
}

// A frame whose rows repeat four colours, in 24 or 32 bits, each row padded
// to a DWORD boundary (kW x 3 bytes is not a multiple of four).
std::vector<BYTE> StripedFrame(const FrameGeometry &g, const DWORD *rowColours)
{
    std::vector<BYTE> frame(g.imageSize, 0xCC);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            BYTE *px = &frame[static_cast<size_t>(y) * g.stride + x * g.bytesPerPixel];
            const DWORD c = rowColours[y & 3];
            px[0] = static_cast<BYTE>(c);
            px[1] = static_cast<BYTE>(c >> 8);
            px[2] = static_cast<BYTE>(c >> 16);
            if (g.bytesPerPixel == 4)
                px[3] = 0xFF;
        }
    return frame;
}

// The texture holds the picture top row first: a bottom-up frame's last row,
// a top-down frame's first; 24-bit rows are widened to the 32-bit texels.
TEST_F(D3DDrawingTest, UploadPutsThePictureTopRowFirst)
{
    IDirect3DTexture9 *texture = CreateFilledTexture(m_device, kW, kH, White);
    ASSERT_NE(texture, nullptr);
    const DWORD rowColours[] = {kRed, kGreen, kBlue, kWhite};
    for (WORD bits : {32, 24})
        for (bool bottomUp : {true, false}) {
            const FrameGeometry g = GeometryOf(kW, bottomUp ? kH : -kH, bits);
            const std::vector<BYTE> frame = StripedFrame(g, rowColours);
            ASSERT_TRUE(UploadFrameRows(texture, SIZE{kW, kH}, frame.data(), g));
            DrawFull(texture, SIZE{kW, kH}, RECT{0, 0, kW, kH});
            Pixels p = ReadRenderTarget(m_device);
            for (int y = 0; y < kH; ++y)
                for (int x : {0, kW / 2, kW - 1})
                    EXPECT_EQ(p.at(x, y), rowColours[(bottomUp ? kH - 1 - y : y) & 3])
                        << bits << " bits, row " << y << ", column " << x
                        << (bottomUp ? " bottom-up" : " top-down");
        }

    // Frames that do not fit copy nothing and leave the old picture.
    const FrameGeometry g32 = GeometryOf(kW, kH, 32);
    std::vector<BYTE> other(g32.imageSize, 0);
    const BYTE *bytes = other.data();
    EXPECT_FALSE(UploadFrameRows(texture, SIZE{kW, kH}, bytes, GeometryOf(kW, kH, 16)));  // 16-bit frame
    EXPECT_FALSE(
        UploadFrameRows(texture, SIZE{kW, kH}, bytes, GeometryOf(kW - 1, kH, 24)));  // narrower 24-bit
    EXPECT_FALSE(UploadFrameRows(texture, SIZE{kW, kH}, bytes, GeometryOf(kW, kH + 1, 24)));  // taller 24-bit
    EXPECT_FALSE(UploadFrameRows(texture, SIZE{kW - 1, kH}, bytes, g32));  // texture made for another size
    EXPECT_FALSE(UploadFrameRows(texture, SIZE{kW, kH}, nullptr, g32));
    EXPECT_FALSE(UploadFrameRows(nullptr, SIZE{kW, kH}, bytes, g32));
    DrawFull(texture, SIZE{kW, kH}, RECT{0, 0, kW, kH});
    EXPECT_EQ(ReadRenderTarget(m_device).at(0, 0), rowColours[0]);
    texture->Release();
}

// Every run length the four-pixel step leaves over, with distinct pixels so a
// byte taken from the wrong neighbour shows.
TEST(D3DWidenRow, EachPixelKeepsItsOwnBytesAndGetsOpaqueAlpha)
{
    for (LONG pixels = 0; pixels <= 9; ++pixels) {
        std::vector<BYTE> source(pixels * 3 + 1, 0xEE);  // a guard byte after the row
        for (LONG i = 0; i < pixels * 3; ++i)
            source[i] = static_cast<BYTE>(i * 7 + 1);
        std::vector<DWORD> dest(pixels + 1, 0x12345678);
        WidenRow24To32(dest.data(), source.data(), pixels);
        for (LONG x = 0; x < pixels; ++x) {
            const DWORD want = 0xFF000000 | source[x * 3] | (DWORD(source[x * 3 + 1]) << 8) |
                               (DWORD(source[x * 3 + 2]) << 16);
            EXPECT_EQ(dest[x], want) << pixels << " pixels, pixel " << x;
        }
        EXPECT_EQ(dest[pixels], 0x12345678u) << pixels << " pixels: written past the row";
    }
}

DWORD Quadrants(int x, int y)
{
    return x < 4 ? (y < 4 ? 0xFFFF0000 : 0xFF00FF00) : (y < 4 ? 0xFF0000FF : 0xFFFFFFFF);
}

// The source rectangle picks texels in texture rows and columns, scaled to the destination.
TEST_F(D3DDrawingTest, QuadShowsTheSourcePartOfTheTexture)
{
    struct Case {
        RECT source;
        DWORD colour;
    };
    const Case cases[] = {
        {{0, 0, 4, 4}, kRed}, {{0, 4, 4, 8}, kGreen}, {{4, 0, 8, 4}, kBlue}, {{4, 4, 8, 8}, kWhite}};
    IDirect3DTexture9 *texture = CreateFilledTexture(m_device, 8, 8, Quadrants);
    ASSERT_NE(texture, nullptr);
    // Point sampling, so the magnified edge texels do not blend with their neighbours.
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    for (const Case &c : cases) {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        DrawFull(texture, SIZE{8, 8}, c.source);
        Pixels p = ReadRenderTarget(m_device);
        for (POINT pt : {POINT{1, 1}, POINT{kW - 2, 1}, POINT{1, kH - 2}, POINT{kW - 2, kH - 2}})
            EXPECT_EQ(p.at(pt.x, pt.y), c.colour) << c.source.left << "," << c.source.top;
    }
    texture->Release();
}

TEST(D3DScissorClamp, ReportsWhetherAnEdgeHadToMove)
{
    struct Case {
        RECT in, out;
        bool inside;
    };
    const Case cases[] = {
        {{0, 0, 640, 480}, {0, 0, 640, 480}, true},   {{10, 20, 30, 40}, {10, 20, 30, 40}, true},
        {{-1, 0, 100, 100}, {0, 0, 100, 100}, false}, {{0, -5, 100, 100}, {0, 0, 100, 100}, false},
        {{0, 0, 641, 100}, {0, 0, 640, 100}, false},  {{0, 0, 100, 481}, {0, 0, 100, 480}, false},
    };
    for (const Case &c : cases) {
        RECT rc = c.in;
        EXPECT_EQ(ClampToBackBuffer(&rc, SIZE{640, 480}), c.inside);
        EXPECT_TRUE(EqualRect(&rc, &c.out))
            << rc.left << "," << rc.top << "," << rc.right << "," << rc.bottom;
    }
}

}  // namespace
