// Live source for the frames a video-call program on this machine shares
// through named memory.
#pragma once
#include "platform/dshowbase/streams.h"
#include "filters/videocall/IOrvSkypeSource.h"

// {AB886FE7-FEB3-4293-AF98-426B05315DE1}
static const GUID CLSID_OrvSkypeSource = {
    0xab886fe7, 0xfeb3, 0x4293, {0xaf, 0x98, 0x42, 0x6b, 0x05, 0x31, 0x5d, 0xe1}};

class COrvSkypeSourceStream;

class COrvSkypeSource : public CSource, public IOrvSkypeSource {
public:
    COrvSkypeSource(LPUNKNOWN pUnk, HRESULT *phr);
    ~COrvSkypeSource() override;
    static CUnknown *WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT *phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    // A live source: no data is cued while paused.
    STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE *State) override;

    // IOrvSkypeSource (handed to the pin)
    STDMETHODIMP SetKey(ULONG key) override;
    STDMETHODIMP GetKey(ULONG *pKey) override;

private:
    COrvSkypeSourceStream *m_pStream = nullptr;  // owned through CSource's pin list
};
