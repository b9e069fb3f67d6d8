// Binds the video-call source to the shared-memory control block of a key.
#pragma once
#include <windows.h>
#include <unknwn.h>

// {27D900E6-5EC5-422E-A455-09B55BFA379B}
static const GUID IID_IOrvSkypeSource = {
    0x27d900e6, 0x5ec5, 0x422e, {0xa4, 0x55, 0x09, 0xb5, 0x5b, 0xfa, 0x37, 0x9b}};

struct IOrvSkypeSource : public IUnknown {
    // 0 (or a negative key) creates a new control block.
    virtual HRESULT STDMETHODCALLTYPE SetKey(ULONG key) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetKey(ULONG *pKey) = 0;
};
