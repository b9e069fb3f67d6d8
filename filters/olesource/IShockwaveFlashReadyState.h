// The part of the Flash player's automation interface the OLE source reads:
// the ready state is the first member after IDispatch (0 still loading,
// 1 uninitialised, 2 loaded, 3 interactive, 4 complete).
#pragma once
#include <windows.h>
#include <oaidl.h>

// {D27CDB6C-AE6D-11CF-96B8-444553540000}
static const GUID IID_IShockwaveFlash = {
    0xd27cdb6c, 0xae6d, 0x11cf, {0x96, 0xb8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

struct IShockwaveFlash : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_ReadyState(long *pState) = 0;
};
