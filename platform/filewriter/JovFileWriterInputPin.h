// The file writer's input pin: samples written at their byte offsets, and an
// IStream over the same file for multiplexers that seek back.
#pragma once
#include "platform/dshowbase/streams.h"

// Declares the writer's input pin, which receives media samples through the base input pin and is
// also an IStream over the written file, so one object answers both sets of interfaces. Most
// IStream members are implemented out of line. CopyTo, Revert and Clone answer E_NOTIMPL, and
// region locking answers STG_E_INVALIDFUNCTION. The stream position and the append position are
// kept separately, both under m_csPosition.
class CJovFileWriter;

class CJovFileWriterInputPin : public CBaseInputPin, public IStream {
public:
    CJovFileWriterInputPin(CJovFileWriter *writer, CCritSec *lock, HRESULT *phr);

    // The DirectShow base-class macro that routes QueryInterface, AddRef and Release to the
    // object's owning IUnknown.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    HRESULT CheckMediaType(const CMediaType *mt) override;
    STDMETHODIMP Receive(IMediaSample *sample) override;
    STDMETHODIMP EndOfStream() override;
    HRESULT Active() override;

    // ISequentialStream
    STDMETHODIMP Read(void *data, ULONG size, ULONG *read) override;
    STDMETHODIMP Write(const void *data, ULONG size, ULONG *written) override;
    // IStream
    STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *position) override;
    STDMETHODIMP SetSize(ULARGE_INTEGER size) override;
    STDMETHODIMP CopyTo(IStream *, ULARGE_INTEGER, ULARGE_INTEGER *, ULARGE_INTEGER *) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD flags) override;
    STDMETHODIMP Revert() override { return E_NOTIMPL; }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    STDMETHODIMP Stat(STATSTG *stat, DWORD flags) override;
    STDMETHODIMP Clone(IStream **) override { return E_NOTIMPL; }

private:
    void ReportFault(HRESULT hr);

    CJovFileWriter *m_writer;
    // Starts at zero and is kept as a LONG, unlike the two positions, which m_csPosition guards.
    volatile LONG m_faultReported = 0;
    CCritSec m_csPosition;  // the stream position and the append position
    ULONGLONG m_position = 0;
    ULONGLONG m_append = 0;
};
