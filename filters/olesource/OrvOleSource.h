// Live source that turns an OLE object owned by an ActiveX host (a Flash
// player or a web browser) into a video stream.
#pragma once
#include "platform/dshowbase/streams.h"
#include "filters/olesource/IOrvOleSource.h"

// {934643CD-F29E-414B-AAF1-AA5EA95DCC0C}
static const GUID CLSID_OrvOleSource = {
    0x934643cd, 0xf29e, 0x414b, {0xaa, 0xf1, 0xaa, 0x5e, 0xa9, 0x5d, 0xcc, 0x0c}};

class COrvOleSourceStream;

class COrvOleSource : public CSource, public IAMStreamConfig, public IOrvOleSource {
public:
    COrvOleSource(LPUNKNOWN pUnk, HRESULT *phr);
    ~COrvOleSource() override;
    static CUnknown *WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT *phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IOrvOleSource (handed to the pin)
    DECLARE_IORVOLESOURCE

    // IAMStreamConfig: the picture size comes from the object, not from here.
    STDMETHODIMP SetFormat(AM_MEDIA_TYPE *) override { return E_FAIL; }
    STDMETHODIMP GetFormat(AM_MEDIA_TYPE **) override { return E_FAIL; }
    STDMETHODIMP GetNumberOfCapabilities(int *, int *) override { return E_FAIL; }
    STDMETHODIMP GetStreamCaps(int, AM_MEDIA_TYPE **, BYTE *) override { return E_FAIL; }

private:
    COrvOleSourceStream *m_pStream = nullptr;  // owned through CSource's pin list
};
