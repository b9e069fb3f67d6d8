// Lets the owner of the Windows Media reader source filter receive the reader's
// credential requests and status reports (buffering, end of file, errors).
#pragma once
#include <windows.h>
#include <unknwn.h>
#include <wmsdk.h>

// {298FAB56-5A60-4D6C-8D7D-0E23939101E9}
static const GUID IID_IORVASFReaderSource = {
    0x298fab56, 0x5a60, 0x4d6c, {0x8d, 0x7d, 0x0e, 0x23, 0x93, 0x91, 0x01, 0xe9}};

struct IORVASFReaderSource : public IUnknown {
    // The callbacks are not held references: the owner keeps them alive while the
    // filter lives or clears them first.
    virtual HRESULT STDMETHODCALLTYPE SetCredentialCallback(IWMCredentialCallback *pCallback) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetStatusCallback(IWMStatusCallback *pCallback) = 0;
};
