// The HTTP ASF reader's maker alone, for code that only passes it on (the ASF
// source's fallback seam): it needs no sockets, so including it cannot put
// Windows Sockets 2 after windows.h in the includer.
#pragma once
#include <windows.h>
#include <wmsdk.h>

// Makes the reader, in the shape of WMCreateReader (the certificate and rights
// are not used): the seam through which "ASF Source" reads http URLs when the
// platform's reader cannot open them.
HRESULT WINAPI JovCreateHttpAsfReader(IUnknown *pUnkCert, DWORD dwRights, IWMReader **ppReader);
