// The renderer factory over every output mode, drawing library, force-GDI flag
// and device availability: the class it makes, the fallbacks, and that what it
// makes draws the way its family draws for that library.
#include "pipeline/factory/StereoSampleRendererFactory.h"
#include "pipeline/BaseAnaglypRenderer.h"
#include "pipeline/InterlacedRenderers.h"
#include "pipeline/LayoutRenderers.h"
#include "pipeline/StereoFormats.h"
#include "../renderers/RendererTestSupport.h"

#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <memory>
#include <typeindex>
#include <typeinfo>

#include "pipeline/d3d/D3DLayoutRenderers.h"
#include "pipeline/d3d/D3DPageFlippingRenderers.h"
#include "pipeline/opengl/OpenGLAnaglyphRenderers.h"
#include "pipeline/opengl/OpenGLInterlacedRenderers.h"
#include "pipeline/opengl/OpenGLLayoutRenderers.h"

namespace {

// Owns what the factory returns, so each case frees its renderer; a null result stays a null
// pointer, which Name reports as "(null)".
typedef std::unique_ptr<CBaseStereoSampleRenderer> Renderer;

// One row per plain output mode: the exact class expected from each drawing family, plus the
// colour scheme checked only on the GDI class.
struct ModeCase {
    const char *name;
    const GUID *mode;
    // The classes are compared by the name of the dynamic type, so each entry must be the exact
    // class made, not a base of it.
    const std::type_info *gdi;  // GDI family
    const std::type_info *d3d;  // Direct3D family
    int scheme;                 // anaglyph colour scheme, 0 for the others
    const std::type_info *gl;   // OpenGL family
};

// D3D(T) gives &typeid(T); GL(T) starts with a comma, so "0 GL(X)" in a row becomes "0,
// &typeid(X)" and fills scheme and then gl.
#define D3D(T) &typeid(T)
#define GL(T) , &typeid(T)

// The six anaglyph rows expect CBaseAnaglypRenderer for GDI and CBaseDirect3DStereoSampleRenderer
// for Direct3D, but their own class for OpenGL; FullScreenSideBySide2 expects the same three
// classes as FullScreenSideBySide.
const ModeCase kModes[] = {
    {"HLR", &GUID_StereoOutput_HLR, &typeid(CHLRStereoSampleRenderer), D3D(CHLRD3DStereoSampleRenderer),
     0 GL(CHLRStereoSampleOpenGLRenderer)},
    {"HRL", &GUID_StereoOutput_HRL, &typeid(CHRLStereoSampleRenderer), D3D(CHRLD3DStereoSampleRenderer),
     0 GL(CHRLStereoSampleOpenGLRenderer)},
    {"HHalfLR", &GUID_StereoOutput_HHalfLR, &typeid(CHHalfLRStereoSampleRenderer),
     D3D(CHHalfLRD3DStereoSampleRenderer), 0 GL(CHHalfLRStereoSampleOpenGLRenderer)},
    {"HHalfRL", &GUID_StereoOutput_HHalfRL, &typeid(CHHalfRLStereoSampleRenderer),
     D3D(CHHalfRLD3DStereoSampleRenderer), 0 GL(CHHalfRLStereoSampleOpenGLRenderer)},
    {"MonoRight", &GUID_StereoOutput_MonoRight, &typeid(CMonoRightStereoSampleRenderer),
     D3D(CMonoRightD3DStereoSampleRenderer), 0 GL(CMonoRightStereoSampleOpenGLRenderer)},
    {"MonoRightHalfWidth", &GUID_StereoOutput_MonoRightHalfWidth,
     &typeid(CMonoRightHalfWidthStereoSampleRenderer), D3D(CMonoRightHalfWidthD3DStereoSampleRenderer),
     0 GL(CMonoRightHalfWidthStereoSampleOpenGLRenderer)},
    {"MonoLeft", &GUID_StereoOutput_MonoLeft, &typeid(CMonoLeftStereoSampleRenderer),
     D3D(CMonoLeftD3DStereoSampleRenderer), 0 GL(CMonoLeftStereoSampleOpenGLRenderer)},
    {"MonoLeftHalfWidth", &GUID_StereoOutput_MonoLeftHalfWidth,
     &typeid(CMonoLeftHalfWidthStereoSampleRenderer), D3D(CMonoLeftHalfWidthD3DStereoSampleRenderer),
     0 GL(CMonoLeftHalfWidthStereoSampleOpenGLRenderer)},
    {"ColumnInterlaced", &GUID_StereoOutput_ColumnInterlaced, &typeid(CColumnInterlacedStereoSampleRenderer),
     D3D(CColumnInterlacedD3DStereoSampleRenderer), 0 GL(CColumnInterlacedStereoSampleOpenGLRenderer)},
    {"RowInterlaced", &GUID_StereoOutput_RowInterlaced, &typeid(CRowInterlacedStereoSampleRenderer),
     D3D(CRowInterlacedD3DStereoSampleRenderer), 0 GL(CRowInterlacedStereoSampleOpenGLRenderer)},
    {"VHalfLR", &GUID_StereoOutput_VHalfLR, &typeid(CVHalfLRStereoSampleRenderer),
     D3D(CVHalfLRD3DStereoSampleRenderer), 0 GL(CVHalfLRStereoSampleOpenGLRenderer)},
    {"VHalfRL", &GUID_StereoOutput_VHalfRL, &typeid(CVHalfRLStereoSampleRenderer),
     D3D(CVHalfRLD3DStereoSampleRenderer), 0 GL(CVHalfRLStereoSampleOpenGLRenderer)},
    {"VLR", &GUID_StereoOutput_VLR, &typeid(CVLRStereoSampleRenderer), D3D(CVLRD3DStereoSampleRenderer),
     0 GL(CVLRStereoSampleOpenGLRenderer)},
    {"VRL", &GUID_StereoOutput_VRL, &typeid(CVRLStereoSampleRenderer), D3D(CVRLD3DStereoSampleRenderer),
     0 GL(CVRLStereoSampleOpenGLRenderer)},
    {"FullScreenTopBottom", &GUID_StereoOutput_FullScreenTopBottom,
     &typeid(CFullScreenTopBottomStereoSampleRenderer), D3D(CFullScreenTopBottomD3DStereoSampleRenderer),
     0 GL(CFullScreenTopBottomStereoSampleOpenGLRenderer)},
    {"FullScreenSideBySide", &GUID_StereoOutput_FullScreenSideBySide,
     &typeid(CFullScreenSideBySideStereoSampleRenderer), D3D(CFullScreenSideBySideD3DStereoSampleRenderer),
     0 GL(CFullScreenSideBySideStereoSampleOpenGLRenderer)},
    {"FullScreenSideBySide2", &GUID_StereoOutput_FullScreenSideBySide2,
     &typeid(CFullScreenSideBySideStereoSampleRenderer), D3D(CFullScreenSideBySideD3DStereoSampleRenderer),
     0 GL(CFullScreenSideBySideStereoSampleOpenGLRenderer)},
    {"AnaglyphRedCyan", &GUID_StereoOutput_AnaglyphRedCyan, &typeid(CBaseAnaglypRenderer),
     D3D(CBaseDirect3DStereoSampleRenderer), 1 GL(COpenGLRedCyanAnaglyphRenderer)},
    {"AnaglyphRedBlue", &GUID_StereoOutput_AnaglyphRedBlue, &typeid(CBaseAnaglypRenderer),
     D3D(CBaseDirect3DStereoSampleRenderer), 2 GL(COpenGLRedBlueAnaglyphRenderer)},
    {"AnaglyphRedGreen", &GUID_StereoOutput_AnaglyphRedGreen, &typeid(CBaseAnaglypRenderer),
     D3D(CBaseDirect3DStereoSampleRenderer), 3 GL(COpenGLRedGreenAnaglyphRenderer)},
    {"AnaglyphGreenPurple", &GUID_StereoOutput_AnaglyphGreenPurple, &typeid(CBaseAnaglypRenderer),
     D3D(CBaseDirect3DStereoSampleRenderer), 4 GL(COpenGLGreenPurpleAnaglyphRenderer)},
    {"AnaglyphGreenBlue", &GUID_StereoOutput_AnaglyphGreenBlue, &typeid(CBaseAnaglypRenderer),
     D3D(CBaseDirect3DStereoSampleRenderer), 5 GL(COpenGLGreenBlueAnaglyphRenderer)},
    {"AnaglyphBlueYellow", &GUID_StereoOutput_AnaglyphBlueYellow, &typeid(CBaseAnaglypRenderer),
     D3D(CBaseDirect3DStereoSampleRenderer), 6 GL(COpenGLBlueYellowAnaglyphRenderer)},
};

// Device-bound modes: one class in every family, MonoLeft of the family
// without the device.
struct DeviceCase {
    const char *name;
    const GUID *mode;
    // Expected whatever the library or force-GDI flag, as long as the device is present.
    const std::type_info *withDevice;
    int pageFlipMode;  // CIWearVR920D3DStereoSampleRenderer mode, -1 otherwise
};

// SoftwarePageFlipping expects mode 0 and both IWear rows mode 1; rows with -1 skip the page-flip
// checks.
const DeviceCase kDeviceModes[] = {
    {"SoftwarePageFlipping", &GUID_StereoOutput_SoftwarePageFlipping,
     &typeid(CIWearVR920D3DStereoSampleRenderer), 0},
    {"IWearVR920", &GUID_StereoOutput_IWearVR920, &typeid(CIWearVR920D3DStereoSampleRenderer), 1},
    {"IWearVR920b", &GUID_StereoOutput_IWearVR920b, &typeid(CIWearVR920D3DStereoSampleRenderer), 1},
    {"Z800", &GUID_StereoOutput_Z800, &typeid(CZ800D3DStereoSampleRenderer), -1},
    {"Multi9ViewTo3View", &GUID_StereoOutput_Multi9ViewTo3View, &typeid(CMulti9ViewTo3ViewRenderer), -1},
};

// All five libraries run through the factory tests; the drawing test treats the values up to
// DrawLibrary_GdiPlus as the GDI family's own libraries.
const int kLibraries[] = {DrawLibrary_GDI, DrawLibrary_DrawDib, DrawLibrary_GdiPlus, DrawLibrary_OpenGL,
                          DrawLibrary_Direct3D};

enum class Family { Gdi, Direct3D, OpenGL };

// Force-GDI beats any library; otherwise only OpenGL selects the OpenGL family and every other
// library, GDI, DrawDib and GdiPlus included, selects Direct3D. For example, GdiPlus without
// force-GDI expects the Direct3D class.
Family FamilyFor(int library, bool forceGdi)
{
    if (forceGdi)
        return Family::Gdi;
    return library == DrawLibrary_OpenGL ? Family::OpenGL : Family::Direct3D;
}

// The class the factory should make for a plain mode.
const std::type_info *Expected(const ModeCase &m, Family f)
{
    switch (f) {
    case Family::Gdi:
        return m.gdi;
    case Family::Direct3D:
        return m.d3d;
    case Family::OpenGL:
        return m.gl;
    }
    // Reached only if f holds a value outside the three enumerators.
    return nullptr;
}

// Names rather than type_info pointers are compared so a failure prints both classes; "(null)" on
// both sides lets an expected null match a missing renderer.
std::string Name(const std::type_info *t) { return t ? t->name() : "(null)"; }
std::string Name(const CBaseStereoSampleRenderer *r) { return r ? typeid(*r).name() : "(null)"; }

// The protected use-textures flag, read through a member pointer.
struct TexturesFlag : CBaseOpenGLStereoSampleRenderer {
    // Inside a derived class the protected member can be named as &TexturesFlag::m_bUseTextures;
    // its type is a pointer to a member of the base, so it applies to any
    // CBaseOpenGLStereoSampleRenderer object.
    static bool Of(CBaseOpenGLStereoSampleRenderer *r) { return r->*(&TexturesFlag::m_bUseTextures); }
};

// Gives -1 for any renderer that is not an anaglyph, so a wrong class also fails the scheme check.
int SchemeOf(CBaseStereoSampleRenderer *r)
{
    if (auto *a = dynamic_cast<CBaseAnaglypRenderer *>(r))
        return a->GetColorScheme();
    return -1;
}

// GDI+ is started once for the suite and shut down with the same token, because the drawing tests
// call into GDI+ both through the renderers and through a Graphics object.
class FactoryTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Gdiplus::GdiplusStartup(&s_token, &s_input, nullptr); }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(s_token); }
    static ULONG_PTR s_token;
    static Gdiplus::GdiplusStartupInput s_input;
};
ULONG_PTR FactoryTable::s_token = 0;
Gdiplus::GdiplusStartupInput FactoryTable::s_input;

// The device flag must never change the class of a plain mode.
TEST_F(FactoryTable, EveryPlainModeGetsItsFamilysClassWhateverTheDevice)
{
    for (const ModeCase &m : kModes) {
        for (int library : kLibraries) {
            for (bool forceGdi : {false, true}) {
                for (bool device : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << m.name << " library " << library << " forceGdi "
                                                      << forceGdi << " device " << device);
                    Renderer r(CreateStereoSampleRenderer(*m.mode, library, forceGdi, device));
                    const std::type_info *want = Expected(m, FamilyFor(library, forceGdi));
                    EXPECT_EQ(Name(want), Name(r.get()));
                    // The scheme is read only from the GDI family, since SchemeOf understands only
                    // CBaseAnaglypRenderer; rows with scheme 0 and a null renderer, which already
                    // failed above, are skipped.
                    if (r && m.scheme && FamilyFor(library, forceGdi) == Family::Gdi) {
                        EXPECT_EQ(m.scheme, SchemeOf(r.get()));
                    }
                }
            }
        }
    }
}

// With the device the fixed class is expected in every family, even under force-GDI; without it
// the result must equal what the factory gives for MonoLeft with the same library and flag, so the
// fallback follows the family.
TEST_F(FactoryTable, DeviceBoundModesNeedTheDeviceElseBecomeMonoLeftOfTheFamily)
{
    for (const DeviceCase &m : kDeviceModes) {
        for (int library : kLibraries) {
            for (bool forceGdi : {false, true}) {
                SCOPED_TRACE(::testing::Message()
                             << m.name << " library " << library << " forceGdi " << forceGdi);
                Renderer with(CreateStereoSampleRenderer(*m.mode, library, forceGdi, true));
                EXPECT_EQ(Name(m.withDevice), Name(with.get()));
                // Rows whose mode equals the VR920 enumerator must use the VR920 switch and the
                // other page-flip rows must not; none may use the other sync.
                if (m.pageFlipMode >= 0) {
                    auto *vr = dynamic_cast<CIWearVR920D3DStereoSampleRenderer *>(with.get());
                    // An ASSERT ends the whole test body, not just this iteration, before the null
                    // pointer could be used.
                    ASSERT_NE(nullptr, vr);
                    EXPECT_EQ(m.pageFlipMode == CIWearVR920D3DStereoSampleRenderer::VR920,
                              vr->UsesVR920Switch());
                    EXPECT_FALSE(vr->UsesOtherSync());
                }
                // Both renderers are made with the device absent so that only the mode differs
                // between them.
                Renderer without(CreateStereoSampleRenderer(*m.mode, library, forceGdi, false));
                Renderer monoLeft(
                    CreateStereoSampleRenderer(GUID_StereoOutput_MonoLeft, library, forceGdi, false));
                EXPECT_EQ(Name(monoLeft.get()), Name(without.get()));
            }
        }
    }
}

// Quad-buffered stereo is the OpenGL window renderer in every family and never
// falls back; it draws through textures only in the OpenGL family.
TEST_F(FactoryTable, QuadBufferedStereoIsTheOpenGLRendererInEveryFamily)
{
    // All twenty library, flag and device combinations must give exactly the base OpenGL class, on
    // screen and with scheme 0.
    for (int library : kLibraries) {
        for (bool forceGdi : {false, true}) {
            for (bool device : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "library " << library << " forceGdi " << forceGdi);
                Renderer r(CreateStereoSampleRenderer(GUID_StereoOutput_QuadBufferedStereo, library, forceGdi,
                                                      device));
                // ASSERT rather than EXPECT, because the static_cast below is only valid once the
                // exact type is known.
                ASSERT_EQ(Name(&typeid(CBaseOpenGLStereoSampleRenderer)), Name(r.get()));
                auto *gl = static_cast<CBaseOpenGLStereoSampleRenderer *>(r.get());
                EXPECT_FALSE(gl->IsOffscreen());
                EXPECT_EQ(0, gl->GetColorScheme());
                // Textures are used only when the library is OpenGL and force-GDI is off.
                EXPECT_EQ(FamilyFor(library, forceGdi) == Family::OpenGL, TexturesFlag::Of(gl));
            }
        }
    }
}

TEST_F(FactoryTable, UnknownModesGiveNull)
{
    // A GUID no mode uses; GUID_StereoLayout_HRL names an input layout rather than an output mode,
    // so the factory must refuse it as well.
    const GUID unknown = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (const GUID *g : {&GUID_NULL, &unknown, &GUID_StereoLayout_HRL}) {
        for (bool forceGdi : {false, true}) {
            EXPECT_EQ(nullptr, Renderer(CreateStereoSampleRenderer(*g, 0, forceGdi, true)).get());
        }
    }
}

// Each index is resolved with the GDI library, force-GDI on and no device, so every case expects a
// GDI-family class or null.
TEST_F(FactoryTable, ByIndexPicksTheEyeAndRefusesUnusedIndices)
{
    struct IndexCase {
        int index;
        bool rightEye;
        const std::type_info *gdi;  // with force GDI; null: no renderer
    };
    // Indices 2 and 3 follow the eye flag, choosing MonoLeft or MonoRight; index 25 falls back to
    // MonoLeft because no device is given; 20, 29 and -1 give no renderer.
    const IndexCase cases[] = {
        {2, false, &typeid(CMonoLeftStereoSampleRenderer)},
        {3, false, &typeid(CMonoLeftStereoSampleRenderer)},
        {2, true, &typeid(CMonoRightStereoSampleRenderer)},
        {3, true, &typeid(CMonoRightStereoSampleRenderer)},
        {27, true, &typeid(CMonoRightHalfWidthStereoSampleRenderer)},
        {28, false, &typeid(CMonoLeftHalfWidthStereoSampleRenderer)},
        {26, false, &typeid(CFullScreenSideBySideStereoSampleRenderer)},
        {0, true, &typeid(CRowInterlacedStereoSampleRenderer)},
        {11, false, &typeid(CBaseAnaglypRenderer)},
        {22, false, &typeid(CHLRStereoSampleRenderer)},
        {25, false, &typeid(CMonoLeftStereoSampleRenderer)},  // Z800 without its device
        {20, false, nullptr},
        {29, false, nullptr},
        {-1, false, nullptr},
    };
    for (const IndexCase &c : cases) {
        SCOPED_TRACE(::testing::Message() << "index " << c.index << " right " << c.rightEye);
        Renderer r(CreateStereoSampleRendererByIndex(c.index, DrawLibrary_GDI, c.rightEye, true, false));
        EXPECT_EQ(Name(c.gdi), Name(r.get()));
    }
}

// A GDI-family renderer honours GDI, DrawDib and GDI+ on its HDC path and
// draws nothing there for the OpenGL and Direct3D libraries; its Graphics path
// draws through GDI+ whatever the library.
TEST_F(FactoryTable, GdiFamilyDrawsOnTheHdcPathOnlyForItsOwnLibraries)
{
    // Two solid 32 by 24 eyes in different colours, drawn onto a canvas twice their size that
    // starts magenta.
    TestFrame left = SolidFrame(32, 24, 32, 0xFFC02010);
    TestFrame right = SolidFrame(32, 24, 32, 0xFF1040D0);
    CStereoSampleContainer pair;
    AttachPair(pair, left, right);
    // DibCanvas::At returns 0x00RRGGBB, so this fill reads back as 0xFF00FF.
    const COLORREF kFill = RGB(255, 0, 255);
    for (const ModeCase &m : kModes) {
        for (int library : kLibraries) {
            SCOPED_TRACE(::testing::Message() << m.name << " library " << library);
            // Force-GDI with no device makes every mode a GDI-family class; the library is then
            // set on the renderer again before drawing.
            Renderer r(CreateStereoSampleRenderer(*m.mode, library, true, false));
            ASSERT_TRUE(r);
            r->SetDrawLibrary(library);
            r->SetTargetRect({0, 0, 64, 48});
            DibCanvas canvas(64, 48, kFill);
            r->Draw(&pair, canvas.dc(), false);
            // The target rectangle covers the whole canvas, so the centre pixel changes only if
            // something was drawn.
            const bool drewSomething = canvas.At(32, 24) != 0xFF00FF;
            // This relies on DrawLibrary_GDI and DrawLibrary_DrawDib being no greater than
            // DrawLibrary_GdiPlus, and on OpenGL and Direct3D being greater.
            const bool ownLibrary = library <= DrawLibrary_GdiPlus;
            EXPECT_EQ(ownLibrary, drewSomething);
            if (!ownLibrary) {
                DibCanvas viaGraphics(64, 48, kFill);
                {
                    Gdiplus::Graphics graphics(viaGraphics.dc());
                    r->DrawToGraphics(&pair, &graphics, false);
                }
                EXPECT_NE(0xFF00FFu, viaGraphics.At(32, 24));
            }
        }
    }
}

// Every Direct3D-family renderer asks the draw thread for continuous redraw;
// no GDI-family one does.
TEST_F(FactoryTable, Direct3DFamilyAsksForContinuousRedraw)
{
    for (const ModeCase &m : kModes) {
        SCOPED_TRACE(m.name);
        // GdiPlus without force-GDI selects the Direct3D family, and with it the GDI family, so
        // one library yields both classes for each mode.
        Renderer d3d(CreateStereoSampleRenderer(*m.mode, DrawLibrary_GdiPlus, false, false));
        Renderer gdi(CreateStereoSampleRenderer(*m.mode, DrawLibrary_GdiPlus, true, false));
        ASSERT_TRUE(d3d && gdi);
        EXPECT_TRUE(d3d->NeedsContinuousRedraw());
        EXPECT_FALSE(gdi->NeedsContinuousRedraw());
    }
}

}  // namespace
