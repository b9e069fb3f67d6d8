// The stereo renderer filter's view corrections and colour settings as one
// group: whatever members the caller names reach the renderer together, so
// no frame is drawn with some of them new and some old, and the group costs
// the caller one call (a control that applies its whole set, when it leaves
// full screen for example, used to make eleven). Answered by the same object
// as IJovStereoRenderer; its single setters stay as they are.
#pragma once
#include <windows.h>
#include <unknwn.h>

// Which members of JovViewCorrections a call sets or reads.
enum JovCorrectionField : DWORD {
    JovCorrection_Horizontal = 0x001,
    JovCorrection_Vertical = 0x002,
    JovCorrection_ExtraA = 0x004,
    JovCorrection_ExtraB = 0x008,
    JovCorrection_Theta = 0x010,
    JovCorrection_Barrel = 0x020,
    JovCorrection_GammaRed = 0x040,
    JovCorrection_GammaGreen = 0x080,
    JovCorrection_GammaBlue = 0x100,
    JovCorrection_Intensity = 0x200,
    JovCorrection_ColorTransformType = 0x400,
    JovCorrection_Zoom = 0x800,
    JovCorrection_Geometry = 0x03F,  // the shifts, rotation and barrel
    JovCorrection_Colour = 0x7C0,    // the gammas, intensity and transform type
    JovCorrection_All = 0xFFF,
};

// The values as the single setters take them (the extra corrections, gammas
// and intensity are kept as floats and read back widened).
struct JovViewCorrections {
    DWORD fields = 0;  // JovCorrectionField bits
    double horizontal = 0.0;
    double vertical = 0.0;
    double extraA = 0.0;
    double extraB = 0.0;
    double theta = 0.0;
    double barrel = 0.0;
    double gammaRed = 1.0;
    double gammaGreen = 1.0;
    double gammaBlue = 1.0;
    double intensity = 1.0;
    LONG colorTransformType = 3;
    double zoom = 0.0;
};

// {5B0E7C2A-9D41-4F63-A8E2-3C7D1B9F0A64}
static const IID IID_IJovStereoCorrections = {
    0x5b0e7c2a, 0x9d41, 0x4f63, {0xa8, 0xe2, 0x3c, 0x7d, 0x1b, 0x9f, 0x0a, 0x64}};

struct IJovStereoCorrections : public IUnknown {
    // Stores the named members at once; when any of them changed, the
    // current frame (a still or paused one too) is drawn again with them.
    // E_POINTER without a group, E_INVALIDARG for an unknown field bit.
    virtual HRESULT STDMETHODCALLTYPE SetCorrections(const JovViewCorrections *pCorrections) = 0;
    // Fills in every member and sets fields to JovCorrection_All.
    virtual HRESULT STDMETHODCALLTYPE GetCorrections(JovViewCorrections *pCorrections) = 0;
};
