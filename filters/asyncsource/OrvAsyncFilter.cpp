/*
 * Implements the async file source filter on COrvAsyncReader, with COrvAsyncFileStream as its byte
 * source. Load converts the wide name to ANSI and opens the stream under m_csFilter. Only if the
 * open succeeds are the name copy and media type replaced. GetCurFile hands back a CoTaskMemAlloc
 * copy of that name and type under the same lock. The stereo getters all answer fixed defaults
 * with E_FAIL.
 */
#include "filters/asyncsource/OrvAsyncFilter.h"
#include "common/OutParam.h"
#include <cwchar>
#include <vector>

COrvAsyncFilter::COrvAsyncFilter(LPUNKNOWN pUnk, HRESULT *phr)
    : COrvAsyncReader("Vistrel File Source (Async.)", pUnk, &m_FileStream, phr)
{
}

COrvAsyncFilter::~COrvAsyncFilter()
{
    // The engine (a base member) outlives the stream (ours): let no read run
    // into a stream that is going away.
    m_Io.BeginFlush();
    m_FileStream.Close();
    delete[] m_pFileName;
}

STDMETHODIMP COrvAsyncFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter *>(this), ppv);
    if (riid == IID_IStereoSourceInfo)
        return GetInterface(static_cast<IStereoSourceInfo *>(this), ppv);
    return COrvAsyncReader::NonDelegatingQueryInterface(riid, ppv);
}

// IFileSourceFilter

STDMETHODIMP COrvAsyncFilter::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE *pmt)
{
    if (!pszFileName)
        return E_POINTER;
    // Buffers are sized from the length: 10 characters give 21 ANSI bytes and an 11-character wide
    // copy, both including terminators.
    size_t cch = wcslen(pszFileName);
    // Two bytes per character covers every ANSI code page.
    std::vector<char> text;
    LPWSTR copy = nullptr;
    try {
        text.resize(cch * 2 + 1);
        // Allocation happens before the lock is taken, and a failure returns with the filter's
        // state untouched.
        copy = new WCHAR[cch + 1];
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    WideCharToMultiByte(CP_ACP, 0, pszFileName, -1, text.data(), static_cast<int>(text.size()), nullptr,
                        nullptr);
    // Guarantees a terminator even if the conversion filled or failed to fill the buffer.
    text.back() = 0;
    memcpy(copy, pszFileName, (cch + 1) * sizeof(WCHAR));

    CAutoLock lock(&m_csFilter);
    // Runs with the filter lock held. A web read inside Open is ended through StopWebRead, which
    // does not take this lock.
    const HRESULT opened = m_FileStream.Open(text.data(), 0);
    if (FAILED(opened)) {
        delete[] copy;
        // A failed open keeps the previous file name and type. Only the not-allowed redirect
        // result is passed through; every other failure becomes E_FAIL.
        return opened == jov::kWebReadNotAllowed ? opened : E_FAIL;
    }
    delete[] m_pFileName;
    m_pFileName = copy;
    // The caller's type supplies the other fields, but its major type and subtype are replaced by
    // those from the stream's LoadMediaType.
    if (pmt)
        m_mt = *pmt;
    else
        m_mt = CMediaType();
    m_mt.SetType(m_FileStream.LoadMediaType().Type());
    m_mt.SetSubtype(m_FileStream.LoadMediaType().Subtype());
    return S_OK;
}

STDMETHODIMP COrvAsyncFilter::GetCurFile(LPOLESTR *ppszFileName, AM_MEDIA_TYPE *pmt)
{
    if (!ppszFileName)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *ppszFileName = nullptr;
    if (m_pFileName) {
        // The byte count includes the terminator, so the copy is a complete string. If no file was
        // loaded, the name is left null.
        size_t cb = (wcslen(m_pFileName) + 1) * sizeof(WCHAR);
        *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(cb));
        if (!*ppszFileName)
            return E_OUTOFMEMORY;
        memcpy(*ppszFileName, m_pFileName, cb);
    }
    // With a media type requested, the result is that of copying m_mt.
    if (pmt)
        return CopyMediaType(pmt, &m_mt);
    return S_OK;
}

// IStereoSourceInfo: a plain file carries no stereo information.

STDMETHODIMP COrvAsyncFilter::GetIsStereo(short *pIsStereo) { return Answer(pIsStereo, 0, E_FAIL); }
STDMETHODIMP COrvAsyncFilter::GetStereoLayout(GUID *pLayout) { return Answer(pLayout, GUID_NULL, E_FAIL); }
STDMETHODIMP COrvAsyncFilter::GetHorizontalCorrection(double *pValue) { return Answer(pValue, 0.0, E_FAIL); }
STDMETHODIMP COrvAsyncFilter::GetVerticalCorrection(double *pValue) { return Answer(pValue, 0.0, E_FAIL); }
STDMETHODIMP COrvAsyncFilter::GetExtraCorrectionA(double *pValue) { return Answer(pValue, 0.0, E_FAIL); }
STDMETHODIMP COrvAsyncFilter::GetExtraCorrectionB(double *pValue) { return Answer(pValue, 0.0, E_FAIL); }
STDMETHODIMP COrvAsyncFilter::GetThetaCorrection(double *pValue) { return Answer(pValue, 0.0, E_FAIL); }
STDMETHODIMP COrvAsyncFilter::GetBarrelCorrection(double *pValue) { return Answer(pValue, 0.0, E_FAIL); }
