/*
 * Registers or unregisters one filter, described by an AMOVIESETUP_FILTER, under the legacy
 * DirectShow filter category through IFilterMapper2, and creates a mapper when the caller passes
 * none.
 */
#include "platform/dshowbase/combase.h"

HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER *psetupdata, IFilterMapper2 *pIFM2,
                                   BOOL bRegister)
{
    // A null description or a null CLSID pointer gives S_FALSE, not an error.
    if (!psetupdata || !psetupdata->clsID)
        return S_FALSE;
    IFilterMapper2 *mapper = pIFM2;
    if (!mapper) {
        HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                      reinterpret_cast<void **>(&mapper));
        if (FAILED(hr))
            return hr;
    } else {
        // This AddRef balances the single Release at the end, whichever path supplied the mapper.
        mapper->AddRef();
    }
    HRESULT hr;
    if (bRegister) {
        REGFILTER2 rf2{};
        rf2.dwVersion = 1;
        rf2.dwMerit = psetupdata->dwMerit;
        rf2.cPins = psetupdata->nPins;
        rf2.rgPins = psetupdata->lpPin;
        hr = mapper->RegisterFilter(*psetupdata->clsID, psetupdata->strName, nullptr,
                                    &CLSID_LegacyAmFilterCategory, nullptr, &rf2);
    } else {
        hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *psetupdata->clsID);
        // Already gone is what was asked for.
        if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
            hr = S_OK;
    }
    mapper->Release();
    return hr;
}
