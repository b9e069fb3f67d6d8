/*
 * Implements INSSBuffer with a reference count that starts at one. The bytes are either storage
 * the object owns and only ever grows (Allocate) or memory borrowed from elsewhere (View).
 * CreateSized serves allocation requests from sinks and the writer. CJovNSSBufferSlot keeps one
 * object and hands it out again only while its count is one, so a taker that kept a reference
 * never has its bytes refilled.
 */
#include "platform/wmwriter/JovNSSBuffer.h"

#include <new>

EXTERN_C const IID IID_INSSBuffer;

CJovNSSBuffer *CJovNSSBuffer::Create() { return new (std::nothrow) CJovNSSBuffer(); }

HRESULT CJovNSSBuffer::CreateSized(DWORD size, INSSBuffer **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CJovNSSBuffer *b = Create();
    if (!b)
        return E_OUTOFMEMORY;
    HRESULT hr = b->Allocate(size);
    // The new object holds only the single reference from Create, so this Release deletes it.
    if (FAILED(hr)) {
        b->Release();
        return hr;
    }
    *out = b;
    return S_OK;
}

HRESULT CJovNSSBuffer::Allocate(DWORD size)
{
    try {
        // Storage only grows: after Allocate(4096) then Allocate(1000), the max length stays 4096
        // and the length is 1000. A failed resize throws before any field changes, so the earlier
        // bytes and lengths remain.
        if (m_storage.size() < size)
            m_storage.resize(size);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    m_data = m_storage.data();
    m_max = static_cast<DWORD>(m_storage.size());
    m_length = size;
    return S_OK;
}

void CJovNSSBuffer::View(BYTE *data, DWORD length)
{
    m_data = data;
    // The max equals the viewed length, so SetLength can never reach past the borrowed bytes.
    m_length = m_max = length;
}

STDMETHODIMP CJovNSSBuffer::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_INSSBuffer) {
        *ppv = static_cast<INSSBuffer *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CJovNSSBuffer::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CJovNSSBuffer::Release()
{
    const LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0)
        delete this;
    return n;
}

STDMETHODIMP CJovNSSBuffer::GetLength(DWORD *pdwLength)
{
    if (!pdwLength)
        return E_POINTER;
    *pdwLength = m_length;
    return S_OK;
}

STDMETHODIMP CJovNSSBuffer::SetLength(DWORD dwLength)
{
    if (dwLength > m_max)
        return E_INVALIDARG;
    m_length = dwLength;
    return S_OK;
}

STDMETHODIMP CJovNSSBuffer::GetMaxLength(DWORD *pdwLength)
{
    if (!pdwLength)
        return E_POINTER;
    *pdwLength = m_max;
    return S_OK;
}

STDMETHODIMP CJovNSSBuffer::GetBuffer(BYTE **ppdwBuffer)
{
    if (!ppdwBuffer)
        return E_POINTER;
    *ppdwBuffer = m_data;
    return S_OK;
}

STDMETHODIMP CJovNSSBuffer::GetBufferAndLength(BYTE **ppdwBuffer, DWORD *pdwLength)
{
    if (!ppdwBuffer || !pdwLength)
        return E_POINTER;
    *ppdwBuffer = m_data;
    *pdwLength = m_length;
    return S_OK;
}

CJovNSSBufferSlot::~CJovNSSBufferSlot()
{
    if (m_buffer)
        m_buffer->Release();
}

CJovNSSBuffer *CJovNSSBufferSlot::Take()
{
    // Someone else still holds the buffer, so the slot drops its own reference. The old object
    // lives on until that holder releases it.
    if (m_buffer && !m_buffer->Exclusive()) {
        m_buffer->Release();
        m_buffer = nullptr;
    }
    if (!m_buffer)
        m_buffer = CJovNSSBuffer::Create();
    return m_buffer;
}
