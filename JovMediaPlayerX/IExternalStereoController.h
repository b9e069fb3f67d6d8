// The maker's optional external stereo controller: a local COM server that is
// told whether the picture is shown in hardware stereo and can show options of
// its own. No part of this system implements it; the control runs without it.
#pragma once
#include <windows.h>
#include <unknwn.h>
#include <oaidl.h>

// {11847E9B-BDE9-441E-96EA-BDE4C19D7D87}
constexpr CLSID CLSID_ExternalStereoController = {
    0x11847e9b, 0xbde9, 0x441e, {0x96, 0xea, 0xbd, 0xe4, 0xc1, 0x9d, 0x7d, 0x87}};
// {E389FC1D-DCCC-4756-A7F6-6A3C9FC80B14}
constexpr IID IID_IExternalStereoController = {
    0xe389fc1d, 0xdccc, 0x4756, {0xa7, 0xf6, 0x6a, 0x3c, 0x9f, 0xc8, 0x0b, 0x14}};

struct IExternalStereoController : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_StereoState(VARIANT_BOOL *state) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StereoState(VARIANT_BOOL state) = 0;
    virtual HRESULT STDMETHODCALLTYPE ShowOptions() = 0;
};
