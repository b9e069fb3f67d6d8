// The off-screen side of the OpenGL family: the extension check, the pixel
// buffer's mode strings and creation, the hidden rendering window, and
// rendering a stereo pair into a video frame.
#include "pipeline/LayoutRenderers.h"
#include "pipeline/opengl/GLExtensions.h"
#include "pipeline/opengl/GLRenderingWindow.h"
#include "pipeline/opengl/OpenGLAnaglyphRenderers.h"
#include "pipeline/opengl/OpenGLLayoutRenderers.h"
#include "pipeline/opengl/OrvPBuffer.h"
#include "GLTestSupport.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace {

constexpr int X = 1000, Y = 600;

struct ExtensionCase {
    const char *list;
    bool want;
};

TEST(OpenGLExtensionList, NamesWholeWordsAndVersionTokens)
{
    const char *version = "4.5 (Compatibility Profile) Mesa 22.3.6";
    const char *gl = "GL_ARB_multitexture GL_ARB_fragment_program GL_EXT_bgra";
    const char *wgl = "WGL_ARB_pbuffer WGL_ARB_pixel_format WGL_EXT_swap_control ";
    const ExtensionCase cases[] = {
        {"", true},
        {"GL_ARB_multitexture WGL_ARB_pbuffer WGL_ARB_pixel_format ", true},
        {"  GL_ARB_multitexture   GL_VERSION_1_2 ", true},
        {"GL_VERSION_4_5", true},
        {"GL_VERSION_4_6", false},
        {"GL_VERSION_5_0", false},
        {"GL_VERSION_1_", false},
        {"GL_ARB_multi", false},  // a prefix of a name is no name
        {"GL_EXT_bgr", false},
        {"WGL_ARB_pbuffer GL_ARB_render_texture", false},
        {"WGL_ARB_render_texture", false},
        {"GL_ARB_pbuffer", false},  // WGL names are looked up among WGL's
        {"WGL_ARB_multitexture", false},
    };
    for (const ExtensionCase &c : cases)
        EXPECT_EQ(c.want, ExtensionListSupported(c.list, version, gl, wgl)) << '"' << c.list << '"';
    EXPECT_FALSE(ExtensionListSupported("GL_ARB_multitexture", nullptr, nullptr, nullptr));
    EXPECT_FALSE(ExtensionListSupported("GL_VERSION_1_2", "garbage", gl, wgl));
}

TEST(OpenGLExtensionList, BindsEntryPointsOnACurrentContextOnly)
{
    wglMakeCurrent(nullptr, nullptr);
    EXPECT_FALSE(GLExtensionsSupported("GL_VERSION_1_1"));
    GLTestWindow &window = SharedGLWindow(X, Y, 32, 24);
    HGLRC rc = wglCreateContext(window.dc());
    ASSERT_TRUE(wglMakeCurrent(window.dc(), rc));
    EXPECT_TRUE(GLExtensionsSupported("WGL_ARB_pbuffer WGL_ARB_pixel_format GL_VERSION_1_2"));
    EXPECT_NE(nullptr, glext::wglCreatePbufferARB);
    EXPECT_NE(nullptr, glext::wglChoosePixelFormatARB);
    EXPECT_FALSE(GLExtensionsSupported("GL_VERSION_99_0"));
    EXPECT_FALSE(GLExtensionsSupported("GL_NO_SUCH_extension"));
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(rc);
}

TEST(OpenGLExtensionList, ReportsMissingExtensionsWithTheOneStandardErrorLine)
{
    fflush(stderr);
    const int saved = _dup(2);
    const int file = _open("stderr.txt", _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    ASSERT_GE(file, 0);
    _dup2(file, 2);
    ReportMissingGLExtensions();
    fflush(stderr);
    _dup2(saved, 2);
    _close(file);
    _close(saved);
    std::ifstream in("stderr.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("Error - required extensions were not supported", text);
}

// Mode strings to attribute lists. Lists are written without their final 0.
constexpr int PF_BASE[] = {WGL_DRAW_TO_PBUFFER_ARB, 1, WGL_SUPPORT_OPENGL_ARB, 1};
struct ModeCase {
    const char *mode;
    std::vector<int> pixelFormat;  // after the two leading pairs
    std::vector<int> pbuffer;      // after WGL_PBUFFER_LARGEST_ARB 1
    int components;
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << '"' << c.mode << '"'; }

constexpr int RGBA = WGL_TYPE_RGBA_ARB;
const std::vector<int> kRgbBits = {WGL_RED_BITS_ARB, 8, WGL_GREEN_BITS_ARB, 8, WGL_BLUE_BITS_ARB, 8};
std::vector<int> Join(std::vector<int> a, const std::vector<int> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
std::vector<int> FloatBits(int bits)
{
    return {WGL_RED_BITS_ARB,  bits, WGL_GREEN_BITS_ARB, bits,
            WGL_BLUE_BITS_ARB, bits, WGL_ALPHA_BITS_ARB, bits};
}

class PBufferMode : public testing::TestWithParam<ModeCase> {};

TEST_P(PBufferMode, GivesTheAttributeLists)
{
    const ModeCase &c = GetParam();
    PBufferModeAttributes a = ParsePBufferMode(c.mode);
    std::vector<int> pf(std::begin(PF_BASE), std::end(PF_BASE));
    pf = Join(Join(pf, c.pixelFormat), {0});
    std::vector<int> pb = Join(Join({WGL_PBUFFER_LARGEST_ARB, 1}, c.pbuffer), {0});
    EXPECT_EQ(pf, a.pixelFormat);
    EXPECT_EQ(pb, a.pbuffer);
    EXPECT_EQ(c.components, a.componentCount);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PBufferMode,
    testing::Values(
        ModeCase{"", {}, {}, 0}, ModeCase{"rgb", Join({WGL_PIXEL_TYPE_ARB, RGBA}, kRgbBits), {}, 3},
        ModeCase{"rgba", Join(Join({WGL_PIXEL_TYPE_ARB, RGBA}, kRgbBits), {WGL_ALPHA_BITS_ARB, 8}), {}, 4},
        ModeCase{
            "rgb alpha", Join(Join({WGL_PIXEL_TYPE_ARB, RGBA}, kRgbBits), {WGL_ALPHA_BITS_ARB, 8}), {}, 4},
        ModeCase{
            "rgba rgb", Join(Join({WGL_PIXEL_TYPE_ARB, RGBA}, kRgbBits), {WGL_ALPHA_BITS_ARB, 8}), {}, 4},
        ModeCase{"rgb bogus r", Join({WGL_PIXEL_TYPE_ARB, RGBA}, kRgbBits), {}, 3},
        ModeCase{"rg alpha", Join({WGL_PIXEL_TYPE_ARB, RGBA}, kRgbBits), {}, 3},
        ModeCase{"stencil=1", {WGL_PIXEL_TYPE_ARB, RGBA, WGL_STENCIL_BITS_ARB, 8}, {}, 0},
        ModeCase{"depth=24 double depth",
                 {WGL_PIXEL_TYPE_ARB, RGBA, WGL_DEPTH_BITS_ARB, 24, WGL_DOUBLE_BUFFER_ARB, 1,
                  WGL_DEPTH_BITS_ARB, 1},
                 {},
                 0},
        ModeCase{
            "samples=4 aux=2",
            {WGL_PIXEL_TYPE_ARB, RGBA, WGL_SAMPLE_BUFFERS_ARB, 1, WGL_SAMPLES_ARB, 4, WGL_AUX_BUFFERS_ARB, 2},
            {},
            0},
        ModeCase{"rgb texture",
                 Join({WGL_PIXEL_TYPE_ARB, RGBA, WGL_BIND_TO_TEXTURE_RGB_ARB, 1}, kRgbBits),
                 {WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_2D_ARB, WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGB_ARB},
                 3},
        ModeCase{"mipmap rgba textureRECT",
                 Join(Join({WGL_PIXEL_TYPE_ARB, RGBA, WGL_BIND_TO_TEXTURE_RGBA_ARB, 1}, kRgbBits),
                      {WGL_ALPHA_BITS_ARB, 8}),
                 {WGL_MIPMAP_TEXTURE_ARB, 1, WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_RECTANGLE_NV,
                  WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGBA_ARB},
                 4},
        ModeCase{
            "rgb textureCUBE=depth",
            Join({WGL_PIXEL_TYPE_ARB, RGBA, WGL_BIND_TO_TEXTURE_RGB_ARB, 1, WGL_BIND_TO_TEXTURE_DEPTH_NV, 1},
                 kRgbBits),
            {WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_CUBE_MAP_ARB, WGL_TEXTURE_FORMAT_ARB, WGL_TEXTURE_RGB_ARB,
             WGL_DEPTH_TEXTURE_FORMAT_NV, WGL_TEXTURE_DEPTH_COMPONENT_NV},
            3},
        ModeCase{"float=16 texture",
                 Join(Join(Join({WGL_PIXEL_TYPE_ARB, RGBA, WGL_FLOAT_COMPONENTS_NV, 1}, FloatBits(16)),
                           {WGL_BIND_TO_TEXTURE_RECTANGLE_FLOAT_RGBA_NV, 1}),
                      FloatBits(16)),
                 {WGL_TEXTURE_TARGET_ARB, WGL_TEXTURE_RECTANGLE_NV, WGL_TEXTURE_FORMAT_ARB,
                  WGL_TEXTURE_FLOAT_RGBA_NV},
                 4},
        ModeCase{
            "ati_float=32 rgba", Join({WGL_PIXEL_TYPE_ARB, WGL_TYPE_RGBA_FLOAT_ATI}, FloatBits(32)), {}, 4}));

struct ValueCase {
    const char *token;
    const char *text;
    int number;
};

TEST(PBufferToken, ValueAfterTheFirstEqualsSign)
{
    const ValueCase cases[] = {
        {"depth=24", "24", 24}, {"depth", "", 1}, {"depth=", "", 1}, {"a=b=c", "b=c", 0}, {"=7", "7", 7},
    };
    for (const ValueCase &c : cases) {
        EXPECT_EQ(c.text, OrvPBuffer::GetValueString(c.token)) << c.token;
        EXPECT_EQ(c.number, OrvPBuffer::GetValueInt(c.token)) << c.token;
    }
}

// A context on the shared window, current while the object lives.
class CurrentContext {
public:
    CurrentContext()
    {
        GLTestWindow &window = SharedGLWindow(X, Y, 32, 24);
        m_dc = window.dc();
        m_rc = wglCreateContext(m_dc);
        wglMakeCurrent(m_dc, m_rc);
    }
    ~CurrentContext()
    {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(m_rc);
    }
    HDC dc() const { return m_dc; }
    HGLRC rc() const { return m_rc; }

private:
    HDC m_dc = nullptr;
    HGLRC m_rc = nullptr;
};

TEST(OrvPBufferCreate, AnRgbBufferIsDrawnAndReadBack)
{
    CurrentContext current;
    ASSERT_TRUE(GLExtensionsSupported("WGL_ARB_pbuffer WGL_ARB_pixel_format"));
    OrvPBuffer pbuffer(nullptr, nullptr, "rgb", true);  // the current DC and context
    ASSERT_TRUE(pbuffer.Create(40, 30, false, false));
    EXPECT_EQ(40, pbuffer.GetWidth());
    EXPECT_EQ(30, pbuffer.GetHeight());
    EXPECT_FALSE(pbuffer.IsTexture());
    ASSERT_NE(nullptr, pbuffer.GetDC());
    ASSERT_NE(nullptr, pbuffer.GetContext());
    ASSERT_TRUE(wglMakeCurrent(pbuffer.GetDC(), pbuffer.GetContext()));
    glViewport(0, 0, 40, 30);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1.0f, 0.0f, 0.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 40, 0, 30, -1, 1);
    glRecti(0, 0, 20, 30);
    glFinish();
    BYTE left[3] = {}, right[3] = {};
    glReadPixels(5, 5, 1, 1, GL_BGR, GL_UNSIGNED_BYTE, left);
    glReadPixels(35, 25, 1, 1, GL_BGR, GL_UNSIGNED_BYTE, right);
    EXPECT_EQ(0xFF, left[2]);
    EXPECT_EQ(0x00, left[1]);
    EXPECT_EQ(0xFF, right[1]);
    EXPECT_EQ(0x00, right[2]);
    wglMakeCurrent(current.dc(), current.rc());
}

TEST(OrvPBufferCreate, SharingTheWindowsContextNeedsAPbufferFormatAndFailsCleanly)
{
    CurrentContext current;
    ASSERT_TRUE(GLExtensionsSupported("WGL_ARB_pbuffer WGL_ARB_pixel_format"));
    // The window's own pixel format is taken as it is; whatever the driver
    // says, nothing leaks and a second Destroy is harmless.
    OrvPBuffer shared(current.dc(), current.rc(), "rgb", false);
    if (shared.Create(16, 16, true, false)) {
        EXPECT_EQ(current.rc(), shared.GetContext());
    }
    shared.Destroy();
    shared.Destroy();
    // Sharing objects with the window's context.
    OrvPBuffer objects(current.dc(), current.rc(), "rgb", true);
    EXPECT_TRUE(objects.Create(16, 16, false, true));
    EXPECT_NE(current.rc(), objects.GetContext());
}

TEST(GLRenderingWindow, OffscreenSizeReplacesOrFreesThePixelBuffer)
{
    CGLRenderingWindow window;
    ASSERT_EQ(S_OK, window.PrepareWindow());
    ASSERT_NE(nullptr, window.GetWindowDC());
    ASSERT_NE(nullptr, window.GetWindowContext());
    char name[32] = {};
    GetClassNameA(window.GetWindowHWND(), name, sizeof name);
    EXPECT_STREQ("GLRenderer", name);
    EXPECT_FALSE(IsWindowVisible(window.GetWindowHWND()));

    window.SetOffscreenSize(24, 64, 48);
    OrvPBuffer *first = window.GetPBuffer();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ("rgb", first->GetMode());
    EXPECT_NE(nullptr, window.GetPBufferDC());
    EXPECT_NE(nullptr, window.GetPBufferContext());
    window.SetOffscreenSize(24, 64, 48);
    EXPECT_EQ(first, window.GetPBuffer());
    window.SetOffscreenSize(24, 32, 16);
    ASSERT_NE(nullptr, window.GetPBuffer());
    EXPECT_EQ(32, window.GetPBuffer()->GetWidth());
    // Any depth but 24 asks for alpha too. (Only created here: drawing into
    // an alpha pbuffer's front buffer ends the process under Wine.)
    window.SetOffscreenSize(32, 32, 16);
    ASSERT_NE(nullptr, window.GetPBuffer());
    EXPECT_EQ("rgba", window.GetPBuffer()->GetMode());
    EXPECT_EQ(4, window.GetPBuffer()->GetComponentCount());
    EXPECT_NE(nullptr, window.GetPBufferContext());

    window.SetOffscreenSize(0, 0, 0);
    EXPECT_EQ(nullptr, window.GetPBuffer());
    EXPECT_EQ(nullptr, window.GetPBufferDC());
    EXPECT_EQ(nullptr, window.GetPBufferContext());
    EXPECT_EQ(S_OK, window.DoneWithWindow());
}

// A frame of the size filled with one byte, rendered into by the renderer.
struct OutputFrame {
    TestFrame frame;
    OutputFrame(LONG w, LONG h, WORD bits) : frame(SolidFrame(w, h, bits, 0x00FF00FF)) {}
    DWORD At(LONG x, LONG bufferRow) const
    {
        const int bpp = HeaderOf(frame.mt)->biBitCount / 8;
        const BYTE *p = frame.sample->data() + bufferRow * frame.stride + x * bpp;
        return (DWORD(p[2]) << 16) | (DWORD(p[1]) << 8) | p[0];
    }
};

struct OffscreenCase {
    const char *name;
    WORD bits;
    bool topDown;
};

void PrintTo(const OffscreenCase &c, std::ostream *os) { *os << c.name; }

class OpenGLOffscreen : public testing::TestWithParam<OffscreenCase> {};

TEST_P(OpenGLOffscreen, RendersASideBySidePairIntoTheFrame)
{
    const OffscreenCase &c = GetParam();
    TestFrame left = MakeFrame(32, 24, 32, [](LONG row) { return row >= 12 ? 0xFF0000u : 0x00FF00u; });
    TestFrame right = SolidFrame(32, 24, 32, 0x0000FF);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);
    CHLRStereoSampleOpenGLRenderer r(1);
    r.SetStereoContainer(&pair);
    OutputFrame out(64, c.topDown ? -24 : 24, c.bits);
    for (int i = 0; i < 2; ++i) {
        r.RenderIntoSample(out.frame.sample.get(), &out.frame.mt, false);
        // Left half: the left eye, red over green as the viewer sees it.
        const LONG top = c.topDown ? 2 : 21, bottom = c.topDown ? 21 : 2;
        EXPECT_EQ(0xFF0000u, out.At(16, top)) << "pass " << i;
        EXPECT_EQ(0x00FF00u, out.At(16, bottom)) << "pass " << i;
        EXPECT_EQ(0x0000FFu, out.At(48, 12)) << "pass " << i;
    }
    ASSERT_NE(nullptr, r.GetRenderingWindow());
    EXPECT_EQ("rgb", r.GetRenderingWindow()->GetPBuffer()->GetMode());
    EXPECT_FALSE(out.frame.sample->usedAfterFree());
}

INSTANTIATE_TEST_SUITE_P(Frames, OpenGLOffscreen,
                         testing::Values(OffscreenCase{"BottomUp32", 32, false},
                                         OffscreenCase{"BottomUp24", 24, false},
                                         OffscreenCase{"TopDown32", 32, true}),
                         [](const testing::TestParamInfo<OffscreenCase> &i) {
                             return std::string(i.param.name);
                         });

TEST(OpenGLOffscreen, TheGdiFamilyHandsFramesToTheOffscreenRenderer)
{
    TestFrame left = SolidFrame(32, 24, 32, 0xFF0000), right = SolidFrame(32, 24, 32, 0x0000FF);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);
    InstallOpenGLGpuRenderer();
    CHLRStereoSampleRenderer gdi;
    gdi.SetStereoContainer(&pair);
    gdi.SetTargetRect(RECT{0, 0, 32, 24});
    gdi.SetDrawLibrary(DrawLibrary_OpenGL);
    OutputFrame out(32, 24, 32);
    gdi.RenderIntoSample(out.frame.sample.get(), &out.frame.mt, false);
    // Both eyes cover the whole frame there and the right one is drawn last.
    EXPECT_EQ(0x0000FFu, out.At(1, 1));
    EXPECT_EQ(0x0000FFu, out.At(30, 22));
}

TEST(OpenGLOffscreen, AWindowModeRendererLeavesTheFrameAlone)
{
    TestFrame left = SolidFrame(32, 24, 32, 0xFF0000), right = SolidFrame(32, 24, 32, 0x0000FF);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);
    CHLRStereoSampleOpenGLRenderer r;
    r.SetStereoContainer(&pair);
    OutputFrame out(64, 24, 32);
    r.RenderIntoSample(out.frame.sample.get(), &out.frame.mt, false);
    EXPECT_EQ(0xFF00FFu, out.At(10, 10));
    // A frame whose buffer is shorter than its header says is not written.
    COpenGLGPURenderer gpu;
    gpu.SetStereoContainer(&pair);
    TestFrame small = SolidFrame(64, 24, 32, 0x00FF00FF);
    small.sample.reset(new FakeMediaSample(64 * 4));
    gpu.RenderIntoSample(small.sample.get(), &small.mt, false);
    EXPECT_EQ(std::vector<BYTE>(64 * 4, 0),
              std::vector<BYTE>(small.sample->data(), small.sample->data() + 64 * 4));
    ASSERT_NE(nullptr, gpu.GetRenderingWindow());
    EXPECT_EQ(nullptr, gpu.GetRenderingWindow()->GetPBuffer());
}

}  // namespace
