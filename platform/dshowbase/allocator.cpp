/*
 * Implements a pool of media samples. CBaseAllocator keeps a free list of CMediaSample objects
 * under its critical section, and CMemAllocator carves one VirtualAlloc block into equal
 * prefix-plus-buffer slots, one per sample. SetProperties must come while nothing is committed and
 * every sample is home; Commit then allocates. GetBuffer pops a free sample, waiting on a
 * semaphore when none is left. A sample's last Release returns it through ReleaseBuffer, which
 * wakes one waiter. Each loaned sample holds a reference on the allocator, and Decommit defers
 * freeing until the last sample returns.
 */
#include "platform/dshowbase/allocator.h"
#include <cstring>
#include <new>

// CMediaSample

CMediaSample::CMediaSample(LPCTSTR pName, CBaseAllocator *pAllocator, HRESULT *phr, LPBYTE pBuffer,
                           LONG length)
    : m_pName(pName), m_pBuffer(pBuffer), m_lActual(length), m_cbBuffer(length), m_pAllocator(pAllocator)
{
    // A sample without an allocator reports E_FAIL, because its last Release hands it back to that
    // allocator.
    if (!pAllocator && phr)
        *phr = E_FAIL;
}

CMediaSample::~CMediaSample()
{
    if (m_pMediaType)
        DeleteMediaType(m_pMediaType);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2)
        return GetInterface(static_cast<IMediaSample2 *>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CMediaSample::Release()
{
    LONG c = InterlockedDecrement(&m_cRef);
    // At zero the sample is not deleted. It goes back onto its allocator's free list, and
    // GetBuffer sets its count to 1 again.
    if (c == 0) {
        // Nothing of one delivery may leak into the next use of the buffer.
        m_dwFlags = 0;
        m_dwTypeSpecificFlags = 0;
        m_dwStreamId = AM_STREAM_MEDIA;
        if (m_pMediaType) {
            DeleteMediaType(m_pMediaType);
            m_pMediaType = nullptr;
        }
        m_pAllocator->ReleaseBuffer(this);
    }
    return static_cast<ULONG>(c);
}

// Repoints the sample at another buffer, and the valid length becomes the whole size.
HRESULT CMediaSample::SetPointer(BYTE *ptr, LONG cBytes)
{
    if (cBytes < 0)
        return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE **ppBuffer)
{
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME *pStart, REFERENCE_TIME *pEnd)
{
    if (!pStart || !pEnd)
        return E_POINTER;
    if (!(m_dwFlags & Sample_StopValid)) {
        // With only a start set, the stop is reported as start plus one: a start of 1000 gives
        // 1000 to 1001 with VFW_S_NO_STOP_TIME.
        if (!(m_dwFlags & Sample_TimeValid))
            return VFW_E_SAMPLE_TIME_NOT_SET;
        *pStart = m_Start;
        *pEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    *pStart = m_Start;
    *pEnd = m_End;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME *pStart, REFERENCE_TIME *pEnd)
{
    // A null start clears both times. A start without an end keeps the start and clears the stop
    // flag.
    if (!pStart) {
        m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
        return S_OK;
    }
    m_Start = *pStart;
    m_dwFlags |= Sample_TimeValid;
    if (pEnd) {
        m_End = *pEnd;
        m_dwFlags |= Sample_StopValid;
    } else {
        m_dwFlags &= ~Sample_StopValid;
    }
    return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return (m_dwFlags & Sample_SyncPoint) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL b)
{
    m_dwFlags = b ? (m_dwFlags | Sample_SyncPoint) : (m_dwFlags & ~Sample_SyncPoint);
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() { return (m_dwFlags & Sample_Preroll) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetPreroll(BOOL b)
{
    m_dwFlags = b ? (m_dwFlags | Sample_Preroll) : (m_dwFlags & ~Sample_Preroll);
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_lActual; }

STDMETHODIMP CMediaSample::SetActualDataLength(LONG l)
{
    // The valid length must lie between zero and the buffer size, inclusive.
    if (l < 0 || l > m_cbBuffer)
        return VFW_E_BUFFER_OVERFLOW;
    m_lActual = l;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE **ppMediaType)
{
    if (!ppMediaType)
        return E_POINTER;
    *ppMediaType = nullptr;
    // A copy is handed out only while the type-changed flag is set, and the caller owns and
    // deletes it.
    if (!(m_dwFlags & Sample_TypeChanged) || !m_pMediaType)
        return S_FALSE;
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

// The sample keeps its own copy of any type it is given. A null type drops the copy and clears the
// type-changed flag, and a failed copy leaves no type.
STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE *pMediaType)
{
    // Our own type handed back (GetProperties then SetProperties) stays.
    if (pMediaType && pMediaType == m_pMediaType) {
        m_dwFlags |= Sample_TypeChanged;
        return S_OK;
    }
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    if (!pMediaType) {
        m_dwFlags &= ~Sample_TypeChanged;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (!m_pMediaType) {
        m_dwFlags &= ~Sample_TypeChanged;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= Sample_TypeChanged;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() { return (m_dwFlags & Sample_Discontinuity) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL b)
{
    m_dwFlags = b ? (m_dwFlags | Sample_Discontinuity) : (m_dwFlags & ~Sample_Discontinuity);
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG *pStart, LONGLONG *pEnd)
{
    if (!pStart || !pEnd)
        return E_POINTER;
    if (!(m_dwFlags & Sample_MediaTimeValid))
        return VFW_E_MEDIA_TIME_NOT_SET;
    *pStart = m_MediaStart;
    *pEnd = m_MediaEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG *pStart, LONGLONG *pEnd)
{
    if (!pStart) {
        m_dwFlags &= ~Sample_MediaTimeValid;
        return S_OK;
    }
    // Setting media times needs both ends, while a null start clears them.
    if (!pEnd)
        return E_POINTER;
    m_MediaStart = *pStart;
    m_MediaEnd = *pEnd;
    m_dwFlags |= Sample_MediaTimeValid;
    return S_OK;
}

// Fills a full AM_SAMPLE2_PROPERTIES but copies only as many bytes as the caller asked for, so a
// short buffer gets just the leading fields. The media-time flag is masked out. The type pointer
// is the sample's own copy, not a new one, and it is null unless the type-changed flag is set.
STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE *pbProperties)
{
    if (cbProperties == 0)
        return S_OK;
    if (!pbProperties)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES props{};
    props.cbData = sizeof(props);
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    props.dwSampleFlags = m_dwFlags & ~Sample_MediaTimeValid;
    props.lActual = m_lActual;
    props.tStart = m_Start;
    props.tStop = m_End;
    props.dwStreamId = m_dwStreamId;
    props.pMediaType = (m_dwFlags & Sample_TypeChanged) ? m_pMediaType : nullptr;
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    memcpy(pbProperties, &props, cbProperties < sizeof(props) ? cbProperties : sizeof(props));
    return S_OK;
}

// Accepts records that reach at least dwStreamId and are at most the full struct. Only fields
// before pbBuffer are read, so the buffer pointer and size never change this way.
STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE *pbProperties)
{
    const DWORD head = offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer);
    if (!pbProperties)
        return E_POINTER;
    if (cbProperties < offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) ||
        cbProperties > sizeof(AM_SAMPLE2_PROPERTIES))
        return E_INVALIDARG;
    AM_SAMPLE2_PROPERTIES props{};
    memcpy(&props, pbProperties, cbProperties < head ? cbProperties : head);
    if (props.lActual < 0 || props.lActual > m_cbBuffer)
        return VFW_E_BUFFER_OVERFLOW;
    // The type-changed flag and the attached type go together. A record too
    // short to hold the type pointer leaves the attached type as it is.
    if (!(props.dwSampleFlags & AM_SAMPLE_TYPECHANGED)) {
        SetMediaType(nullptr);
    } else if (cbProperties >= head) {
        HRESULT hr = SetMediaType(props.pMediaType);
        if (FAILED(hr))
            return hr;
    }
    m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    // The media-time flag keeps its current state, and all other flags come from the record.
    m_dwFlags = (m_dwFlags & Sample_MediaTimeValid) | (props.dwSampleFlags & ~Sample_MediaTimeValid);
    if (!m_pMediaType)
        m_dwFlags &= ~Sample_TypeChanged;
    m_lActual = props.lActual;
    m_Start = props.tStart;
    m_End = props.tStop;
    // The stream id is taken only when the record reaches past it.
    if (cbProperties >= offsetof(AM_SAMPLE2_PROPERTIES, pMediaType))
        m_dwStreamId = props.dwStreamId;
    return S_OK;
}

// CBaseAllocator

CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr, BOOL bEvent)
    : CUnknown(pName, pUnk, phr)
{
    if (bEvent) {
        // The semaphore starts empty. ReleaseBuffer or Decommit raises it once per waiting
        // GetBuffer. Without bEvent there is no semaphore, and GetBuffer never blocks.
        m_hSem = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
        if (!m_hSem && phr)
            *phr = E_OUTOFMEMORY;
    }
}

CBaseAllocator::~CBaseAllocator()
{
    if (m_hSem)
        CloseHandle(m_hSem);
}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IMemAllocator)
        return GetInterface(static_cast<IMemAllocator *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Links the sample at the head of the list through its m_pNext, and m_lFree tracks the list
// length.
void CBaseAllocator::PushFree(CMediaSample *p)
{
    p->m_pNext = m_pFreeList;
    m_pFreeList = p;
    ++m_lFree;
}

CMediaSample *CBaseAllocator::PopFree()
{
    CMediaSample *p = m_pFreeList;
    if (p) {
        m_pFreeList = p->m_pNext;
        p->m_pNext = nullptr;
        --m_lFree;
    }
    return p;
}

// Refused while committed or while any sample is out, which shows as the allocated count differing
// from the free count. m_bChanged makes the next Commit reallocate.
STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES *pRequest, ALLOCATOR_PROPERTIES *pActual)
{
    if (!pRequest || !pActual)
        return E_POINTER;
    CAutoLock lock(&m_cs);
    if (m_bCommitted)
        return VFW_E_ALREADY_COMMITTED;
    if (m_lAllocated != m_lFree)
        return VFW_E_BUFFERS_OUTSTANDING;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0)
        return E_INVALIDARG;
    m_lCount = pRequest->cBuffers;
    m_lSize = pRequest->cbBuffer;
    m_lAlignment = pRequest->cbAlign;
    m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    *pActual = *pRequest;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES *pProps)
{
    if (!pProps)
        return E_POINTER;
    CAutoLock lock(&m_cs);
    pProps->cBuffers = m_lCount;
    pProps->cbBuffer = m_lSize;
    pProps->cbAlign = m_lAlignment;
    pProps->cbPrefix = m_lPrefix;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit()
{
    CAutoLock lock(&m_cs);
    if (m_bCommitted)
        return S_OK;
    // Buffers still out from before the last Decommit are simply kept.
    if (m_bDecommitInProgress) {
        m_bDecommitInProgress = FALSE;
        m_bCommitted = TRUE;
        return S_OK;
    }
    // A count or size of zero means the properties were never set.
    if (m_lCount <= 0 || m_lSize <= 0)
        return VFW_E_SIZENOTSET;
    HRESULT hr = Alloc();
    if (FAILED(hr))
        return hr;
    m_bCommitted = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit()
{
    CAutoLock lock(&m_cs);
    if (!m_bCommitted)
        return S_OK;
    m_bCommitted = FALSE;
    // Wake every GetBuffer that waits: they answer VFW_E_NOT_COMMITTED now.
    if (m_lWaiting > 0) {
        ReleaseSemaphore(m_hSem, m_lWaiting, nullptr);
        m_lWaiting = 0;
    }
    // Frees at once when every sample is home. Otherwise the last ReleaseBuffer does it.
    if (m_lFree == m_lAllocated)
        Free();
    else
        m_bDecommitInProgress = TRUE;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample **ppBuffer, REFERENCE_TIME *pStartTime,
                                       REFERENCE_TIME *pEndTime, DWORD dwFlags)
{
    if (!ppBuffer)
        return E_POINTER;
    *ppBuffer = nullptr;
    CMediaSample *pSample = nullptr;
    // The lock is dropped before waiting, so ReleaseBuffer can push a sample and signal. After
    // waking, the loop retakes the lock and checks the commit state and free list again, because
    // another caller may have taken the sample first. AM_GBF_NOWAIT, or having no semaphore, turns
    // an empty list into VFW_E_TIMEOUT.
    for (;;) {
        {
            CAutoLock lock(&m_cs);
            if (!m_bCommitted)
                return VFW_E_NOT_COMMITTED;
            pSample = PopFree();
            if (pSample)
                break;
            if ((dwFlags & AM_GBF_NOWAIT) || !m_hSem)
                return VFW_E_TIMEOUT;
            ++m_lWaiting;
        }
        WaitForSingleObject(m_hSem, INFINITE);
    }
    // A sample on loan keeps its allocator alive.
    NonDelegatingAddRef();
    // The count is set rather than incremented, because it reached zero on the sample's last
    // Release.
    pSample->m_cRef = 1;
    pSample->SetTime(pStartTime, pEndTime);
    if (pStartTime && !pEndTime)
        pSample->m_dwFlags &= ~CMediaSample::Sample_StopValid;
    *ppBuffer = pSample;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample *pBuffer)
{
    if (!pBuffer)
        return E_POINTER;
    {
        CAutoLock lock(&m_cs);
        // Reached from the sample's last Release. Each returned sample wakes at most one waiter,
        // and a pending decommit finishes once the last sample is home.
        PushFree(static_cast<CMediaSample *>(pBuffer));
        if (m_lWaiting > 0) {
            --m_lWaiting;
            ReleaseSemaphore(m_hSem, 1, nullptr);
        }
        if (m_bDecommitInProgress && m_lFree == m_lAllocated) {
            m_bDecommitInProgress = FALSE;
            Free();
        }
    }
    // Drops the reference GetBuffer took, after the lock's scope ends, because it may be the last
    // one.
    NonDelegatingRelease();
    return S_OK;
}

// Checks the sizes only; CMemAllocator creates the memory and the samples.
HRESULT CBaseAllocator::Alloc()
{
    if (m_lCount <= 0 || m_lSize <= 0)
        return VFW_E_SIZENOTSET;
    return S_OK;
}

// CMemAllocator

CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT *phr) : CBaseAllocator(pName, pUnk, phr)
{
}

CMemAllocator::~CMemAllocator() { ReallyFree(); }

CUnknown *WINAPI CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT *phr)
{
    auto *p = new (std::nothrow) CMemAllocator(TEXT("CMemAllocator"), pUnk, phr);
    if (!p && phr)
        *phr = E_OUTOFMEMORY;
    return p;
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES *pRequest, ALLOCATOR_PROPERTIES *pActual)
{
    if (!pRequest || !pActual)
        return E_POINTER;
    ALLOCATOR_PROPERTIES req = *pRequest;
    // A zero alignment means none, and it is treated as 1.
    if (req.cbAlign == 0)
        req.cbAlign = 1;
    // The alignment must be a power of two; buffers are laid out so every
    // prefix-plus-buffer slot starts aligned.
    if (req.cbAlign < 0 || (req.cbAlign & (req.cbAlign - 1)) != 0)
        return VFW_E_BADALIGN;
    if (req.cbBuffer < 0 || req.cbPrefix < 0)
        return E_INVALIDARG;
    // The slot is rounded up to the alignment, and cbBuffer absorbs the padding. For example,
    // cbBuffer 1001, cbPrefix 8 and cbAlign 16 give a slot of 1009, which rounds to 1024, so
    // cbBuffer becomes 1016.
    LONGLONG slot = static_cast<LONGLONG>(req.cbBuffer) + req.cbPrefix;
    LONGLONG rem = slot % req.cbAlign;
    if (rem)
        slot += req.cbAlign - rem;
    // A slot beyond the LONG range cannot be expressed in cbBuffer, so it is refused.
    if (slot > 0x7FFFFFFF)
        return E_OUTOFMEMORY;
    req.cbBuffer = static_cast<LONG>(slot - req.cbPrefix);
    return CBaseAllocator::SetProperties(&req, pActual);
}

HRESULT CMemAllocator::Alloc()
{
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr))
        return hr;
    // The block is kept when the properties have not changed since it was made. Otherwise the old
    // samples and memory go and new ones are laid out.
    if (!m_bChanged && m_pBuffer)
        return S_OK;
    ReallyFree();
    LONGLONG slot = static_cast<LONGLONG>(m_lSize) + m_lPrefix;
    // For example, 4 buffers of size 1016 with an 8-byte prefix need 4096 bytes.
    LONGLONG total = slot * m_lCount;
    if (total > 0x7FFFFFFFLL * 4)
        return E_OUTOFMEMORY;
    // VirtualAlloc gives page alignment, enough for any sane cbAlign.
    m_pBuffer =
        static_cast<LPBYTE>(VirtualAlloc(nullptr, static_cast<SIZE_T>(total), MEM_COMMIT, PAGE_READWRITE));
    if (!m_pBuffer)
        return E_OUTOFMEMORY;
    for (LONG i = 0; i < m_lCount; ++i) {
        HRESULT hrS = S_OK;
        // Sample i's data starts at i*slot+prefix, so with a slot of 1024 and a prefix of 8,
        // sample 2 starts at byte 2056.
        auto *s = new (std::nothrow)
            CMediaSample(TEXT("CMemAllocator sample"), this, &hrS, m_pBuffer + slot * i + m_lPrefix, m_lSize);
        // On failure, the samples made so far and the block are freed.
        if (!s) {
            ReallyFree();
            return E_OUTOFMEMORY;
        }
        PushFree(s);
        ++m_lAllocated;
    }
    m_bChanged = FALSE;
    return S_OK;
}

// Reached when a decommit completes. The block and samples stay until ReallyFree.
void CMemAllocator::Free()
{
    // Memory is kept for the next Commit unless the properties change.
}

// Deletes the samples on the free list, lowering m_lAllocated for each one, then releases the
// block.
void CMemAllocator::ReallyFree()
{
    while (CMediaSample *s = PopFree()) {
        delete s;
        --m_lAllocated;
    }
    if (m_pBuffer) {
        VirtualFree(m_pBuffer, 0, MEM_RELEASE);
        m_pBuffer = nullptr;
    }
}
