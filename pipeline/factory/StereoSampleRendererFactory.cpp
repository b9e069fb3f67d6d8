/*
 * Builds the stereo sample renderer for an output mode. It looks the mode up in the output-mode
 * table and takes the row it is drawn as. It then calls one of that row's three makers: GDI,
 * OpenGL or Direct3D. The templates above are those makers; each allocates with nothrow new, so a
 * failed allocation returns null instead of throwing. The index entry point turns a control index
 * into a mode GUID and then follows the same path.
 */
#include "pipeline/factory/StereoSampleRendererFactory.h"
#include "pipeline/factory/OutputModeTable.h"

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

// The makers the output-mode table names.
template <class T> CBaseStereoSampleRenderer *MakeRenderer(const OutputModeRow &)
{
    return new (std::nothrow) T();
}

template <class T> CBaseStereoSampleRenderer *MakeSchemeRenderer(const OutputModeRow &row)
{
    return new (std::nothrow) T(row.anaglyph.scheme);
}

template <int PageFlipping> CBaseStereoSampleRenderer *MakePageFlippingRenderer(const OutputModeRow &)
{
    return new (std::nothrow) CIWearVR920D3DStereoSampleRenderer(PageFlipping);
}
// The page-flipping makers are instantiated with plain 0 and 1, so this ties those numbers to the
// renderer's mode constants.
static_assert(CIWearVR920D3DStereoSampleRenderer::PlainPageFlipping == 0 &&
                  CIWearVR920D3DStereoSampleRenderer::VR920 == 1,
              "the table names the page-flipping modes by number");

template <bool Textures> CBaseStereoSampleRenderer *MakeQuadBufferedRenderer(const OutputModeRow &)
{
    return new (std::nothrow) CBaseOpenGLStereoSampleRenderer(0, 0, Textures);
}

CBaseStereoSampleRenderer *CreateStereoSampleRenderer(REFGUID mode, int drawLibrary, bool forceGdi,
                                                      bool deviceAvailable)
{
    // Every renderer made here can hand frames to the OpenGL family.
    InstallOpenGLGpuRenderer();
    const OutputModeRow *found = FindOutputMode(mode);
    if (!found)
        return nullptr;
    const OutputModeRow &row = DrawnAs(*found);
    // A device-bound mode without its device falls back to MonoLeft in the same family, with
    // deviceAvailable passed on as false.
    if (row.Has(OutputMode_DeviceBound) && !deviceAvailable)
        return CreateStereoSampleRenderer(GUID_StereoOutput_MonoLeft, drawLibrary, forceGdi, false);
    const RendererClasses &c = row.classes;
    if (forceGdi)
        return c.gdi(row);
    return drawLibrary == DrawLibrary_OpenGL ? c.opengl(row) : c.direct3d(row);
}

CBaseStereoSampleRenderer *CreateStereoSampleRendererByIndex(int index, int drawLibrary, bool rightEye,
                                                             bool forceGdi, bool deviceAvailable)
{
    // Either index of a single-eye pair yields the eye that rightEye asks for; e.g. index MonoLeft
    // with rightEye true becomes MonoRight.
    if (index == StereoOutput_MonoLeft || index == StereoOutput_MonoRight)
        index = rightEye ? StereoOutput_MonoRight : StereoOutput_MonoLeft;
    else if (index == StereoOutput_MonoLeftHalfWidth || index == StereoOutput_MonoRightHalfWidth)
        index = rightEye ? StereoOutput_MonoRightHalfWidth : StereoOutput_MonoLeftHalfWidth;
    const GUID mode = StereoOutputIndexToGuid(index);
    if (IsEqualGUID(mode, GUID_NULL))
        return nullptr;
    return CreateStereoSampleRenderer(mode, drawLibrary, forceGdi, deviceAvailable);
}
