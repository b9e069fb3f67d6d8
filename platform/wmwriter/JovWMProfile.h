// A Windows Media profile made by the profile manager stand-in: a name, a
// description and its streams in order (IWMProfile). Streams are copied in and
// out, as the platform's profile does, so a caller's changes count only once
// given back with AddStream or ReconfigStream.
#pragma once
#include "platform/wmwriter/JovWMStreamConfig.h"

class CJovWMProfile : public IWMProfile {
public:
    static CJovWMProfile *Create();  // one reference

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IWMProfile
    STDMETHODIMP GetVersion(WMT_VERSION *pdwVersion) override;
    STDMETHODIMP GetName(WCHAR *pwszName, DWORD *pcchName) override;
    STDMETHODIMP SetName(const WCHAR *pwszName) override;
    STDMETHODIMP GetDescription(WCHAR *pwszDescription, DWORD *pcchDescription) override;
    STDMETHODIMP SetDescription(const WCHAR *pwszDescription) override;
    STDMETHODIMP GetStreamCount(DWORD *pcStreams) override;
    STDMETHODIMP GetStream(DWORD dwStreamIndex, IWMStreamConfig **ppConfig) override;
    STDMETHODIMP GetStreamByNumber(WORD wStreamNum, IWMStreamConfig **ppConfig) override;
    STDMETHODIMP RemoveStream(IWMStreamConfig *pConfig) override;
    STDMETHODIMP RemoveStreamByNumber(WORD wStreamNum) override;
    STDMETHODIMP AddStream(IWMStreamConfig *pConfig) override;
    STDMETHODIMP ReconfigStream(IWMStreamConfig *pConfig) override;
    STDMETHODIMP CreateNewStream(REFGUID guidStreamType, IWMStreamConfig **ppConfig) override;
    STDMETHODIMP GetMutualExclusionCount(DWORD *pcME) override;
    STDMETHODIMP GetMutualExclusion(DWORD dwMEIndex, IWMMutualExclusion **ppME) override;
    STDMETHODIMP RemoveMutualExclusion(IWMMutualExclusion *pME) override;
    STDMETHODIMP AddMutualExclusion(IWMMutualExclusion *pME) override;
    STDMETHODIMP CreateNewMutualExclusion(IWMMutualExclusion **ppME) override;

private:
    CJovWMProfile() = default;
    virtual ~CJovWMProfile();
    int IndexOf(WORD number) const;
    // A copy of any IWMStreamConfig with its media type, in the stand-in's class.
    static HRESULT CopyConfig(IWMStreamConfig *pConfig, CJovWMStreamConfig **ppCopy);

    volatile LONG m_cRef = 1;
    CRITICAL_SECTION m_csStreams;  // guards everything below
    bool m_lockMade = (InitializeCriticalSection(&m_csStreams), true);
    std::wstring m_name;
    std::wstring m_description;
    std::vector<CJovWMStreamConfig *> m_streams;  // held references
};
