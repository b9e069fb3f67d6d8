// One stream of a profile made by the profile manager stand-in: its number,
// type, names, bitrate, buffer window and media type (IWMStreamConfig,
// IWMMediaProps, and IWMInputMediaProps when it describes a writer input).
#pragma once
#include <windows.h>
#include <wmsdk.h>
#include <string>
#include <nserror.h>
#include <vector>
#include "platform/asfstream/AsfHeader.h"

class CJovWMStreamConfig : public IWMStreamConfig, public IWMInputMediaProps {
public:
    static CJovWMStreamConfig *Create(const GUID &streamType);  // one reference
    CJovWMStreamConfig *Clone() const;                          // one reference

    // The media type with its format block, as a copy the caller owns the
    // storage of (pbFormat points into format).
    void MediaType(WM_MEDIA_TYPE *mt, std::vector<BYTE> *format) const;
    const std::wstring &Name() const { return m_name; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IWMStreamConfig
    STDMETHODIMP GetStreamType(GUID *pguidStreamType) override;
    STDMETHODIMP GetStreamNumber(WORD *pwStreamNum) override;
    STDMETHODIMP SetStreamNumber(WORD wStreamNum) override;
    STDMETHODIMP GetStreamName(WCHAR *pwszStreamName, WORD *pcchStreamName) override;
    STDMETHODIMP SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE pwszStreamName) override;
    STDMETHODIMP GetConnectionName(WCHAR *pwszInputName, WORD *pcchInputName) override;
    STDMETHODIMP SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE pwszInputName) override;
    STDMETHODIMP GetBitrate(DWORD *pdwBitrate) override;
    STDMETHODIMP SetBitrate(DWORD pdwBitrate) override;
    STDMETHODIMP GetBufferWindow(DWORD *pmsBufferWindow) override;
    STDMETHODIMP SetBufferWindow(DWORD msBufferWindow) override;
    // IWMMediaProps
    STDMETHODIMP GetType(GUID *pguidType) override;
    STDMETHODIMP GetMediaType(WM_MEDIA_TYPE *pType, DWORD *pcbType) override;
    STDMETHODIMP SetMediaType(WM_MEDIA_TYPE *pType) override;
    // IWMInputMediaProps (the connection name is the stream's)
    STDMETHODIMP GetGroupName(WCHAR *pwszName, WORD *pcchName) override;

private:
    explicit CJovWMStreamConfig(const GUID &type);
    virtual ~CJovWMStreamConfig() = default;

    volatile LONG m_cRef = 1;
    GUID m_type;
    WORD m_number = 0;
    std::wstring m_name;
    std::wstring m_connection;
    DWORD m_bitrate = 0;
    DWORD m_bufferWindow = 0;
    WM_MEDIA_TYPE m_mt = {};
    std::vector<BYTE> m_format;
};

// Copies a wide string into a caller's buffer of *pcch characters (the zero
// included); with a null buffer only the length needed is answered.
template <class Count> HRESULT JovCopyName(const std::wstring &s, WCHAR *buffer, Count *pcch)
{
    if (!pcch)
        return E_POINTER;
    const size_t needed = s.size() + 1;
    if (!buffer) {
        *pcch = static_cast<Count>(needed);
        return S_OK;
    }
    if (*pcch < needed) {
        *pcch = static_cast<Count>(needed);
        return kAsfBufferTooSmall;
    }
    memcpy(buffer, s.c_str(), needed * sizeof(WCHAR));
    *pcch = static_cast<Count>(needed);
    return S_OK;
}
