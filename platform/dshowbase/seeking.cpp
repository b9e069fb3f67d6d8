/*
 * Provides seeking objects that forward IMediaSeeking and IMediaPosition requests to the upstream
 * pin's peer, plus a base that keeps a source's own positions. CPosPassThru looks up the peer's
 * IMediaSeeking for each call. Its IMediaPosition methods convert between seconds and 100 ns units
 * and funnel into the IMediaSeeking methods. CRendererPosPassThru also records the times of the
 * last drawn sample, so the current position reflects what was shown. CSourceSeeking stores start,
 * stop, duration and rate under a lock supplied by the caller, and calls ChangeStart, ChangeStop
 * or ChangeRate after each change.
 */
#include "platform/dshowbase/seeking.h"

// CPosPassThru

CPosPassThru::CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr, IPin *pPin)
    : CMediaPosition(pName, pUnk, phr), m_pPin(pPin)
{
    // A null pin is reported through phr. Every forwarding method relies on m_pPin being set.
    if (!pPin && phr)
        *phr = E_POINTER;
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    // Only IMediaSeeking is added here. Other interfaces are left to CMediaPosition.
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking *>(this), ppv);
    return CMediaPosition::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking **ppMS)
{
    *ppMS = nullptr;
    IPin *peer = nullptr;
    // Being unconnected or having a peer without IMediaSeeking are both reported as E_NOTIMPL. On
    // S_OK the caller owns the returned interface and must release it.
    HRESULT hr = m_pPin->ConnectedTo(&peer);
    if (FAILED(hr))
        return E_NOTIMPL;
    hr = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void **>(ppMS));
    peer->Release();
    return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// The base has no recorded time, so current-position queries always go upstream.
HRESULT CPosPassThru::GetMediaTime(LONGLONG *, LONGLONG *) { return E_FAIL; }

// Each forwarding call: find the upstream seeker, call it, let it go.
#define PASS_THROUGH(call)                                                                                   \
    IMediaSeeking *ms = nullptr;                                                                             \
    HRESULT hr = GetPeerSeeking(&ms);                                                                        \
    if (FAILED(hr))                                                                                          \
        return hr;                                                                                           \
    hr = ms->call;                                                                                           \
    ms->Release();                                                                                           \
    return hr

// PASS_THROUGH declares locals and returns, so it can be used only once per function and must be
// the last statement.
STDMETHODIMP CPosPassThru::GetCapabilities(DWORD *p) { PASS_THROUGH(GetCapabilities(p)); }
STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD *p) { PASS_THROUGH(CheckCapabilities(p)); }
STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID *p) { PASS_THROUGH(IsFormatSupported(p)); }
STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID *p) { PASS_THROUGH(QueryPreferredFormat(p)); }
STDMETHODIMP CPosPassThru::GetTimeFormat(GUID *p) { PASS_THROUGH(GetTimeFormat(p)); }
STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID *p) { PASS_THROUGH(IsUsingTimeFormat(p)); }
STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID *p) { PASS_THROUGH(SetTimeFormat(p)); }
STDMETHODIMP CPosPassThru::GetDuration(LONGLONG *p) { PASS_THROUGH(GetDuration(p)); }
STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG *p) { PASS_THROUGH(GetStopPosition(p)); }
STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG *pTarget, const GUID *pTargetFormat, LONGLONG Source,
                                             const GUID *pSourceFormat)
{
    PASS_THROUGH(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
STDMETHODIMP CPosPassThru::SetPositions(LONGLONG *pCurrent, DWORD dwCurrentFlags, LONGLONG *pStop,
                                        DWORD dwStopFlags)
{
    PASS_THROUGH(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG *pEarliest, LONGLONG *pLatest)
{
    PASS_THROUGH(GetAvailable(pEarliest, pLatest));
}
STDMETHODIMP CPosPassThru::SetRate(double dRate)
{
    // A zero rate is refused here without asking upstream.
    if (dRate == 0.0)
        return E_INVALIDARG;
    PASS_THROUGH(SetRate(dRate));
}
STDMETHODIMP CPosPassThru::GetRate(double *p) { PASS_THROUGH(GetRate(p)); }
STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG *p) { PASS_THROUGH(GetPreroll(p)); }

STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG *pCurrent)
{
    if (!pCurrent)
        return E_POINTER;
    LONGLONG start = 0, end = 0;
    // A recorded time from a drawn sample takes precedence over asking upstream.
    if (SUCCEEDED(GetMediaTime(&start, &end))) {
        *pCurrent = start;
        return S_OK;
    }
    PASS_THROUGH(GetCurrentPosition(pCurrent));
}

STDMETHODIMP CPosPassThru::GetPositions(LONGLONG *pCurrent, LONGLONG *pStop)
{
    LONGLONG start = 0, end = 0;
    // The stop position comes from upstream and the current position from the recorded time.
    // Upstream's result is returned even if it failed.
    if (pCurrent && SUCCEEDED(GetMediaTime(&start, &end))) {
        IMediaSeeking *ms = nullptr;
        HRESULT hr = GetPeerSeeking(&ms);
        if (FAILED(hr))
            return hr;
        LONGLONG ignored = 0;
        hr = ms->GetPositions(&ignored, pStop);
        ms->Release();
        *pCurrent = start;
        return hr;
    }
    // Used when pCurrent is null or no time is recorded.
    PASS_THROUGH(GetPositions(pCurrent, pStop));
}

#undef PASS_THROUGH

// Rounds half away from zero. For example, 0.12345678 s gives 1,234,567.8 + 0.5, which truncates
// to 1,234,568 units.
static LONGLONG FromSeconds(REFTIME s) { return static_cast<LONGLONG>(s * UNITS + (s < 0 ? -0.5 : 0.5)); }

// Calls one of the LONGLONG getters and divides its result by UNITS. On failure *out is left
// untouched and the error is returned.
HRESULT CPosPassThru::InSeconds(HRESULT (STDMETHODCALLTYPE CPosPassThru::*get)(LONGLONG *), REFTIME *out)
{
    if (!out)
        return E_POINTER;
    LONGLONG t = 0;
    HRESULT hr = (this->*get)(&t);
    if (SUCCEEDED(hr))
        *out = static_cast<REFTIME>(t) / UNITS;
    return hr;
}

STDMETHODIMP CPosPassThru::get_Duration(REFTIME *plength)
{
    return InSeconds(&CPosPassThru::GetDuration, plength);
}

STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME llTime)
{
    LONGLONG t = FromSeconds(llTime);
    // Sets only the start. AM_SEEKING_NoPositioning leaves the stop position as it is.
    return SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME *pllTime)
{
    return InSeconds(&CPosPassThru::GetCurrentPosition, pllTime);
}

STDMETHODIMP CPosPassThru::get_StopTime(REFTIME *pllTime)
{
    return InSeconds(&CPosPassThru::GetStopPosition, pllTime);
}

STDMETHODIMP CPosPassThru::put_StopTime(REFTIME llTime)
{
    LONGLONG t = FromSeconds(llTime);
    // Sets only the stop and leaves the current position alone.
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &t, AM_SEEKING_AbsolutePositioning);
}

STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME *pllTime)
{
    return InSeconds(&CPosPassThru::GetPreroll, pllTime);
}

STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME) { return E_NOTIMPL; }

STDMETHODIMP CPosPassThru::put_Rate(double dRate) { return SetRate(dRate); }

STDMETHODIMP CPosPassThru::get_Rate(double *pdRate) { return GetRate(pdRate); }

STDMETHODIMP CPosPassThru::CanSeekForward(LONG *pCanSeekForward)
{
    if (!pCanSeekForward)
        return E_POINTER;
    DWORD caps = AM_SEEKING_CanSeekForwards;
    // Only a full match (S_OK) counts as support.
    HRESULT hr = CheckCapabilities(&caps);
    *pCanSeekForward = (hr == S_OK) ? OATRUE : OAFALSE;
    // E_FAIL just means the capability is absent, so the caller gets S_OK and OAFALSE. Other
    // errors, such as E_NOTIMPL with no upstream seeker, are returned with OAFALSE set.
    return SUCCEEDED(hr) || hr == E_FAIL ? S_OK : hr;
}

STDMETHODIMP CPosPassThru::CanSeekBackward(LONG *pCanSeekBackward)
{
    if (!pCanSeekBackward)
        return E_POINTER;
    DWORD caps = AM_SEEKING_CanSeekBackwards;
    HRESULT hr = CheckCapabilities(&caps);
    *pCanSeekBackward = (hr == S_OK) ? OATRUE : OAFALSE;
    return SUCCEEDED(hr) || hr == E_FAIL ? S_OK : hr;
}

// CRendererPosPassThru

CRendererPosPassThru::CRendererPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr, IPin *pPin)
    : CPosPassThru(pName, pUnk, phr, pPin)
{
}

HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample *pMediaSample)
{
    if (!pMediaSample)
        return E_POINTER;
    LONGLONG start = 0, end = 0;
    // Only a failing HRESULT is refused, so success codes such as a missing stop time still record
    // the times.
    if (pMediaSample->GetTime(&start, &end) < 0)
        return VFW_E_SAMPLE_TIME_NOT_SET;
    return RegisterMediaTime(start, end);
}

HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime)
{
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = StartTime;
    m_EndMedia = EndTime;
    // Clearing the reset flag makes GetMediaTime answer from these times instead of going
    // upstream.
    m_bReset = FALSE;
    return S_OK;
}

HRESULT CRendererPosPassThru::ResetMediaTime()
{
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = 0;
    m_EndMedia = 0;
    // While reset, GetMediaTime fails, so positions come from upstream.
    m_bReset = TRUE;
    return S_OK;
}

HRESULT CRendererPosPassThru::EOS()
{
    // At the end the position is the stop position.
    LONGLONG stop = 0;
    // Asks upstream before taking m_PositionLock, so the lock is never held across the call to the
    // peer.
    HRESULT hr = GetStopPosition(&stop);
    CAutoLock lock(&m_PositionLock);
    if (SUCCEEDED(hr)) {
        m_StartMedia = stop;
        m_EndMedia = stop;
        m_bReset = FALSE;
    } else {
        // With no known stop position, queries fall back to upstream.
        m_bReset = TRUE;
    }
    return S_OK;
}

HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG *pStartTime, LONGLONG *pEndTime)
{
    LONGLONG start, end;
    {
        CAutoLock lock(&m_PositionLock);
        if (m_bReset)
            return E_FAIL;
        start = m_StartMedia;
        end = m_EndMedia;
    }
    // Sample times count from the current segment start: add it back, so
    // the answer is in the stream's own time, like the upstream positions.
    IMediaSeeking *ms = nullptr;
    if (SUCCEEDED(GetPeerSeeking(&ms))) {
        LONGLONG segStart = 0, stop = 0;
        double rate = 1.0;
        // If the peer cannot report its positions or rate, or reports a zero rate, the raw sample
        // times are returned.
        if (SUCCEEDED(ms->GetPositions(&segStart, &stop)) && SUCCEEDED(ms->GetRate(&rate)) && rate != 0.0) {
            // For example, a segment starting at 50,000,000 with rate 2.0 turns a sample start of
            // 10,000,000 into 70,000,000.
            start = segStart + static_cast<LONGLONG>(start * rate);
            end = segStart + static_cast<LONGLONG>(end * rate);
        }
        ms->Release();
    }
    if (pStartTime)
        *pStartTime = start;
    if (pEndTime)
        *pEndTime = end;
    return S_OK;
}

// CSourceSeeking

CSourceSeeking::CSourceSeeking(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr, CCritSec *pLock)
    : CUnknown(pName, pUnk, phr), m_rtDuration(static_cast<REFERENCE_TIME>(0)),
      m_rtStart(static_cast<REFERENCE_TIME>(0)), m_rtStop(static_cast<REFERENCE_TIME>(0)), m_pLock(pLock)
{
}

STDMETHODIMP CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSourceSeeking::IsFormatSupported(const GUID *pFormat)
{
    if (!pFormat)
        return E_POINTER;
    // Only TIME_FORMAT_MEDIA_TIME is supported.
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::QueryPreferredFormat(GUID *pFormat)
{
    if (!pFormat)
        return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetTimeFormat(const GUID *pFormat)
{
    if (!pFormat)
        return E_POINTER;
    // Any other format is an invalid argument, not merely unsupported.
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::IsUsingTimeFormat(const GUID *pFormat)
{
    if (!pFormat)
        return E_POINTER;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::GetTimeFormat(GUID *pFormat)
{
    if (!pFormat)
        return E_POINTER;
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetDuration(LONGLONG *pDuration)
{
    if (!pDuration)
        return E_POINTER;
    // The lock is the one supplied by the owner at construction and guards every position field.
    CAutoLock lock(m_pLock);
    *pDuration = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetStopPosition(LONGLONG *pStop)
{
    if (!pStop)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetCurrentPosition(LONGLONG *) { return E_NOTIMPL; }

STDMETHODIMP CSourceSeeking::GetCapabilities(DWORD *pCapabilities)
{
    if (!pCapabilities)
        return E_POINTER;
    *pCapabilities = m_dwSeekingCaps;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::CheckCapabilities(DWORD *pCapabilities)
{
    if (!pCapabilities)
        return E_POINTER;
    DWORD asked = *pCapabilities;
    *pCapabilities &= m_dwSeekingCaps;
    // All requested bits are present gives S_OK, some give S_FALSE, none give E_FAIL, and the
    // supported subset is written back. For example, asking for forwards and backwards with only
    // forwards supported leaves the forwards bit and returns S_FALSE.
    if (*pCapabilities == asked)
        return S_OK;
    return *pCapabilities ? S_FALSE : E_FAIL;
}

STDMETHODIMP CSourceSeeking::ConvertTimeFormat(LONGLONG *pTarget, const GUID *pTargetFormat, LONGLONG Source,
                                               const GUID *pSourceFormat)
{
    if (!pTarget)
        return E_POINTER;
    // A null format means the current one, which is always media time.
    bool targetOk = !pTargetFormat || *pTargetFormat == TIME_FORMAT_MEDIA_TIME;
    bool sourceOk = !pSourceFormat || *pSourceFormat == TIME_FORMAT_MEDIA_TIME;
    if (!targetOk || !sourceOk)
        return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetPositions(LONGLONG *pCurrent, DWORD CurrentFlags, LONGLONG *pStop,
                                          DWORD StopFlags)
{
    DWORD startPos = CurrentFlags & AM_SEEKING_PositioningBitsMask;
    DWORD stopPos = StopFlags & AM_SEEKING_PositioningBitsMask;
    // Pointers and positioning types are checked before any field changes, so a bad argument
    // leaves every position as it was.
    if ((startPos && !pCurrent) || (stopPos && !pStop))
        return E_POINTER;
    if (startPos && startPos != AM_SEEKING_AbsolutePositioning && startPos != AM_SEEKING_RelativePositioning)
        return E_INVALIDARG;
    if (stopPos && stopPos != AM_SEEKING_AbsolutePositioning && stopPos != AM_SEEKING_RelativePositioning)
        return E_INVALIDARG;
    bool startChanged = false, stopChanged = false;
    {
        CAutoLock lock(m_pLock);
        if (startPos) {
            // Relative positioning adds to the stored value. For example, a start of 10,000,000
            // plus 5,000,000 becomes 15,000,000.
            LONGLONG t = startPos == AM_SEEKING_RelativePositioning ? m_rtStart + *pCurrent : *pCurrent;
            m_rtStart = t;
            startChanged = true;
        }
        if (stopPos) {
            LONGLONG t = stopPos == AM_SEEKING_RelativePositioning ? m_rtStop + *pStop : *pStop;
            m_rtStop = t;
            stopChanged = true;
        }
        // The caller wants the resulting positions back.
        if (startPos && (CurrentFlags & AM_SEEKING_ReturnTime))
            *pCurrent = m_rtStart;
        if (stopPos && (StopFlags & AM_SEEKING_ReturnTime))
            *pStop = m_rtStop;
    }
    // The hooks run after the lock is released. ChangeStop is skipped if ChangeStart fails,
    // although both positions are already stored by then.
    HRESULT hr = S_OK;
    if (startChanged)
        hr = ChangeStart();
    if (stopChanged && SUCCEEDED(hr))
        hr = ChangeStop();
    return hr;
}

STDMETHODIMP CSourceSeeking::GetPositions(LONGLONG *pCurrent, LONGLONG *pStop)
{
    CAutoLock lock(m_pLock);
    // Either pointer may be null to skip that value.
    if (pCurrent)
        *pCurrent = m_rtStart;
    if (pStop)
        *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetAvailable(LONGLONG *pEarliest, LONGLONG *pLatest)
{
    CAutoLock lock(m_pLock);
    // The range seekable without waiting is from 0 to the full duration.
    if (pEarliest)
        *pEarliest = 0;
    if (pLatest)
        *pLatest = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetRate(double dRate)
{
    // A zero rate is refused before anything is stored.
    if (dRate == 0.0)
        return E_INVALIDARG;
    {
        CAutoLock lock(m_pLock);
        m_dRateSeeking = dRate;
    }
    // The new rate is already stored when ChangeRate runs, and a failure there does not restore
    // the old rate.
    return ChangeRate();
}

STDMETHODIMP CSourceSeeking::GetRate(double *pdRate)
{
    if (!pdRate)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pdRate = m_dRateSeeking;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetPreroll(LONGLONG *pPreroll)
{
    if (!pPreroll)
        return E_POINTER;
    *pPreroll = 0;
    return S_OK;
}
