#include "platform/wmwriter/JovWMStreamConfig.h"

#include <new>

// The media type's major type starts equal to the stream type, which SetMediaType later requires
// to match.
CJovWMStreamConfig::CJovWMStreamConfig(const GUID &type) : m_type(type) { m_mt.majortype = type; }

CJovWMStreamConfig *CJovWMStreamConfig::Create(const GUID &streamType)
{
    return new (std::nothrow) CJovWMStreamConfig(streamType);
}

CJovWMStreamConfig *CJovWMStreamConfig::Clone() const
{
    CJovWMStreamConfig *c = Create(m_type);
    if (!c)
        return nullptr;
    c->m_number = m_number;
    c->m_name = m_name;
    c->m_connection = m_connection;
    c->m_bitrate = m_bitrate;
    c->m_bufferWindow = m_bufferWindow;
    c->m_mt = m_mt;
    c->m_format = m_format;
    // Without this step, the clone's pbFormat would still point into this object's vector and
    // would dangle once this object is freed.
    c->m_mt.pbFormat = c->m_format.empty() ? nullptr : c->m_format.data();
    return c;
}

// The returned pbFormat points into *format, so the caller must keep that vector alive while mt is
// in use. pUnk is cleared so no reference is handed out.
void CJovWMStreamConfig::MediaType(WM_MEDIA_TYPE *mt, std::vector<BYTE> *format) const
{
    *format = m_format;
    *mt = m_mt;
    mt->pUnk = nullptr;
    mt->pbFormat = format->empty() ? nullptr : format->data();
}

STDMETHODIMP CJovWMStreamConfig::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    // IWMMediaProps and IWMInputMediaProps both get the IWMInputMediaProps pointer, and one AddRef
    // covers every identity.
    if (riid == IID_IUnknown || riid == IID_IWMStreamConfig)
        *ppv = static_cast<IWMStreamConfig *>(this);
    else if (riid == IID_IWMMediaProps || riid == IID_IWMInputMediaProps)
        *ppv = static_cast<IWMInputMediaProps *>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CJovWMStreamConfig::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CJovWMStreamConfig::Release()
{
    const LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0)
        delete this;
    return n;
}

// IWMStreamConfig

STDMETHODIMP CJovWMStreamConfig::GetStreamType(GUID *pguidStreamType)
{
    if (!pguidStreamType)
        return E_POINTER;
    *pguidStreamType = m_type;
    return S_OK;
}

STDMETHODIMP CJovWMStreamConfig::GetStreamNumber(WORD *pwStreamNum)
{
    if (!pwStreamNum)
        return E_POINTER;
    *pwStreamNum = m_number;
    return S_OK;
}

STDMETHODIMP CJovWMStreamConfig::SetStreamNumber(WORD wStreamNum)
{
    // ASF numbers streams 1 to 127.
    if (wStreamNum < 1 || wStreamNum > 127)
        return NS_E_INVALID_STREAM;
    m_number = wStreamNum;
    return S_OK;
}

STDMETHODIMP CJovWMStreamConfig::GetStreamName(WCHAR *pwszStreamName, WORD *pcchStreamName)
{
    return JovCopyName(m_name, pwszStreamName, pcchStreamName);
}

STDMETHODIMP CJovWMStreamConfig::SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE pwszStreamName)
{
    if (!pwszStreamName)
        return E_POINTER;
    m_name = pwszStreamName;
    return S_OK;
}

STDMETHODIMP CJovWMStreamConfig::GetConnectionName(WCHAR *pwszInputName, WORD *pcchInputName)
{
    return JovCopyName(m_connection, pwszInputName, pcchInputName);
}

STDMETHODIMP CJovWMStreamConfig::SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE pwszInputName)
{
    if (!pwszInputName)
        return E_POINTER;
    m_connection = pwszInputName;
    return S_OK;
}

STDMETHODIMP CJovWMStreamConfig::GetBitrate(DWORD *pdwBitrate)
{
    if (!pdwBitrate)
        return E_POINTER;
    *pdwBitrate = m_bitrate;
    return S_OK;
}

STDMETHODIMP CJovWMStreamConfig::SetBitrate(DWORD pdwBitrate)
{
    m_bitrate = pdwBitrate;
    return S_OK;
}

STDMETHODIMP CJovWMStreamConfig::GetBufferWindow(DWORD *pmsBufferWindow)
{
    if (!pmsBufferWindow)
        return E_POINTER;
    *pmsBufferWindow = m_bufferWindow;
    return S_OK;
}

STDMETHODIMP CJovWMStreamConfig::SetBufferWindow(DWORD msBufferWindow)
{
    m_bufferWindow = msBufferWindow;
    return S_OK;
}

// IWMMediaProps

STDMETHODIMP CJovWMStreamConfig::GetType(GUID *pguidType) { return GetStreamType(pguidType); }

STDMETHODIMP CJovWMStreamConfig::GetMediaType(WM_MEDIA_TYPE *pType, DWORD *pcbType)
{
    // A null pType makes this a size query. Otherwise the caller's buffer must hold the structure
    // followed by the format block. With a 20-byte format, needed is sizeof(WM_MEDIA_TYPE) + 20,
    // and a smaller *pcbType gets that size back with kAsfBufferTooSmall.
    if (!pcbType)
        return E_POINTER;
    const DWORD needed = static_cast<DWORD>(sizeof(WM_MEDIA_TYPE) + m_format.size());
    if (!pType) {
        *pcbType = needed;
        return S_OK;
    }
    if (*pcbType < needed) {
        *pcbType = needed;
        return kAsfBufferTooSmall;
    }
    *pType = m_mt;
    pType->pUnk = nullptr;
    pType->cbFormat = static_cast<ULONG>(m_format.size());
    // The format block follows the structure in the caller's buffer.
    BYTE *format = reinterpret_cast<BYTE *>(pType + 1);
    if (!m_format.empty())
        memcpy(format, m_format.data(), m_format.size());
    pType->pbFormat = m_format.empty() ? nullptr : format;
    *pcbType = needed;
    return S_OK;
}

STDMETHODIMP CJovWMStreamConfig::SetMediaType(WM_MEDIA_TYPE *pType)
{
    if (!pType)
        return E_POINTER;
    // A format length with no bytes behind it is refused before anything changes.
    if (pType->cbFormat && !pType->pbFormat)
        return E_INVALIDARG;
    if (pType->majortype != m_type)
        return NS_E_INVALID_INPUT_FORMAT;
    try {
        // The bytes are copied first, so an allocation failure leaves the previous media type
        // whole.
        m_format.assign(pType->pbFormat, pType->pbFormat + pType->cbFormat);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    m_mt = *pType;
    m_mt.pUnk = nullptr;
    m_mt.pbFormat = m_format.empty() ? nullptr : m_format.data();
    return S_OK;
}

// IWMInputMediaProps

STDMETHODIMP CJovWMStreamConfig::GetGroupName(WCHAR *pwszName, WORD *pcchName)
{
    // No group name is stored, so callers always receive the empty string.
    return JovCopyName(std::wstring(), pwszName, pcchName);
}
