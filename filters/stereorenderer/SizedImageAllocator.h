// An image allocator (DIB-section buffers for the connected format) that never
// hands out fewer buffers than a minimum fixed at construction.
#pragma once
#include "platform/dshowbase/streams.h"

class CSizedImageAllocator : public CImageAllocator {
public:
    CSizedImageAllocator(CBaseFilter *pFilter, LPCTSTR pName, HRESULT *phr, LONG minBuffers);
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES *pRequest, ALLOCATOR_PROPERTIES *pActual) override;
    LONG MinBuffers() const { return m_nMinBuffers; }

private:
    LONG m_nMinBuffers;
};
