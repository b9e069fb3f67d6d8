/*
 * Manages AM_MEDIA_TYPE values whose format block lives in CoTaskMem memory and whose pUnk holds a
 * reference. The free functions apply that ownership to plain structs: CopyMediaType deep-copies
 * the block and adds a reference, and FreeMediaType releases both. CreateMediaType and
 * DeleteMediaType do the same for structs on the CoTaskMem heap. CMediaType builds on these so
 * that its constructors, assignments and destructor each keep one owned copy. After a failed copy
 * it drops back to the empty state that InitMediaType sets.
 */
#include "platform/dshowbase/mtype.h"
#include <cstring>

void WINAPI FreeMediaType(AM_MEDIA_TYPE &mt)
{
    // A block is freed only when both size and pointer are set. The fields are cleared either way,
    // so a second call releases nothing more.
    if (mt.cbFormat != 0 && mt.pbFormat)
        CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void WINAPI DeleteMediaType(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE *pmtTarget, const AM_MEDIA_TYPE *pmtSource)
{
    if (!pmtTarget || !pmtSource)
        return E_POINTER;
    *pmtTarget = *pmtSource;
    // The shallow copy above brings the GUIDs, flags and pUnk; the block pointer is then replaced
    // by a copy of its own.
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat) {
        pmtTarget->pbFormat = static_cast<BYTE *>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (!pmtTarget->pbFormat) {
            // On failure the target holds no block and no pUnk, so freeing it later cannot touch
            // the source's resources.
            pmtTarget->cbFormat = 0;
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        pmtTarget->cbFormat = 0;
        pmtTarget->pbFormat = nullptr;
    }
    // The copied pUnk gets its own reference, which FreeMediaType's Release balances.
    if (pmtTarget->pUnk)
        pmtTarget->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE *WINAPI CreateMediaType(const AM_MEDIA_TYPE *pSrc)
{
    auto *pmt = static_cast<AM_MEDIA_TYPE *>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt)
        return nullptr;
    if (pSrc) {
        if (FAILED(CopyMediaType(pmt, pSrc))) {
            CoTaskMemFree(pmt);
            return nullptr;
        }
    } else {
        // With no source the struct is all zero, unlike the defaults that InitMediaType sets.
        memset(pmt, 0, sizeof(*pmt));
    }
    return pmt;
}

CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const GUID *type)
{
    InitMediaType();
    majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE &rt, HRESULT *phr)
{
    InitMediaType();
    HRESULT hr = CopyMediaType(this, &rt);
    // A failed copy leaves the object empty, and the error reaches the caller only through phr.
    if (FAILED(hr))
        InitMediaType();
    if (phr)
        *phr = hr;
}

CMediaType::CMediaType(const CMediaType &rt, HRESULT *phr)
    : CMediaType(static_cast<const AM_MEDIA_TYPE &>(rt), phr)
{
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

CMediaType &CMediaType::operator=(const CMediaType &rt)
{
    Set(rt);
    return *this;
}

CMediaType &CMediaType::operator=(const AM_MEDIA_TYPE &rt)
{
    Set(rt);
    return *this;
}

bool CMediaType::operator==(const CMediaType &rt) const
{
    return IsEqualGUID(majortype, rt.majortype) && IsEqualGUID(subtype, rt.subtype) &&
           IsEqualGUID(formattype, rt.formattype) && cbFormat == rt.cbFormat &&
           (cbFormat == 0 || memcmp(pbFormat, rt.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const CMediaType &rt) { return Set(static_cast<const AM_MEDIA_TYPE &>(rt)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE &rt)
{
    // Self-assignment returns early, because freeing first would destroy the source.
    if (&rt == this)
        return S_OK;
    FreeMediaType(*this);
    HRESULT hr = CopyMediaType(this, &rt);
    if (FAILED(hr))
        InitMediaType();
    return hr;
}

BOOL CMediaType::IsValid() const { return !IsEqualGUID(majortype, GUID_NULL); }

// Variable-size types report 0.
ULONG CMediaType::GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }

void CMediaType::SetSampleSize(ULONG sz)
{
    if (sz == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

BOOL CMediaType::SetFormat(const BYTE *pformat, ULONG length)
{
    // Null data or zero length clears the block and still counts as success.
    if (length == 0 || !pformat) {
        ResetFormatBuffer();
        return TRUE;
    }
    if (!AllocFormatBuffer(length))
        return FALSE;
    memcpy(pbFormat, pformat, length);
    return TRUE;
}

BYTE *CMediaType::AllocFormatBuffer(ULONG length)
{
    if (length == 0)
        return nullptr;
    // A block of the same size is reused and zeroed rather than reallocated.
    if (cbFormat == length && pbFormat) {
        memset(pbFormat, 0, length);
        return pbFormat;
    }
    BYTE *p = static_cast<BYTE *>(CoTaskMemAlloc(length));
    if (!p)
        return nullptr;
    memset(p, 0, length);
    // The new block is allocated before the old one is freed, so a failed allocation leaves the
    // old block in place.
    if (cbFormat && pbFormat)
        CoTaskMemFree(pbFormat);
    pbFormat = p;
    cbFormat = length;
    return p;
}

BYTE *CMediaType::ReallocFormatBuffer(ULONG length)
{
    if (length == 0)
        return nullptr;
    // Unlike AllocFormatBuffer, an equal size keeps the contents. For any other size, the first
    // min(old, new) bytes are copied and any growth reads as zero.
    if (cbFormat == length && pbFormat)
        return pbFormat;
    BYTE *p = static_cast<BYTE *>(CoTaskMemAlloc(length));
    if (!p)
        return nullptr;
    memset(p, 0, length);
    if (cbFormat && pbFormat) {
        memcpy(p, pbFormat, cbFormat < length ? cbFormat : length);
        CoTaskMemFree(pbFormat);
    }
    pbFormat = p;
    cbFormat = length;
    return p;
}

void CMediaType::ResetFormatBuffer()
{
    if (cbFormat && pbFormat)
        CoTaskMemFree(pbFormat);
    cbFormat = 0;
    pbFormat = nullptr;
}

BOOL CMediaType::IsPartiallySpecified() const
{
    return IsEqualGUID(majortype, GUID_NULL) || IsEqualGUID(formattype, GUID_NULL);
}

BOOL CMediaType::MatchesPartial(const CMediaType *p) const
{
    // A GUID_NULL field in the partial type matches anything. A given format type also requires
    // the same length and identical bytes.
    if (!IsEqualGUID(p->majortype, GUID_NULL) && !IsEqualGUID(majortype, p->majortype))
        return FALSE;
    if (!IsEqualGUID(p->subtype, GUID_NULL) && !IsEqualGUID(subtype, p->subtype))
        return FALSE;
    if (!IsEqualGUID(p->formattype, GUID_NULL)) {
        if (!IsEqualGUID(formattype, p->formattype) || cbFormat != p->cbFormat)
            return FALSE;
        if (cbFormat != 0 && memcmp(pbFormat, p->pbFormat, cbFormat) != 0)
            return FALSE;
    }
    return TRUE;
}

void CMediaType::InitMediaType()
{
    // Only the AM_MEDIA_TYPE base is zeroed, and no block is freed or pUnk released, so this only
    // follows a free or runs on a fresh object. The default is fixed-size samples of 1 byte.
    memset(static_cast<AM_MEDIA_TYPE *>(this), 0, sizeof(AM_MEDIA_TYPE));
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
}
