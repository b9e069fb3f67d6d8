// The stereo renderer filter's control interface: output mode, input layout,
// eye order, corrections, colour settings and the still picture. Every value
// set here takes effect at the next draw.
#pragma once
#include <windows.h>
#include <unknwn.h>
#include <strmif.h>

// {67332F81-43DB-4795-8971-0CD3D1EBFDC0}
static const IID IID_IPushMuxRenderer = {
    0x67332f81, 0x43db, 0x4795, {0x89, 0x71, 0x0c, 0xd3, 0xd1, 0xeb, 0xfd, 0xc0}};
// {7FB7C7E1-80DC-45AF-AC58-784215054EF0}
static const IID IID_IJovStereoRenderer = {
    0x7fb7c7e1, 0x80dc, 0x45af, {0xac, 0x58, 0x78, 0x42, 0x15, 0x05, 0x4e, 0xf0}};
// {22F8B3D9-FBAD-403F-BDED-FEB250EB00DF}
static const CLSID CLSID_JovStereoRenderer = {
    0x22f8b3d9, 0xfbad, 0x403f, {0xbd, 0xed, 0xfe, 0xb2, 0x50, 0xeb, 0x00, 0xdf}};

// Answered with the same table as IJovStereoRenderer; it declares nothing of
// its own.
struct IPushMuxRenderer : public IUnknown {};

// Callers reach these methods through the vtable in declaration order, so inserting, removing or
// reordering an entry moves the slot of every later one for already built callers.
// IPushMuxRenderer adds no slots, so GetCurrentSample sits right after IUnknown's three.
struct IJovStereoRenderer : public IPushMuxRenderer {
    virtual HRESULT STDMETHODCALLTYPE GetCurrentSample(IMediaSample **ppSample) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE *pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoWidth(LONG *pWidth) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoHeight(LONG *pHeight) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLeftFirst(LONG *pLeftFirst) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLeftFirst(LONG leftFirst) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetZoom(double *pZoom) = 0;
    // The same value is reachable as JovCorrection_Zoom through IJovStereoCorrections, which the
    // same object answers.
    virtual HRESULT STDMETHODCALLTYPE SetZoom(double zoom) = 0;
    // Modes and layouts are named by GUID and passed by reference.
    virtual HRESULT STDMETHODCALLTYPE SetOutputMode(REFGUID mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInputLayout(REFGUID layout) = 0;
    // The shift, rotation and barrel setters here are the ones that JovCorrection_Geometry groups
    // in IJovStereoCorrections; setting several one by one can let a frame be drawn with only some
    // of them changed.
    virtual HRESULT STDMETHODCALLTYPE SetVerticalCorrection(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVerticalCorrection(double *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHorizontalCorrection(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHorizontalCorrection(double *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetUseMuxSource(short value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetUseMuxSource(short *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAuxFlag(short value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAuxFlag(short *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetThetaCorrection(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetThetaCorrection(double *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBarrelCorrection(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBarrelCorrection(double *pValue) = 0;
    // IJovStereoCorrections states that the extra corrections are kept as floats, so a value read
    // back may differ from the double that was set in its low digits.
    virtual HRESULT STDMETHODCALLTYPE SetExtraCorrectionA(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetExtraCorrectionA(double *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetExtraCorrectionB(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetExtraCorrectionB(double *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDrawLibrary(LONG *pLibrary) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDrawLibrary(LONG library) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDrawLibraryQuality(LONG *pQuality) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDrawLibraryQuality(LONG quality) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetMediaType(const AM_MEDIA_TYPE *pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCurrentSample(IMediaSample *pSample) = 0;
    // SetCorrections in IJovStereoCorrections already redraws the current frame when a member
    // changes, so a caller using it needs no Repaint afterwards.
    virtual HRESULT STDMETHODCALLTYPE Repaint() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFlippedInput(LONG *pFlipped) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFlippedInput(LONG flipped) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSourceRectMode(BYTE *pMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSourceRectMode(BYTE mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsStereoOutput(BYTE *pStereo) = 0;
    // The gammas, intensity and transform type are the members that JovCorrection_Colour groups;
    // the gammas and intensity are likewise read back widened from floats.
    virtual HRESULT STDMETHODCALLTYPE GetGammaRed(double *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGammaRed(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGammaGreen(double *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGammaGreen(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetGammaBlue(double *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetGammaBlue(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIntensity(double *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetIntensity(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetColorTransformType(LONG *pType) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetColorTransformType(LONG type) = 0;
};
