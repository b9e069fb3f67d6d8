// The stereo renderer's input pin "Input": offers the filter's own image
// allocator and insists on ten buffers, so the draw thread can hold a frame
// while the decoder fills the next ones.
#pragma once
#include "platform/dshowbase/streams.h"

class CJovStereoRenderer;

class CJovStereoRendererInputPin : public CRendererInputPin {
public:
    CJovStereoRendererInputPin(CJovStereoRenderer *pRenderer, CCritSec *pInterfaceLock, HRESULT *phr,
                               LONG minBuffers);

    STDMETHODIMP GetAllocator(IMemAllocator **ppAllocator) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP QueryInternalConnections(IPin **, ULONG *) override { return E_NOTIMPL; }

private:
    CJovStereoRenderer *m_pFilter;
    CCritSec *m_pInterfaceLock;
    LONG m_nMinBuffers;
};
