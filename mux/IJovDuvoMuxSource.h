// The camera multiplexer's control interface: camera sources and settings, the
// composed output, the newest input samples, output mode and input layout,
// corrections, exposure and the test pattern. The control, the stereo renderer
// filter and the desktop programs drive the multiplexer through it.
#pragma once
#include "mux/IJovDuvoCameraCalibration.h"
#include <strmif.h>

// {37B9AD7A-19F3-491F-B38E-ED6482B13E3B}
static const IID IID_IJovDuvoMuxSource = {
    0x37b9ad7a, 0x19f3, 0x491f, {0xb3, 0x8e, 0xed, 0x64, 0x82, 0xb1, 0x3e, 0x3b}};

// Display names of the camera heads are held to this many characters (the
// terminating zero not counted); callers give buffers of MuxSourceNameSize.
constexpr size_t MuxSourceNameMax = 1023;
constexpr size_t MuxSourceNameSize = MuxSourceNameMax + 1;

struct IJovDuvoMuxSource : public IJovDuvoCameraCalibration {
    virtual HRESULT STDMETHODCALLTYPE GetLeftSource(char *name) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetLeftSource(const char *name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRightSource(char *name) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRightSource(const char *name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputWidth(LONG *width) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInputWidth(LONG width) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputHeight(LONG *height) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInputHeight(LONG height) = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveSettings() = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadSettings() = 0;
    virtual HRESULT STDMETHODCALLTYPE SaveSharedSettings() = 0;
    virtual HRESULT STDMETHODCALLTYPE LoadSharedSettings() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputSample(IMediaSample **sample) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputMediaType(AM_MEDIA_TYPE *pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputWidth(LONG *width) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputHeight(LONG *height) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEyeWidth(LONG *width) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrameRate(double *rate) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFrameRate(double rate) = 0;
    // 1 when both input pins are connected, else 0.
    virtual HRESULT STDMETHODCALLTYPE IsStereoConnected() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutputMode(const GUID *mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetOutputMode(GUID *mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAnalyseFrames(short analyse) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAnalyseFrames(short *analyse) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRenderTestPattern(short render) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRenderTestPattern(short *render) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLeftSample(IMediaSample **sample) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLeftMediaType(AM_MEDIA_TYPE *pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRightSample(IMediaSample **sample) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRightMediaType(AM_MEDIA_TYPE *pmt) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInputLayout(const GUID *layout) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputLayout(GUID *layout) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInterpolationMode(LONG mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInterpolationMode(LONG *mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBarrelCorrection(double *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetThetaCorrection(double *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHorizontalCorrection(double *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVerticalCorrection(double *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetExposure(double *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetExposure(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetExposureAuto(short *value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetExposureAuto(short value) = 0;
};
