// "Vistrel File Source (Async.)": offers a local file or a downloaded URL as a
// byte stream to DirectShow's parsers.
#pragma once
#include "filters/common/IStereoSourceInfo.h"
#include "filters/asyncsource/OrvAsyncFileStream.h"
#include "filters/asyncsource/OrvAsyncReader.h"

class COrvAsyncFilter : public COrvAsyncReader, public IFileSourceFilter, public IStereoSourceInfo {
public:
    COrvAsyncFilter(LPUNKNOWN pUnk, HRESULT *phr);
    ~COrvAsyncFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IFileSourceFilter
    STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE *pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR *ppszFileName, AM_MEDIA_TYPE *pmt) override;

    // IStereoSourceInfo: no per-file stereo record is kept, so every file
    // reports plain (mono) content.
    STDMETHODIMP GetIsStereo(short *pIsStereo) override;
    STDMETHODIMP GetStereoLayout(GUID *pLayout) override;
    STDMETHODIMP GetHorizontalCorrection(double *pValue) override;
    STDMETHODIMP GetVerticalCorrection(double *pValue) override;
    STDMETHODIMP GetExtraCorrectionA(double *pValue) override;
    STDMETHODIMP GetExtraCorrectionB(double *pValue) override;
    STDMETHODIMP GetThetaCorrection(double *pValue) override;
    STDMETHODIMP GetBarrelCorrection(double *pValue) override;

    // For a web location (see COrvAsyncFileStream): how long its read in
    // Load may take, and, from any thread while Load runs, an end to that
    // read (its caller gave up on it): neither takes the filter's lock.
    void SetWebReadTimeout(DWORD timeoutMs) { m_FileStream.SetWebReadTimeout(timeoutMs); }
    void StopWebRead() { m_FileStream.StopWebRead(); }

private:
    COrvAsyncFileStream m_FileStream;
    LPWSTR m_pFileName = nullptr;
};
