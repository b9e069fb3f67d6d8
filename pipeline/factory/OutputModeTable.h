// The output modes, each written once: its control index, name, GUID, the
// layout row its eyes are placed by, its flags, the input layout of the same
// geometry, its anaglyph channels and the class each drawing family makes
// for it. The index and GUID lookups, the renderer factory, the layout
// renderers, the GDI anaglyph kernels and the Direct3D and OpenGL colour
// masks all read this table, and the programs take their subsets from it.
//
// The table is constexpr so that the pixel kernels can build their channel
// masks from it at compile time. The classes are only named here: the
// makers are declared below and defined by the renderer factory, the one
// part of the pipeline that includes every family.
#pragma once
#include "pipeline/AnaglyphChannels.h"
#include "pipeline/LayoutGeometry.h"
#include "pipeline/StereoFormats.h"

#include <cstddef>

class CBaseStereoSampleRenderer;
class CBaseAnaglypRenderer;
class CBaseDirect3DStereoSampleRenderer;
class CBaseOpenGLStereoSampleRenderer;
class CColumnInterlacedD3DStereoSampleRenderer;
class CColumnInterlacedStereoSampleOpenGLRenderer;
class CColumnInterlacedStereoSampleRenderer;
class CFullScreenSideBySideD3DStereoSampleRenderer;
class CFullScreenSideBySideStereoSampleOpenGLRenderer;
class CFullScreenSideBySideStereoSampleRenderer;
class CFullScreenTopBottomD3DStereoSampleRenderer;
class CFullScreenTopBottomStereoSampleOpenGLRenderer;
class CFullScreenTopBottomStereoSampleRenderer;
class CHHalfLRD3DStereoSampleRenderer;
class CHHalfLRStereoSampleOpenGLRenderer;
class CHHalfLRStereoSampleRenderer;
class CHHalfRLD3DStereoSampleRenderer;
class CHHalfRLStereoSampleOpenGLRenderer;
class CHHalfRLStereoSampleRenderer;
class CHLRD3DStereoSampleRenderer;
class CHLRStereoSampleOpenGLRenderer;
class CHLRStereoSampleRenderer;
class CHRLD3DStereoSampleRenderer;
class CHRLStereoSampleOpenGLRenderer;
class CHRLStereoSampleRenderer;
class CIWearVR920D3DStereoSampleRenderer;
class CMonoLeftD3DStereoSampleRenderer;
class CMonoLeftHalfWidthD3DStereoSampleRenderer;
class CMonoLeftHalfWidthStereoSampleOpenGLRenderer;
class CMonoLeftHalfWidthStereoSampleRenderer;
class CMonoLeftStereoSampleOpenGLRenderer;
class CMonoLeftStereoSampleRenderer;
class CMonoRightD3DStereoSampleRenderer;
class CMonoRightHalfWidthD3DStereoSampleRenderer;
class CMonoRightHalfWidthStereoSampleOpenGLRenderer;
class CMonoRightHalfWidthStereoSampleRenderer;
class CMonoRightStereoSampleOpenGLRenderer;
class CMonoRightStereoSampleRenderer;
class CMulti9ViewTo3ViewRenderer;
class COpenGLBlueYellowAnaglyphRenderer;
class COpenGLGreenBlueAnaglyphRenderer;
class COpenGLGreenPurpleAnaglyphRenderer;
class COpenGLRedBlueAnaglyphRenderer;
class COpenGLRedCyanAnaglyphRenderer;
class COpenGLRedGreenAnaglyphRenderer;
class CRowInterlacedD3DStereoSampleRenderer;
class CRowInterlacedStereoSampleOpenGLRenderer;
class CRowInterlacedStereoSampleRenderer;
class CVHalfLRD3DStereoSampleRenderer;
class CVHalfLRStereoSampleOpenGLRenderer;
class CVHalfLRStereoSampleRenderer;
class CVHalfRLD3DStereoSampleRenderer;
class CVHalfRLStereoSampleOpenGLRenderer;
class CVHalfRLStereoSampleRenderer;
class CVLRD3DStereoSampleRenderer;
class CVLRStereoSampleOpenGLRenderer;
class CVLRStereoSampleRenderer;
class CVRLD3DStereoSampleRenderer;
class CVRLStereoSampleOpenGLRenderer;
class CVRLStereoSampleRenderer;
class CZ800D3DStereoSampleRenderer;

struct OutputModeRow;

// Makes one renderer for a row; null when the allocation fails. Defined by
// the renderer factory.
typedef CBaseStereoSampleRenderer *(*RendererMaker)(const OutputModeRow &row);
// new T().
template <class T> CBaseStereoSampleRenderer *MakeRenderer(const OutputModeRow &row);
// new T(the row's anaglyph scheme).
template <class T> CBaseStereoSampleRenderer *MakeSchemeRenderer(const OutputModeRow &row);
// The page-flipping renderer in one of its modes.
template <int PageFlipping> CBaseStereoSampleRenderer *MakePageFlippingRenderer(const OutputModeRow &row);
// Quad-buffered stereo: the OpenGL window renderer in every family, drawing
// through textures only in the OpenGL family.
template <bool Textures> CBaseStereoSampleRenderer *MakeQuadBufferedRenderer(const OutputModeRow &row);

// The class each drawing family makes: the GDI family (GDI, DrawDib and GDI+,
// chosen at draw time), Direct3D and OpenGL.
struct RendererClasses {
    RendererMaker gdi, direct3d, opengl;
};
// A mode bound to a display device makes the same class whatever the family.
constexpr RendererClasses EveryFamily(RendererMaker maker) { return {maker, maker, maker}; }

enum OutputModeFlag : unsigned {
    OutputMode_Plain = 0,
    // Needs its display device (page flipping, head-mounted displays,
    // nine-view); made as MonoLeft of the same family when there is none.
    OutputMode_DeviceBound = 1,
    // Kept in the desktop programs' camera setup record ("Renderer").
    OutputMode_InCameraSetup = 2,
};

constexpr int kNoIndex = -1;

struct OutputModeRow {
    int index;  // the control's Renderer value, or kNoIndex
    const char *name;
    const GUID *guid;  // null: the row has no GUID of its own (see sameAs)
    int sameAs;        // kNoIndex, or the mode this one draws exactly as
    unsigned flags;    // OutputModeFlag bits
    LayoutGeometry layout;
    const GUID *inputLayout;  // the input layout of the same geometry, or null
    AnaglyphChannels anaglyph;
    RendererClasses classes;

    constexpr bool Has(OutputModeFlag f) const { return (flags & f) != 0; }
};

namespace OutputModes {
using C = LayoutCell;
// numX, numY, denX, denY, width factor, height factor, left cell, right cell.
constexpr LayoutGeometry kMonoLeft = {1.0f, 1.0f, 1.0f, 1.0f, 1, 1, C::Whole, C::Empty};
constexpr LayoutGeometry kMonoLeftHalfWidth = {0.5f, 1.0f, 1.0f, 1.0f, 1, 1, C::Whole, C::Empty};
constexpr LayoutGeometry kMonoRight = {1.0f, 1.0f, 1.0f, 1.0f, 1, 1, C::Empty, C::Whole};
constexpr LayoutGeometry kMonoRightHalfWidth = {0.5f, 1.0f, 1.0f, 1.0f, 1, 1, C::Empty, C::Whole};
constexpr LayoutGeometry kHLR = {1.0f, 1.0f, 2.0f, 1.0f, 2, 1, C::LeftHalf, C::RightHalf};
constexpr LayoutGeometry kHRL = {1.0f, 1.0f, 2.0f, 1.0f, 2, 1, C::RightHalf, C::LeftHalf};
constexpr LayoutGeometry kHHalfLR = {0.5f, 1.0f, 1.0f, 1.0f, 1, 1, C::LeftHalf, C::RightHalf};
constexpr LayoutGeometry kHHalfRL = {0.5f, 1.0f, 1.0f, 1.0f, 1, 1, C::RightHalf, C::LeftHalf};
constexpr LayoutGeometry kFullScreenSideBySide = {1.0f, 1.0f, 2.0f, 1.0f, 2, 1, C::LeftHalf, C::RightHalf};
constexpr LayoutGeometry kVLR = {1.0f, 1.0f, 1.0f, 2.0f, 1, 2, C::TopHalf, C::BottomHalf};
constexpr LayoutGeometry kVRL = {1.0f, 1.0f, 1.0f, 2.0f, 1, 2, C::BottomHalf, C::TopHalf};
constexpr LayoutGeometry kVHalfLR = {1.0f, 0.5f, 1.0f, 1.0f, 1, 1, C::TopHalf, C::BottomHalf};
constexpr LayoutGeometry kVHalfRL = {1.0f, 0.5f, 1.0f, 1.0f, 1, 1, C::BottomHalf, C::TopHalf};
constexpr LayoutGeometry kFullScreenTopBottom = {1.0f, 0.5f, 1.0f, 1.0f, 1, 1, C::BottomHalf, C::TopHalf};
// Interlaced, anaglyph and device outputs: both eyes over the whole target.
constexpr LayoutGeometry kWhole = kBothEyesWhole;

// Anaglyph channels: scheme, first colour, second colour, the GDI kernels'
// left-eye colour.
constexpr unsigned R = Channel_Red, G = Channel_Green, B = Channel_Blue;
constexpr AnaglyphChannels kRedCyan = {Anaglyph_RedCyan, R, G | B, GdiLeftColour::First};
constexpr AnaglyphChannels kRedBlue = {Anaglyph_RedBlue, R, B, GdiLeftColour::First};
constexpr AnaglyphChannels kRedGreen = {Anaglyph_RedGreen, R, G, GdiLeftColour::Second};
constexpr AnaglyphChannels kGreenPurple = {Anaglyph_GreenPurple, G, R | B, GdiLeftColour::Second};
constexpr AnaglyphChannels kGreenBlue = {Anaglyph_GreenBlue, G, B, GdiLeftColour::Second};
constexpr AnaglyphChannels kBlueYellow = {Anaglyph_BlueYellow, B, R | G, GdiLeftColour::Second};
constexpr AnaglyphChannels kNone = kNoAnaglyph;

constexpr unsigned kPlain = OutputMode_Plain;
constexpr unsigned kDevice = OutputMode_DeviceBound;
constexpr unsigned kStored = OutputMode_InCameraSetup;

// clang-format off
inline constexpr OutputModeRow kOutputModes[] = {
    // index, name, GUID, same as, flags, layout row, input layout of the same geometry, anaglyph,
    // {GDI family, Direct3D, OpenGL}
    {StereoOutput_RowInterlaced, "RowInterlaced", &GUID_StereoOutput_RowInterlaced, kNoIndex, kStored,
     kWhole, nullptr, kNone,
     {MakeRenderer<CRowInterlacedStereoSampleRenderer>, MakeRenderer<CRowInterlacedD3DStereoSampleRenderer>,
      MakeRenderer<CRowInterlacedStereoSampleOpenGLRenderer>}},
    {StereoOutput_ColumnInterlaced, "ColumnInterlaced", &GUID_StereoOutput_ColumnInterlaced, kNoIndex,
     kStored, kWhole, nullptr, kNone,
     {MakeRenderer<CColumnInterlacedStereoSampleRenderer>, MakeRenderer<CColumnInterlacedD3DStereoSampleRenderer>,
      MakeRenderer<CColumnInterlacedStereoSampleOpenGLRenderer>}},
    {StereoOutput_MonoLeft, "MonoLeft", &GUID_StereoOutput_MonoLeft, kNoIndex, kStored, kMonoLeft,
     &GUID_StereoLayout_MonoLeft, kNone,
     {MakeRenderer<CMonoLeftStereoSampleRenderer>, MakeRenderer<CMonoLeftD3DStereoSampleRenderer>,
      MakeRenderer<CMonoLeftStereoSampleOpenGLRenderer>}},
    {StereoOutput_MonoRight, "MonoRight", &GUID_StereoOutput_MonoRight, kNoIndex, kStored, kMonoRight,
     &GUID_StereoLayout_MonoRight, kNone,
     {MakeRenderer<CMonoRightStereoSampleRenderer>, MakeRenderer<CMonoRightD3DStereoSampleRenderer>,
      MakeRenderer<CMonoRightStereoSampleOpenGLRenderer>}},
    {StereoOutput_QuadBufferedStereo, "QuadBufferedStereo", &GUID_StereoOutput_QuadBufferedStereo, kNoIndex,
     kStored, kWhole, nullptr, kNone,
     {MakeQuadBufferedRenderer<false>, MakeQuadBufferedRenderer<false>, MakeQuadBufferedRenderer<true>}},
    {StereoOutput_HRL, "HRL", &GUID_StereoOutput_HRL, kNoIndex, kStored, kHRL,
     &GUID_StereoLayout_HRL, kNone,
     {MakeRenderer<CHRLStereoSampleRenderer>, MakeRenderer<CHRLD3DStereoSampleRenderer>,
      MakeRenderer<CHRLStereoSampleOpenGLRenderer>}},
    {StereoOutput_HHalfRL, "HHalfRL", &GUID_StereoOutput_HHalfRL, kNoIndex, kStored, kHHalfRL,
     &GUID_StereoLayout_HHalfRL, kNone,
     {MakeRenderer<CHHalfRLStereoSampleRenderer>, MakeRenderer<CHHalfRLD3DStereoSampleRenderer>,
      MakeRenderer<CHHalfRLStereoSampleOpenGLRenderer>}},
    {StereoOutput_VRL, "VRL", &GUID_StereoOutput_VRL, kNoIndex, kStored, kVRL,
     &GUID_StereoLayout_VRL, kNone,
     {MakeRenderer<CVRLStereoSampleRenderer>, MakeRenderer<CVRLD3DStereoSampleRenderer>,
      MakeRenderer<CVRLStereoSampleOpenGLRenderer>}},
    {StereoOutput_VHalfRL, "VHalfRL", &GUID_StereoOutput_VHalfRL, kNoIndex, kStored, kVHalfRL,
     &GUID_StereoLayout_VHalfRL, kNone,
     {MakeRenderer<CVHalfRLStereoSampleRenderer>, MakeRenderer<CVHalfRLD3DStereoSampleRenderer>,
      MakeRenderer<CVHalfRLStereoSampleOpenGLRenderer>}},
    {StereoOutput_FullScreenTopBottom, "FullScreenTopBottom", &GUID_StereoOutput_FullScreenTopBottom, kNoIndex,
     kStored, kFullScreenTopBottom, nullptr, kNone,
     {MakeRenderer<CFullScreenTopBottomStereoSampleRenderer>, MakeRenderer<CFullScreenTopBottomD3DStereoSampleRenderer>,
      MakeRenderer<CFullScreenTopBottomStereoSampleOpenGLRenderer>}},
    {StereoOutput_FullScreenSideBySide, "FullScreenSideBySide", &GUID_StereoOutput_FullScreenSideBySide, kNoIndex,
     kStored, kFullScreenSideBySide, nullptr, kNone,
     {MakeRenderer<CFullScreenSideBySideStereoSampleRenderer>,
      MakeRenderer<CFullScreenSideBySideD3DStereoSampleRenderer>,
      MakeRenderer<CFullScreenSideBySideStereoSampleOpenGLRenderer>}},
    {StereoOutput_AnaglyphRedCyan, "AnaglyphRedCyan", &GUID_StereoOutput_AnaglyphRedCyan, kNoIndex, kStored,
     kWhole, nullptr, kRedCyan,
     {MakeSchemeRenderer<CBaseAnaglypRenderer>, MakeSchemeRenderer<CBaseDirect3DStereoSampleRenderer>,
      MakeRenderer<COpenGLRedCyanAnaglyphRenderer>}},
    {StereoOutput_AnaglyphRedBlue, "AnaglyphRedBlue", &GUID_StereoOutput_AnaglyphRedBlue, kNoIndex, kStored,
     kWhole, nullptr, kRedBlue,
     {MakeSchemeRenderer<CBaseAnaglypRenderer>, MakeSchemeRenderer<CBaseDirect3DStereoSampleRenderer>,
      MakeRenderer<COpenGLRedBlueAnaglyphRenderer>}},
    {StereoOutput_AnaglyphRedGreen, "AnaglyphRedGreen", &GUID_StereoOutput_AnaglyphRedGreen, kNoIndex,
     kStored, kWhole, nullptr, kRedGreen,
     {MakeSchemeRenderer<CBaseAnaglypRenderer>, MakeSchemeRenderer<CBaseDirect3DStereoSampleRenderer>,
      MakeRenderer<COpenGLRedGreenAnaglyphRenderer>}},
    // Index 14 is scheme 5 and index 15 scheme 4.
    {StereoOutput_AnaglyphGreenBlue, "AnaglyphGreenBlue", &GUID_StereoOutput_AnaglyphGreenBlue, kNoIndex,
     kStored, kWhole, nullptr, kGreenBlue,
     {MakeSchemeRenderer<CBaseAnaglypRenderer>, MakeSchemeRenderer<CBaseDirect3DStereoSampleRenderer>,
      MakeRenderer<COpenGLGreenBlueAnaglyphRenderer>}},
    {StereoOutput_AnaglyphGreenPurple, "AnaglyphGreenPurple", &GUID_StereoOutput_AnaglyphGreenPurple, kNoIndex,
     kStored, kWhole, nullptr, kGreenPurple,
     {MakeSchemeRenderer<CBaseAnaglypRenderer>, MakeSchemeRenderer<CBaseDirect3DStereoSampleRenderer>,
      MakeRenderer<COpenGLGreenPurpleAnaglyphRenderer>}},
    {StereoOutput_AnaglyphBlueYellow, "AnaglyphBlueYellow", &GUID_StereoOutput_AnaglyphBlueYellow, kNoIndex,
     kStored, kWhole, nullptr, kBlueYellow,
     {MakeSchemeRenderer<CBaseAnaglypRenderer>, MakeSchemeRenderer<CBaseDirect3DStereoSampleRenderer>,
      MakeRenderer<COpenGLBlueYellowAnaglyphRenderer>}},
    {StereoOutput_SoftwarePageFlipping, "SoftwarePageFlipping", &GUID_StereoOutput_SoftwarePageFlipping, kNoIndex,
     kDevice | kStored, kWhole, nullptr, kNone,
     EveryFamily(MakePageFlippingRenderer<0>)},
    // Nine-view is an OpenGL renderer whatever the family.
    {StereoOutput_Multi9ViewTo3View, "Multi9ViewTo3View", &GUID_StereoOutput_Multi9ViewTo3View, kNoIndex,
     kDevice, kWhole, nullptr, kNone, EveryFamily(MakeRenderer<CMulti9ViewTo3ViewRenderer>)},
    {StereoOutput_IWearVR920, "IWearVR920", &GUID_StereoOutput_IWearVR920, kNoIndex, kDevice,
     kWhole, nullptr, kNone, EveryFamily(MakePageFlippingRenderer<1>)},
    {StereoOutput_VLR, "VLR", &GUID_StereoOutput_VLR, kNoIndex, kStored, kVLR,
     &GUID_StereoLayout_VLR, kNone,
     {MakeRenderer<CVLRStereoSampleRenderer>, MakeRenderer<CVLRD3DStereoSampleRenderer>,
      MakeRenderer<CVLRStereoSampleOpenGLRenderer>}},
    {StereoOutput_HLR, "HLR", &GUID_StereoOutput_HLR, kNoIndex, kStored, kHLR,
     &GUID_StereoLayout_HLR, kNone,
     {MakeRenderer<CHLRStereoSampleRenderer>, MakeRenderer<CHLRD3DStereoSampleRenderer>,
      MakeRenderer<CHLRStereoSampleOpenGLRenderer>}},
    {StereoOutput_HHalfLR, "HHalfLR", &GUID_StereoOutput_HHalfLR, kNoIndex, kStored, kHHalfLR,
     &GUID_StereoLayout_HHalfLR, kNone,
     {MakeRenderer<CHHalfLRStereoSampleRenderer>, MakeRenderer<CHHalfLRD3DStereoSampleRenderer>,
      MakeRenderer<CHHalfLRStereoSampleOpenGLRenderer>}},
    {StereoOutput_VHalfLR, "VHalfLR", &GUID_StereoOutput_VHalfLR, kNoIndex, kStored, kVHalfLR,
     &GUID_StereoLayout_VHalfLR, kNone,
     {MakeRenderer<CVHalfLRStereoSampleRenderer>, MakeRenderer<CVHalfLRD3DStereoSampleRenderer>,
      MakeRenderer<CVHalfLRStereoSampleOpenGLRenderer>}},
    {StereoOutput_Z800, "Z800", &GUID_StereoOutput_Z800, kNoIndex, kDevice, kWhole, nullptr,
     kNone, EveryFamily(MakeRenderer<CZ800D3DStereoSampleRenderer>)},
    // No GUID of its own: it is stored and drawn as full-screen side by side.
    {StereoOutput_FullScreen3DTVSideBySide, "FullScreen3DTVSideBySide", nullptr, StereoOutput_FullScreenSideBySide,
     kPlain, kFullScreenSideBySide, nullptr, kNone, {}},
    {StereoOutput_MonoLeftHalfWidth, "MonoLeftHalfWidth", &GUID_StereoOutput_MonoLeftHalfWidth, kNoIndex,
     kPlain, kMonoLeftHalfWidth, nullptr, kNone,
     {MakeRenderer<CMonoLeftHalfWidthStereoSampleRenderer>, MakeRenderer<CMonoLeftHalfWidthD3DStereoSampleRenderer>,
      MakeRenderer<CMonoLeftHalfWidthStereoSampleOpenGLRenderer>}},
    {StereoOutput_MonoRightHalfWidth, "MonoRightHalfWidth", &GUID_StereoOutput_MonoRightHalfWidth, kNoIndex,
     kPlain, kMonoRightHalfWidth, nullptr, kNone,
     {MakeRenderer<CMonoRightHalfWidthStereoSampleRenderer>,
      MakeRenderer<CMonoRightHalfWidthD3DStereoSampleRenderer>,
      MakeRenderer<CMonoRightHalfWidthStereoSampleOpenGLRenderer>}},
    // Older GUIDs still found in stored settings, without an index.
    {kNoIndex, "FullScreenSideBySide2", &GUID_StereoOutput_FullScreenSideBySide2, StereoOutput_FullScreenSideBySide,
     kPlain, kFullScreenSideBySide, nullptr, kNone, {}},
    {kNoIndex, "IWearVR920b", &GUID_StereoOutput_IWearVR920b, StereoOutput_IWearVR920, kDevice,
     kWhole, nullptr, kNone, {}},
};
// clang-format on
}  // namespace OutputModes

using OutputModes::kOutputModes;

inline constexpr size_t kOutputModeCount = sizeof kOutputModes / sizeof kOutputModes[0];

// The row of a Renderer index, or null for 20 and anything outside the table.
constexpr const OutputModeRow *FindOutputModeByIndex(int index)
{
    for (const OutputModeRow &row : kOutputModes) {
        if (row.index == index && index != kNoIndex)
            return &row;
    }
    return nullptr;
}

// The row a row draws as: itself, or the row of the mode it is the same as.
constexpr const OutputModeRow &DrawnAs(const OutputModeRow &row)
{
    const OutputModeRow *same = row.sameAs == kNoIndex ? nullptr : FindOutputModeByIndex(row.sameAs);
    return same ? *same : row;
}

// The row of an output-mode GUID (the first that carries it), or null.
const OutputModeRow *FindOutputMode(REFGUID mode);

// The GUID a row is stored by: its own, or that of the mode it is the same as.
constexpr const GUID *StoredGuid(const OutputModeRow &row) { return row.guid ? row.guid : DrawnAs(row).guid; }

// The layout row of a mode by its index (the whole target for an unknown index).
constexpr const LayoutGeometry &OutputModeLayout(int index)
{
    const OutputModeRow *row = FindOutputModeByIndex(index);
    return row ? row->layout : kBothEyesWhole;
}

// The channels of an anaglyph scheme (1 to 6); every channel for any other value.
constexpr AnaglyphChannels AnaglyphChannelsOf(int scheme)
{
    for (const OutputModeRow &row : kOutputModes) {
        if (row.anaglyph.scheme == scheme && scheme != Anaglyph_None)
            return row.anaglyph;
    }
    return kNoAnaglyph;
}

// Checked when compiling: each index is written once, and every row is
// stored and drawn by a row with a GUID of its own.
constexpr bool OutputModeTableIsWhole()
{
    for (size_t i = 0; i < kOutputModeCount; ++i) {
        const OutputModeRow &row = kOutputModes[i];
        for (size_t j = i + 1; j < kOutputModeCount; ++j) {
            if (row.index != kNoIndex && kOutputModes[j].index == row.index)
                return false;
        }
        const OutputModeRow &drawn = DrawnAs(row);
        if (!drawn.guid || drawn.sameAs != kNoIndex)
            return false;
    }
    return true;
}
static_assert(OutputModeTableIsWhole(), "an output mode is written twice or draws as no mode");
