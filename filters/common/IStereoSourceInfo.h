// How the frames a source delivers carry the two eyes, and the alignment
// corrections that belong to them.
#pragma once
#include <windows.h>
#include <unknwn.h>

// {44A08D27-6BCE-4A90-9421-BBF2E8F58A2B}
static const GUID IID_IStereoSourceInfo = {
    0x44a08d27, 0x6bce, 0x4a90, {0x94, 0x21, 0xbb, 0xf2, 0xe8, 0xf5, 0x8a, 0x2b}};

struct IStereoSourceInfo : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetIsStereo(short *pIsStereo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetStereoLayout(GUID *pLayout) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHorizontalCorrection(double *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVerticalCorrection(double *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetExtraCorrectionA(double *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetExtraCorrectionB(double *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetThetaCorrection(double *pValue) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBarrelCorrection(double *pValue) = 0;
};
