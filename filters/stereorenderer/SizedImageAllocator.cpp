/*
 * Caps a buffer request from below before the image allocator sees it: a request for 2 buffers
 * with a minimum of 4 asks for 4, while a larger count passes unchanged.
 */
#include "filters/stereorenderer/SizedImageAllocator.h"

CSizedImageAllocator::CSizedImageAllocator(CBaseFilter *pFilter, LPCTSTR pName, HRESULT *phr, LONG minBuffers)
    : CImageAllocator(pFilter, pName, phr), m_nMinBuffers(minBuffers)
{
}

STDMETHODIMP CSizedImageAllocator::SetProperties(ALLOCATOR_PROPERTIES *pRequest,
                                                 ALLOCATOR_PROPERTIES *pActual)
{
    if (!pRequest || !pActual)
        return E_POINTER;
    ALLOCATOR_PROPERTIES request = *pRequest;
    // The caller's request is copied, so only the count sent on is raised and *pRequest stays as
    // given.
    if (request.cBuffers < m_nMinBuffers)
        request.cBuffers = m_nMinBuffers;
    return CImageAllocator::SetProperties(&request, pActual);
}
