/*
 * Handles allocator negotiation for the renderer's input pin. GetAllocator offers the filter's own
 * image allocator. GetAllocatorRequirements asks only for the buffer count given at construction.
 * NotifyAllocator imposes that count on whichever allocator upstream picked, hands it to the base
 * pin, and then tells the drawing bridge whether the pick was the filter's own allocator. All
 * pin-side allocator changes happen under the interface lock passed in.
 */
#include "filters/stereorenderer/JovStereoRendererInputPin.h"

#include "filters/stereorenderer/JovStereoDrawImage.h"
#include "filters/stereorenderer/JovStereoRenderer.h"

CJovStereoRendererInputPin::CJovStereoRendererInputPin(CJovStereoRenderer *pRenderer,
                                                       CCritSec *pInterfaceLock, HRESULT *phr,
                                                       LONG minBuffers)
    : CRendererInputPin(pRenderer, phr, L"Input"), m_pFilter(pRenderer), m_pInterfaceLock(pInterfaceLock),
      m_nMinBuffers(minBuffers)
{
}

STDMETHODIMP CJovStereoRendererInputPin::GetAllocator(IMemAllocator **ppAllocator)
{
    if (!ppAllocator)
        return E_POINTER;
    CAutoLock lock(m_pInterfaceLock);
    // The first call stores the filter's allocator and adds the reference the pin keeps. The
    // AddRef below is the caller's, so each call hands out one reference of its own.
    if (!m_pAllocator) {
        m_pAllocator = m_pFilter->GetImageAllocator();
        m_pAllocator->AddRef();
    }
    m_pAllocator->AddRef();
    *ppAllocator = m_pAllocator;
    return S_OK;
}

STDMETHODIMP CJovStereoRendererInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES *pProps)
{
    if (!pProps)
        return E_POINTER;
    // Zero size, alignment 1 and no prefix leave those properties to the allocator. Only the
    // buffer count is a demand.
    pProps->cBuffers = m_nMinBuffers;
    pProps->cbBuffer = 0;
    pProps->cbAlign = 1;
    pProps->cbPrefix = 0;
    return S_OK;
}

STDMETHODIMP CJovStereoRendererInputPin::NotifyAllocator(IMemAllocator *pAllocator, BOOL bReadOnly)
{
    if (!pAllocator)
        return E_POINTER;
    CAutoLock lock(m_pInterfaceLock);
    ALLOCATOR_PROPERTIES wanted = {};
    HRESULT hr = GetAllocatorRequirements(&wanted);
    if (FAILED(hr))
        return hr;
    ALLOCATOR_PROPERTIES props = {};
    hr = pAllocator->GetProperties(&props);
    if (FAILED(hr))
        return hr;
    // The count is changed only when it differs, and every other property is kept as the allocator
    // reports it. If the allocator grants fewer buffers, the connection fails; for example, 10
    // asked and 8 granted gives E_FAIL.
    if (props.cBuffers != wanted.cBuffers) {
        ALLOCATOR_PROPERTIES request = props;
        request.cBuffers = wanted.cBuffers;
        ALLOCATOR_PROPERTIES actual = {};
        hr = pAllocator->SetProperties(&request, &actual);
        if (FAILED(hr))
            return hr;
        if (actual.cBuffers < wanted.cBuffers)
            return E_FAIL;
    }
    hr = CRendererInputPin::NotifyAllocator(pAllocator, bReadOnly);
    if (FAILED(hr))
        return hr;
    CJovStereoDrawImage *bridge = m_pFilter->GetDrawImage();
    if (bridge) {
        // The bridge is first set to FALSE. It is switched to TRUE only when the allocator is the
        // filter's own, compared by pointer, so a foreign allocator leaves it FALSE.
        bridge->NotifyAllocator(FALSE);
        IMemAllocator *own = m_pFilter->GetImageAllocator();
        if (pAllocator == own)
            bridge->NotifyAllocator(TRUE);
    }
    return S_OK;
}
