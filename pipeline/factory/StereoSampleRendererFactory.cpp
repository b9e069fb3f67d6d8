#include "pipeline/factory/StereoSampleRendererFactory.h"

#include "pipeline/BaseAnaglypRenderer.h"
#include "pipeline/InterlacedRenderers.h"
#include "pipeline/LayoutRenderers.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/kernels/AnaglyphKernels.h"

#include <new>

#include "pipeline/d3d/D3DLayoutRenderers.h"
#include "pipeline/d3d/D3DPageFlippingRenderers.h"
#include "pipeline/opengl/OpenGLAnaglyphRenderers.h"
#include "pipeline/opengl/OpenGLInterlacedRenderers.h"
#include "pipeline/opengl/OpenGLLayoutRenderers.h"

namespace {

typedef CBaseStereoSampleRenderer *(*RendererMaker)();

template <class T> CBaseStereoSampleRenderer *Make() { return new (std::nothrow) T(); }
template <class T, int Arg> CBaseStereoSampleRenderer *MakeWith() { return new (std::nothrow) T(Arg); }
// Quad-buffered stereo is the OpenGL window renderer in every family; only
// the OpenGL family draws it through textures.
template <bool Textures> CBaseStereoSampleRenderer *MakeQuadBuffered()
{
    return new (std::nothrow) CBaseOpenGLStereoSampleRenderer(0, 0, Textures);
}

// One row per output-mode GUID: the class each drawing family makes for it.
// Device-bound modes make the same class in every family, and only when the
// device is there.
struct ModeEntry {
    const GUID *mode;
    bool deviceBound;
    RendererMaker gdi, direct3d, opengl;
};

constexpr ModeEntry kModes[] = {
    {&GUID_StereoOutput_HLR, false, Make<CHLRStereoSampleRenderer>, Make<CHLRD3DStereoSampleRenderer>,
     Make<CHLRStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_HRL, false, Make<CHRLStereoSampleRenderer>, Make<CHRLD3DStereoSampleRenderer>,
     Make<CHRLStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_HHalfLR, false, Make<CHHalfLRStereoSampleRenderer>, Make<CHHalfLRD3DStereoSampleRenderer>,
     Make<CHHalfLRStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_HHalfRL, false, Make<CHHalfRLStereoSampleRenderer>, Make<CHHalfRLD3DStereoSampleRenderer>,
     Make<CHHalfRLStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_MonoRight, false, Make<CMonoRightStereoSampleRenderer>, Make<CMonoRightD3DStereoSampleRenderer>,
     Make<CMonoRightStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_MonoRightHalfWidth, false, Make<CMonoRightHalfWidthStereoSampleRenderer>, Make<CMonoRightHalfWidthD3DStereoSampleRenderer>,
     Make<CMonoRightHalfWidthStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_MonoLeft, false, Make<CMonoLeftStereoSampleRenderer>, Make<CMonoLeftD3DStereoSampleRenderer>,
     Make<CMonoLeftStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_MonoLeftHalfWidth, false, Make<CMonoLeftHalfWidthStereoSampleRenderer>, Make<CMonoLeftHalfWidthD3DStereoSampleRenderer>,
     Make<CMonoLeftHalfWidthStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_ColumnInterlaced, false, Make<CColumnInterlacedStereoSampleRenderer>, Make<CColumnInterlacedD3DStereoSampleRenderer>,
     Make<CColumnInterlacedStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_RowInterlaced, false, Make<CRowInterlacedStereoSampleRenderer>, Make<CRowInterlacedD3DStereoSampleRenderer>,
     Make<CRowInterlacedStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_VHalfLR, false, Make<CVHalfLRStereoSampleRenderer>, Make<CVHalfLRD3DStereoSampleRenderer>,
     Make<CVHalfLRStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_VHalfRL, false, Make<CVHalfRLStereoSampleRenderer>, Make<CVHalfRLD3DStereoSampleRenderer>,
     Make<CVHalfRLStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_VLR, false, Make<CVLRStereoSampleRenderer>, Make<CVLRD3DStereoSampleRenderer>,
     Make<CVLRStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_VRL, false, Make<CVRLStereoSampleRenderer>, Make<CVRLD3DStereoSampleRenderer>,
     Make<CVRLStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_FullScreenTopBottom, false, Make<CFullScreenTopBottomStereoSampleRenderer>, Make<CFullScreenTopBottomD3DStereoSampleRenderer>,
     Make<CFullScreenTopBottomStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_FullScreenSideBySide, false, Make<CFullScreenSideBySideStereoSampleRenderer>, Make<CFullScreenSideBySideD3DStereoSampleRenderer>,
     Make<CFullScreenSideBySideStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_FullScreenSideBySide2, false, Make<CFullScreenSideBySideStereoSampleRenderer>,
     Make<CFullScreenSideBySideD3DStereoSampleRenderer>, Make<CFullScreenSideBySideStereoSampleOpenGLRenderer>},
    {&GUID_StereoOutput_AnaglyphRedCyan, false, MakeWith<CBaseAnaglypRenderer, Anaglyph_RedCyan>,
     MakeWith<CBaseDirect3DStereoSampleRenderer, Anaglyph_RedCyan>, Make<COpenGLRedCyanAnaglyphRenderer>},
    {&GUID_StereoOutput_AnaglyphRedBlue, false, MakeWith<CBaseAnaglypRenderer, Anaglyph_RedBlue>,
     MakeWith<CBaseDirect3DStereoSampleRenderer, Anaglyph_RedBlue>, Make<COpenGLRedBlueAnaglyphRenderer>},
    {&GUID_StereoOutput_AnaglyphRedGreen, false, MakeWith<CBaseAnaglypRenderer, Anaglyph_RedGreen>,
     MakeWith<CBaseDirect3DStereoSampleRenderer, Anaglyph_RedGreen>, Make<COpenGLRedGreenAnaglyphRenderer>},
    {&GUID_StereoOutput_AnaglyphGreenPurple, false, MakeWith<CBaseAnaglypRenderer, Anaglyph_GreenPurple>,
     MakeWith<CBaseDirect3DStereoSampleRenderer, Anaglyph_GreenPurple>, Make<COpenGLGreenPurpleAnaglyphRenderer>},
    {&GUID_StereoOutput_AnaglyphGreenBlue, false, MakeWith<CBaseAnaglypRenderer, Anaglyph_GreenBlue>,
     MakeWith<CBaseDirect3DStereoSampleRenderer, Anaglyph_GreenBlue>, Make<COpenGLGreenBlueAnaglyphRenderer>},
    {&GUID_StereoOutput_AnaglyphBlueYellow, false, MakeWith<CBaseAnaglypRenderer, Anaglyph_BlueYellow>,
     MakeWith<CBaseDirect3DStereoSampleRenderer, Anaglyph_BlueYellow>, Make<COpenGLBlueYellowAnaglyphRenderer>},
    {&GUID_StereoOutput_QuadBufferedStereo, false, MakeQuadBuffered<false>, MakeQuadBuffered<false>,
     MakeQuadBuffered<true>},
    {&GUID_StereoOutput_SoftwarePageFlipping, true,
     MakeWith<CIWearVR920D3DStereoSampleRenderer, CIWearVR920D3DStereoSampleRenderer::PlainPageFlipping>,
     MakeWith<CIWearVR920D3DStereoSampleRenderer, CIWearVR920D3DStereoSampleRenderer::PlainPageFlipping>,
     MakeWith<CIWearVR920D3DStereoSampleRenderer, CIWearVR920D3DStereoSampleRenderer::PlainPageFlipping>},
    {&GUID_StereoOutput_IWearVR920, true, MakeWith<CIWearVR920D3DStereoSampleRenderer, CIWearVR920D3DStereoSampleRenderer::VR920>,
     MakeWith<CIWearVR920D3DStereoSampleRenderer, CIWearVR920D3DStereoSampleRenderer::VR920>,
     MakeWith<CIWearVR920D3DStereoSampleRenderer, CIWearVR920D3DStereoSampleRenderer::VR920>},
    {&GUID_StereoOutput_IWearVR920b, true, MakeWith<CIWearVR920D3DStereoSampleRenderer, CIWearVR920D3DStereoSampleRenderer::VR920>,
     MakeWith<CIWearVR920D3DStereoSampleRenderer, CIWearVR920D3DStereoSampleRenderer::VR920>,
     MakeWith<CIWearVR920D3DStereoSampleRenderer, CIWearVR920D3DStereoSampleRenderer::VR920>},
    {&GUID_StereoOutput_Z800, true, Make<CZ800D3DStereoSampleRenderer>, Make<CZ800D3DStereoSampleRenderer>,
     Make<CZ800D3DStereoSampleRenderer>},
    {&GUID_StereoOutput_Multi9ViewTo3View, true, Make<CMulti9ViewTo3ViewRenderer>, Make<CMulti9ViewTo3ViewRenderer>,
     Make<CMulti9ViewTo3ViewRenderer>},
};

const ModeEntry *FindMode(REFGUID mode)
{
    for (const ModeEntry &e : kModes) {
        if (IsEqualGUID(mode, *e.mode))
            return &e;
    }
    return nullptr;
}

}  // namespace

CBaseStereoSampleRenderer *CreateStereoSampleRenderer(REFGUID mode, int drawLibrary, bool forceGdi,
                                                      bool deviceAvailable)
{
    // Every renderer made here can hand frames to the OpenGL family.
    InstallOpenGLGpuRenderer();
    const ModeEntry *m = FindMode(mode);
    if (!m)
        return nullptr;
    if (m->deviceBound) {
        if (!deviceAvailable)
            return CreateStereoSampleRenderer(GUID_StereoOutput_MonoLeft, drawLibrary, forceGdi, false);
        return m->gdi();
    }
    if (forceGdi)
        return m->gdi();
    return drawLibrary == DrawLibrary_OpenGL ? m->opengl() : m->direct3d();
}

CBaseStereoSampleRenderer *CreateStereoSampleRendererByIndex(int index, int drawLibrary, bool rightEye,
                                                             bool forceGdi, bool deviceAvailable)
{
    if (index == StereoOutput_MonoLeft || index == StereoOutput_MonoRight)
        index = rightEye ? StereoOutput_MonoRight : StereoOutput_MonoLeft;
    else if (index == StereoOutput_MonoLeftHalfWidth || index == StereoOutput_MonoRightHalfWidth)
        index = rightEye ? StereoOutput_MonoRightHalfWidth : StereoOutput_MonoLeftHalfWidth;
    const GUID mode = StereoOutputIndexToGuid(index);
    if (IsEqualGUID(mode, GUID_NULL))
        return nullptr;
    return CreateStereoSampleRenderer(mode, drawLibrary, forceGdi, deviceAvailable);
}
