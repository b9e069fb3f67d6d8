// The profile manager stand-in (IWMProfileManager, IWMProfileManager2): makes
// empty profiles and loads profiles from their PRX text. There are no system
// profiles here, and profiles are not saved back to text.
#pragma once
#include <windows.h>
#include <wmsdk.h>

class CJovWMProfileManager : public IWMProfileManager2 {
public:
    static CJovWMProfileManager *Create();  // one reference

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IWMProfileManager
    STDMETHODIMP CreateEmptyProfile(WMT_VERSION dwVersion, IWMProfile **ppProfile) override;
    STDMETHODIMP LoadProfileByID(REFGUID guidProfile, IWMProfile **ppProfile) override;
    STDMETHODIMP LoadProfileByData(const WCHAR *pwszProfile, IWMProfile **ppProfile) override;
    STDMETHODIMP SaveProfile(IWMProfile *pIWMProfile, WCHAR *pwszProfile, DWORD *pdwLength) override;
    STDMETHODIMP GetSystemProfileCount(DWORD *pcProfiles) override;
    STDMETHODIMP LoadSystemProfile(DWORD dwProfileIndex, IWMProfile **ppProfile) override;
    // IWMProfileManager2
    STDMETHODIMP GetSystemProfileVersion(WMT_VERSION *version) override;
    STDMETHODIMP SetSystemProfileVersion(WMT_VERSION version) override;

private:
    CJovWMProfileManager() = default;
    virtual ~CJovWMProfileManager() = default;

    volatile LONG m_cRef = 1;
    volatile LONG m_version = WMT_VER_9_0;
};
