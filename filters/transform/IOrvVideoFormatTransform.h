// Chooses how the stereo format transform re-lays its frames: the input layout
// (Splitter index), the output mode (Renderer index) and the alignment
// corrections drawn into the output.
#pragma once
#include <windows.h>
#include <unknwn.h>

// {78764940-83AD-4871-96E7-8B5FC09BF427}
static const GUID IID_IOrvVideoFormatTransform = {
    0x78764940, 0x83ad, 0x4871, {0x96, 0xe7, 0x8b, 0x5f, 0xc0, 0x9b, 0xf4, 0x27}};

struct IOrvVideoFormatTransform : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFormat(int inputLayout, int outputMode, double horizontal,
                                                double vertical, double theta) = 0;
    // Every pointer is optional.
    virtual HRESULT STDMETHODCALLTYPE GetFormat(int *pInputLayout, int *pOutputMode, double *pHorizontal,
                                                double *pVertical, double *pTheta) = 0;
};
