// CMediaType: an AM_MEDIA_TYPE that owns a deep copy of its format block and
// holds a reference on its pUnk, plus the free-function helpers.
#pragma once
#include <windows.h>
#include <strmif.h>
#include <amvideo.h>
#include <uuids.h>

void WINAPI FreeMediaType(AM_MEDIA_TYPE &mt);
void WINAPI DeleteMediaType(AM_MEDIA_TYPE *pmt);
HRESULT WINAPI CopyMediaType(AM_MEDIA_TYPE *pmtTarget, const AM_MEDIA_TYPE *pmtSource);
AM_MEDIA_TYPE *WINAPI CreateMediaType(const AM_MEDIA_TYPE *pSrc);

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID *majortype);
    CMediaType(const AM_MEDIA_TYPE &rt, HRESULT *phr = nullptr);
    CMediaType(const CMediaType &rt, HRESULT *phr = nullptr);
    ~CMediaType();

    CMediaType &operator=(const CMediaType &rt);
    CMediaType &operator=(const AM_MEDIA_TYPE &rt);
    bool operator==(const CMediaType &rt) const;
    bool operator!=(const CMediaType &rt) const { return !(*this == rt); }

    HRESULT Set(const CMediaType &rt);
    HRESULT Set(const AM_MEDIA_TYPE &rt);
    BOOL IsValid() const;

    const GUID *Type() const { return &majortype; }
    void SetType(const GUID *p) { majortype = *p; }
    const GUID *Subtype() const { return &subtype; }
    void SetSubtype(const GUID *p) { subtype = *p; }
    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const;
    void SetSampleSize(ULONG sz);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL b) { bTemporalCompression = b; }

    const GUID *FormatType() const { return &formattype; }
    void SetFormatType(const GUID *p) { formattype = *p; }
    BYTE *Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Copies length bytes into a freshly allocated format block.
    BOOL SetFormat(const BYTE *pFormat, ULONG length);
    // Reallocates the format block, keeping what fits; null on failure.
    BYTE *ReallocFormatBuffer(ULONG length);
    // A new zeroed block of the given length (the old one is freed).
    BYTE *AllocFormatBuffer(ULONG length);
    void ResetFormatBuffer();
    BOOL MatchesPartial(const CMediaType *ppartial) const;
    BOOL IsPartiallySpecified() const;
    void InitMediaType();
};
