/*
 * Turns an output-mode GUID, or an output index, into a newly allocated stereo renderer from one
 * of three drawing families. kModes maps each GUID to a Kind and, for anaglyphs, a colour scheme.
 * CreateStereoSampleRenderer looks the entry up and sends device-bound kinds to one shared set of
 * classes, or to the left-eye mono renderer when no device is available. For every other kind it
 * picks GDI, Direct3D or OpenGL and calls that family's switch. All objects come from nothrow new,
 * so null means either an unknown mode or a failed allocation, and the new object is handed to the
 * caller.
 */
#include "pipeline/StereoSampleRendererFactory.h"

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

// What an output mode draws, independent of the family.
enum class Kind {
    HLR,
    HRL,
    HHalfLR,
    HHalfRL,
    MonoRight,
    MonoRightHalfWidth,
    MonoLeft,
    MonoLeftHalfWidth,
    ColumnInterlaced,
    RowInterlaced,
    VHalfLR,
    VHalfRL,
    VLR,
    VRL,
    FullScreenTopBottom,
    FullScreenSideBySide,
    Anaglyph,
    QuadBufferedStereo,
    // IsDeviceBound tests k >= PageFlipping, so this order is part of the logic: a kind declared
    // below this line is treated as device-bound and needs a case in CreateDeviceBound, and one
    // moved above it reaches the family switches instead.
    PageFlipping,  // device-bound from here on
    IWearVR920,
    Z800,
    Multi9ViewTo3View,
};

// Maps one output-mode GUID to what it draws; several GUIDs may share a kind, as the two
// full-screen side-by-side entries and the two VR920 entries do.
struct ModeEntry {
    const GUID *mode;
    Kind kind;
    int scheme;  // AnaglyphColorScheme for the anaglyphs, else 0
};

// FindMode scans this table front to back and takes the first GUID that matches, so a GUID listed
// twice would only ever reach its first entry.
constexpr ModeEntry kModes[] = {
    {&GUID_StereoOutput_HLR, Kind::HLR, 0},
    {&GUID_StereoOutput_HRL, Kind::HRL, 0},
    {&GUID_StereoOutput_HHalfLR, Kind::HHalfLR, 0},
    {&GUID_StereoOutput_HHalfRL, Kind::HHalfRL, 0},
    {&GUID_StereoOutput_MonoRight, Kind::MonoRight, 0},
    {&GUID_StereoOutput_MonoRightHalfWidth, Kind::MonoRightHalfWidth, 0},
    {&GUID_StereoOutput_MonoLeft, Kind::MonoLeft, 0},
    {&GUID_StereoOutput_MonoLeftHalfWidth, Kind::MonoLeftHalfWidth, 0},
    {&GUID_StereoOutput_ColumnInterlaced, Kind::ColumnInterlaced, 0},
    {&GUID_StereoOutput_RowInterlaced, Kind::RowInterlaced, 0},
    {&GUID_StereoOutput_VHalfLR, Kind::VHalfLR, 0},
    {&GUID_StereoOutput_VHalfRL, Kind::VHalfRL, 0},
    {&GUID_StereoOutput_VLR, Kind::VLR, 0},
    {&GUID_StereoOutput_VRL, Kind::VRL, 0},
    {&GUID_StereoOutput_FullScreenTopBottom, Kind::FullScreenTopBottom, 0},
    {&GUID_StereoOutput_FullScreenSideBySide, Kind::FullScreenSideBySide, 0},
    {&GUID_StereoOutput_FullScreenSideBySide2, Kind::FullScreenSideBySide, 0},
    {&GUID_StereoOutput_AnaglyphRedCyan, Kind::Anaglyph, Anaglyph_RedCyan},
    {&GUID_StereoOutput_AnaglyphRedBlue, Kind::Anaglyph, Anaglyph_RedBlue},
    {&GUID_StereoOutput_AnaglyphRedGreen, Kind::Anaglyph, Anaglyph_RedGreen},
    {&GUID_StereoOutput_AnaglyphGreenPurple, Kind::Anaglyph, Anaglyph_GreenPurple},
    {&GUID_StereoOutput_AnaglyphGreenBlue, Kind::Anaglyph, Anaglyph_GreenBlue},
    {&GUID_StereoOutput_AnaglyphBlueYellow, Kind::Anaglyph, Anaglyph_BlueYellow},
    {&GUID_StereoOutput_QuadBufferedStereo, Kind::QuadBufferedStereo, 0},
    {&GUID_StereoOutput_SoftwarePageFlipping, Kind::PageFlipping, 0},
    {&GUID_StereoOutput_IWearVR920, Kind::IWearVR920, 0},
    {&GUID_StereoOutput_IWearVR920b, Kind::IWearVR920, 0},
    {&GUID_StereoOutput_Z800, Kind::Z800, 0},
    {&GUID_StereoOutput_Multi9ViewTo3View, Kind::Multi9ViewTo3View, 0},
};

// Linear search by GUID value; a mode not in kModes gives null, which CreateStereoSampleRenderer
// returns to its caller unchanged.
const ModeEntry *FindMode(REFGUID mode)
{
    for (const ModeEntry &e : kModes) {
        if (IsEqualGUID(mode, *e.mode))
            return &e;
    }
    return nullptr;
}

// Relies on the declaration order of Kind: PageFlipping, IWearVR920, Z800 and Multi9ViewTo3View
// give true, and every earlier kind gives false.
bool IsDeviceBound(Kind k) { return k >= Kind::PageFlipping; }

// The drawing back end; CreateStereoSampleRenderer derives it from forceGdi and drawLibrary.
enum class Family { Gdi, Direct3D, OpenGL };

// One GDI class per layout kind, each built with no arguments, except that all six anaglyph
// schemes share one class that takes the scheme. QuadBufferedStereo and the device-bound kinds
// fall to the default and give null, but the caller handles those kinds before calling here. Null
// is also the result when the allocation fails.
CBaseStereoSampleRenderer *CreateGdi(const ModeEntry &m)
{
    switch (m.kind) {
    case Kind::HLR: return new (std::nothrow) CHLRStereoSampleRenderer();
    case Kind::HRL: return new (std::nothrow) CHRLStereoSampleRenderer();
    case Kind::HHalfLR: return new (std::nothrow) CHHalfLRStereoSampleRenderer();
    case Kind::HHalfRL: return new (std::nothrow) CHHalfRLStereoSampleRenderer();
    case Kind::MonoRight: return new (std::nothrow) CMonoRightStereoSampleRenderer();
    case Kind::MonoRightHalfWidth: return new (std::nothrow) CMonoRightHalfWidthStereoSampleRenderer();
    case Kind::MonoLeft: return new (std::nothrow) CMonoLeftStereoSampleRenderer();
    case Kind::MonoLeftHalfWidth: return new (std::nothrow) CMonoLeftHalfWidthStereoSampleRenderer();
    case Kind::ColumnInterlaced: return new (std::nothrow) CColumnInterlacedStereoSampleRenderer();
    case Kind::RowInterlaced: return new (std::nothrow) CRowInterlacedStereoSampleRenderer();
    case Kind::VHalfLR: return new (std::nothrow) CVHalfLRStereoSampleRenderer();
    case Kind::VHalfRL: return new (std::nothrow) CVHalfRLStereoSampleRenderer();
    case Kind::VLR: return new (std::nothrow) CVLRStereoSampleRenderer();
    case Kind::VRL: return new (std::nothrow) CVRLStereoSampleRenderer();
    case Kind::FullScreenTopBottom: return new (std::nothrow) CFullScreenTopBottomStereoSampleRenderer();
    case Kind::FullScreenSideBySide: return new (std::nothrow) CFullScreenSideBySideStereoSampleRenderer();
    case Kind::Anaglyph: return new (std::nothrow) CBaseAnaglypRenderer(m.scheme);
    default: return nullptr;
    }
}

// Same mapping as CreateGdi with the Direct3D classes; the anaglyph kind again passes the scheme
// to a single class.
CBaseStereoSampleRenderer *CreateDirect3D(const ModeEntry &m)
{
    switch (m.kind) {
    case Kind::HLR: return new (std::nothrow) CHLRD3DStereoSampleRenderer();
    case Kind::HRL: return new (std::nothrow) CHRLD3DStereoSampleRenderer();
    case Kind::HHalfLR: return new (std::nothrow) CHHalfLRD3DStereoSampleRenderer();
    case Kind::HHalfRL: return new (std::nothrow) CHHalfRLD3DStereoSampleRenderer();
    case Kind::MonoRight: return new (std::nothrow) CMonoRightD3DStereoSampleRenderer();
    case Kind::MonoRightHalfWidth: return new (std::nothrow) CMonoRightHalfWidthD3DStereoSampleRenderer();
    case Kind::MonoLeft: return new (std::nothrow) CMonoLeftD3DStereoSampleRenderer();
    case Kind::MonoLeftHalfWidth: return new (std::nothrow) CMonoLeftHalfWidthD3DStereoSampleRenderer();
    case Kind::ColumnInterlaced: return new (std::nothrow) CColumnInterlacedD3DStereoSampleRenderer();
    case Kind::RowInterlaced: return new (std::nothrow) CRowInterlacedD3DStereoSampleRenderer();
    case Kind::VHalfLR: return new (std::nothrow) CVHalfLRD3DStereoSampleRenderer();
    case Kind::VHalfRL: return new (std::nothrow) CVHalfRLD3DStereoSampleRenderer();
    case Kind::VLR: return new (std::nothrow) CVLRD3DStereoSampleRenderer();
    case Kind::VRL: return new (std::nothrow) CVRLD3DStereoSampleRenderer();
    case Kind::FullScreenTopBottom: return new (std::nothrow) CFullScreenTopBottomD3DStereoSampleRenderer();
    case Kind::FullScreenSideBySide: return new (std::nothrow) CFullScreenSideBySideD3DStereoSampleRenderer();
    case Kind::Anaglyph: return new (std::nothrow) CBaseDirect3DStereoSampleRenderer(m.scheme);
    default: return nullptr;
    }
}

// Same mapping with the OpenGL classes, except that each anaglyph scheme has its own class and
// takes no scheme argument.
CBaseStereoSampleRenderer *CreateOpenGL(const ModeEntry &m)
{
    switch (m.kind) {
    case Kind::HLR: return new (std::nothrow) CHLRStereoSampleOpenGLRenderer();
    case Kind::HRL: return new (std::nothrow) CHRLStereoSampleOpenGLRenderer();
    case Kind::HHalfLR: return new (std::nothrow) CHHalfLRStereoSampleOpenGLRenderer();
    case Kind::HHalfRL: return new (std::nothrow) CHHalfRLStereoSampleOpenGLRenderer();
    case Kind::MonoRight: return new (std::nothrow) CMonoRightStereoSampleOpenGLRenderer();
    case Kind::MonoRightHalfWidth: return new (std::nothrow) CMonoRightHalfWidthStereoSampleOpenGLRenderer();
    case Kind::MonoLeft: return new (std::nothrow) CMonoLeftStereoSampleOpenGLRenderer();
    case Kind::MonoLeftHalfWidth: return new (std::nothrow) CMonoLeftHalfWidthStereoSampleOpenGLRenderer();
    case Kind::ColumnInterlaced: return new (std::nothrow) CColumnInterlacedStereoSampleOpenGLRenderer();
    case Kind::RowInterlaced: return new (std::nothrow) CRowInterlacedStereoSampleOpenGLRenderer();
    case Kind::VHalfLR: return new (std::nothrow) CVHalfLRStereoSampleOpenGLRenderer();
    case Kind::VHalfRL: return new (std::nothrow) CVHalfRLStereoSampleOpenGLRenderer();
    case Kind::VLR: return new (std::nothrow) CVLRStereoSampleOpenGLRenderer();
    case Kind::VRL: return new (std::nothrow) CVRLStereoSampleOpenGLRenderer();
    case Kind::FullScreenTopBottom: return new (std::nothrow) CFullScreenTopBottomStereoSampleOpenGLRenderer();
    case Kind::FullScreenSideBySide: return new (std::nothrow) CFullScreenSideBySideStereoSampleOpenGLRenderer();
    case Kind::Anaglyph:
        // The scheme comes from kModes, where each of the six anaglyph entries carries one of
        // these values; any other value gives null.
        switch (m.scheme) {
        case Anaglyph_RedCyan: return new (std::nothrow) COpenGLRedCyanAnaglyphRenderer();
        case Anaglyph_RedBlue: return new (std::nothrow) COpenGLRedBlueAnaglyphRenderer();
        case Anaglyph_RedGreen: return new (std::nothrow) COpenGLRedGreenAnaglyphRenderer();
        case Anaglyph_GreenPurple: return new (std::nothrow) COpenGLGreenPurpleAnaglyphRenderer();
        case Anaglyph_GreenBlue: return new (std::nothrow) COpenGLGreenBlueAnaglyphRenderer();
        case Anaglyph_BlueYellow: return new (std::nothrow) COpenGLBlueYellowAnaglyphRenderer();
        default: return nullptr;
        }
    // Reached for QuadBufferedStereo and the device-bound kinds, which CreateStereoSampleRenderer
    // never sends here.
    default: return nullptr;
    }
}

// The device-bound classes are the same in every family.
CBaseStereoSampleRenderer *CreateDeviceBound(const ModeEntry &m)
{
    // Plain software page flipping and the VR920 use the same class, told apart by the constructor
    // argument; any kind before PageFlipping gives null.
    switch (m.kind) {
    case Kind::PageFlipping:
        return new (std::nothrow) CIWearVR920D3DStereoSampleRenderer(CIWearVR920D3DStereoSampleRenderer::PlainPageFlipping);
    case Kind::IWearVR920:
        return new (std::nothrow) CIWearVR920D3DStereoSampleRenderer(CIWearVR920D3DStereoSampleRenderer::VR920);
    case Kind::Z800: return new (std::nothrow) CZ800D3DStereoSampleRenderer();
    case Kind::Multi9ViewTo3View: return new (std::nothrow) CMulti9ViewTo3ViewRenderer();
    default: return nullptr;
    }
}

}  // namespace

// Resolution order: the mode must be in kModes, device-bound kinds are settled before the family
// is chosen, quad-buffered stereo is settled before the family switch, and only then do forceGdi
// and drawLibrary matter.
CBaseStereoSampleRenderer *CreateStereoSampleRenderer(REFGUID mode, int drawLibrary, bool forceGdi,
                                                      bool deviceAvailable)
{
    // Every renderer made here can hand frames to the OpenGL family.
    InstallOpenGLGpuRenderer();
    const ModeEntry *m = FindMode(mode);
    if (!m)
        return nullptr;
    if (IsDeviceBound(m->kind)) {
        // Without a device, a device-bound mode falls back to the left-eye mono renderer of the
        // chosen family. MonoLeft is not device-bound, so this recursion goes only one level deep.
        // For example, Z800 with deviceAvailable false, forceGdi false and a drawLibrary other
        // than OpenGL returns a CMonoLeftD3DStereoSampleRenderer.
        if (!deviceAvailable)
            return CreateStereoSampleRenderer(GUID_StereoOutput_MonoLeft, drawLibrary, forceGdi, false);
        // With a device available the family plays no part: drawLibrary and forceGdi are ignored.
        return CreateDeviceBound(*m);
    }
    // forceGdi overrides drawLibrary; any drawLibrary value other than DrawLibrary_OpenGL,
    // including unknown ones, selects Direct3D.
    const Family family = forceGdi ? Family::Gdi
                          : drawLibrary == DrawLibrary_OpenGL ? Family::OpenGL
                                                              : Family::Direct3D;
    // Quad-buffered stereo is the OpenGL window renderer in every family; only
    // the OpenGL family draws it through textures.
    if (m->kind == Kind::QuadBufferedStereo)
        return new (std::nothrow) CBaseOpenGLStereoSampleRenderer(0, 0, family == Family::OpenGL);
    switch (family) {
    case Family::Gdi: return CreateGdi(*m);
    case Family::Direct3D: return CreateDirect3D(*m);
    case Family::OpenGL: return CreateOpenGL(*m);
    }
    return nullptr;
}

// Takes an output index instead of a GUID, and lets rightEye choose which eye a mono mode shows.
CBaseStereoSampleRenderer *CreateStereoSampleRendererByIndex(int index, int drawLibrary, bool rightEye,
                                                             bool forceGdi, bool deviceAvailable)
{
    // Either mono index is rewritten to the eye asked for while keeping full or half width:
    // MonoLeftHalfWidth with rightEye true becomes MonoRightHalfWidth, and MonoRight with rightEye
    // false becomes MonoLeft. Other indexes pass through unchanged.
    if (index == StereoOutput_MonoLeft || index == StereoOutput_MonoRight)
        index = rightEye ? StereoOutput_MonoRight : StereoOutput_MonoLeft;
    else if (index == StereoOutput_MonoLeftHalfWidth || index == StereoOutput_MonoRightHalfWidth)
        index = rightEye ? StereoOutput_MonoRightHalfWidth : StereoOutput_MonoLeftHalfWidth;
    const GUID mode = StereoOutputIndexToGuid(index);
    // An index with no GUID yields null before any table lookup is made.
    if (IsEqualGUID(mode, GUID_NULL))
        return nullptr;
    return CreateStereoSampleRenderer(mode, drawLibrary, forceGdi, deviceAvailable);
}
