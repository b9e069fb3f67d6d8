// Windows Media Format run-time declarations and the run-time bound entry points.
#pragma once
#include <windows.h>
#include <wmsdk.h>

// The rights flag the reader is created with for plain playback (WMT_RIGHTS is
// not declared by every header set).
constexpr DWORD kWmtRightPlayback = 0x00000001;

typedef HRESULT(WINAPI *PFN_WMCreateReader)(IUnknown *pUnkCert, DWORD dwRights, IWMReader **ppReader);

// WMCreateReader from wmvcore.dll, loaded on first use. Answers
// HRESULT_FROM_WIN32 of the load or lookup failure when the run time is missing.
HRESULT WINAPI WmvCreateReader(IUnknown *pUnkCert, DWORD dwRights, IWMReader **ppReader);
