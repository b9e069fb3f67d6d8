// A media sample for tests: counts its references and remembers when the
// count reached zero (the object is not deleted then, so a later use of a
// "freed" sample is seen instead of crashing). Optionally carries a buffer
// and media times.
#pragma once
#include <windows.h>
#include <strmif.h>
#include <vector>

// Most setters answer S_OK and keep nothing; only the media times are stored, so whatever was set,
// the sample reports no time, a sync point, no preroll and no discontinuity.
class FakeMediaSample : public IMediaSample {
public:
    // With the default of 0 bytes the buffer is empty, so data() and GetPointer give null and
    // GetSize gives 0.
    explicit FakeMediaSample(size_t bytes = 0) : m_buffer(bytes) {}

    LONG refs() const { return m_refs; }
    // True once the count went to zero; any use after that is a fault.
    bool wasFreed() const { return m_freed; }
    // Only AddRef and Release mark this; other calls on a freed sample go unnoticed.
    bool usedAfterFree() const { return m_usedAfterFree; }
    BYTE *data() { return m_buffer.empty() ? nullptr : m_buffer.data(); }
    void setMediaTime(LONGLONG start, LONGLONG end)
    {
        m_hasMediaTime = true;
        m_mediaStart = start;
        m_mediaEnd = end;
    }
    void clearMediaTime() { m_hasMediaTime = false; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        // Both interfaces get the same pointer plus a reference the caller must Release; on a
        // freed sample that AddRef is flagged as a use after free.
        if (riid == IID_IUnknown || riid == IID_IMediaSample) {
            *ppv = static_cast<IMediaSample *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override
    {
        if (m_freed)
            m_usedAfterFree = true;
        // Interlocked, so references taken on several threads still count correctly.
        return static_cast<ULONG>(InterlockedIncrement(&m_refs));
    }
    STDMETHODIMP_(ULONG) Release() override
    {
        if (m_freed)
            m_usedAfterFree = true;
        // Example: the count starts at 1, AddRef makes it 2, and two Releases bring it to 0 and
        // set m_freed; a third Release is flagged and takes the count below zero.
        LONG n = InterlockedDecrement(&m_refs);
        // m_freed is never cleared, so raising the count again after it reached zero still counts
        // as a use after free.
        if (n == 0)
            m_freed = true;
        return static_cast<ULONG>(n);
    }

    // IMediaSample
    STDMETHODIMP GetPointer(BYTE **ppBuffer) override
    {
        if (!ppBuffer)
            return E_POINTER;
        *ppBuffer = data();
        return S_OK;
    }
    STDMETHODIMP_(LONG) GetSize() override { return static_cast<LONG>(m_buffer.size()); }
    STDMETHODIMP GetTime(REFERENCE_TIME *, REFERENCE_TIME *) override { return VFW_E_SAMPLE_TIME_NOT_SET; }
    STDMETHODIMP SetTime(REFERENCE_TIME *, REFERENCE_TIME *) override { return S_OK; }
    STDMETHODIMP IsSyncPoint() override { return S_OK; }
    STDMETHODIMP SetSyncPoint(BOOL) override { return S_OK; }
    STDMETHODIMP IsPreroll() override { return S_FALSE; }
    STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
    // Always the whole buffer, because SetActualDataLength keeps nothing.
    STDMETHODIMP_(LONG) GetActualDataLength() override { return static_cast<LONG>(m_buffer.size()); }
    STDMETHODIMP SetActualDataLength(LONG) override { return S_OK; }
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE **ppMediaType) override
    {
        if (ppMediaType)
            *ppMediaType = nullptr;
        return S_FALSE;
    }
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE *) override { return S_OK; }
    STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
    STDMETHODIMP SetDiscontinuity(BOOL) override { return S_OK; }
    STDMETHODIMP GetMediaTime(LONGLONG *pStart, LONGLONG *pEnd) override
    {
        // This check comes before the pointer check, so null pointers on a sample without times
        // give VFW_E_MEDIA_TIME_NOT_SET, not E_POINTER.
        if (!m_hasMediaTime)
            return VFW_E_MEDIA_TIME_NOT_SET;
        if (!pStart || !pEnd)
            return E_POINTER;
        *pStart = m_mediaStart;
        *pEnd = m_mediaEnd;
        return S_OK;
    }
    STDMETHODIMP SetMediaTime(LONGLONG *pStart, LONGLONG *pEnd) override
    {
        // If either pointer is null, the stored times are cleared rather than the call failing.
        if (!pStart || !pEnd) {
            m_hasMediaTime = false;
            return S_OK;
        }
        setMediaTime(*pStart, *pEnd);
        return S_OK;
    }

private:
    LONG m_refs = 1;  // the creator's reference
    bool m_freed = false;
    bool m_usedAfterFree = false;
    std::vector<BYTE> m_buffer;
    bool m_hasMediaTime = false;
    LONGLONG m_mediaStart = 0;
    LONGLONG m_mediaEnd = 0;
};
