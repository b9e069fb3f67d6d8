/*
 * Implements the writer's input pin. It takes stream samples through Receive and also answers
 * IStream for multiplexers that seek and write directly. Both paths share a read/write position
 * and an append offset, kept under the pin's position lock and reset by Active at each run. All
 * file access goes through the owning CJovFileWriter, and the first write fault in a run is raised
 * to the graph as EC_ERRORABORT.
 */
#include "platform/filewriter/JovFileWriterInputPin.h"

#include "platform/filewriter/JovFileWriter.h"

CJovFileWriterInputPin::CJovFileWriterInputPin(CJovFileWriter *writer, CCritSec *lock, HRESULT *phr)
    : CBaseInputPin("File writer input", writer, lock, phr, L"in"), m_writer(writer)
{
}

STDMETHODIMP CJovFileWriterInputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IStream)
        return GetInterface(static_cast<IStream *>(this), ppv);
    if (riid == IID_ISequentialStream)
        return GetInterface(static_cast<ISequentialStream *>(this), ppv);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CJovFileWriterInputPin::CheckMediaType(const CMediaType *mt)
{
    // Only the stream major type connects; subtypes are not checked.
    return mt && mt->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CJovFileWriterInputPin::Active()
{
    CAutoLock lock(&m_csPosition);
    // A new run starts reading and writing at offset 0 and may report one new fault.
    m_position = 0;
    m_append = 0;
    m_faultReported = 0;
    return CBaseInputPin::Active();
}

STDMETHODIMP CJovFileWriterInputPin::Receive(IMediaSample *sample)
{
    // The base class checks the streaming state and fills m_SampleProps. Any answer other than
    // S_OK, including S_FALSE, stops the write.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)))
        return E_POINTER;
    const long length = sample->GetActualDataLength();
    if (length <= 0)
        return S_OK;
    CAutoLock lock(&m_csPosition);
    // A stream sample's start time is its byte offset in the file.
    ULONGLONG offset = m_append;
    if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TIMEVALID) {
        if (m_SampleProps.tStart < 0)
            return E_INVALIDARG;
        offset = static_cast<ULONGLONG>(m_SampleProps.tStart);
    }
    hr = m_writer->WriteAt(offset, data, static_cast<ULONG>(length));
    if (SUCCEEDED(hr))
        m_append = offset + static_cast<ULONGLONG>(length);
    else
        ReportFault(hr);
    return hr;
}

void CJovFileWriterInputPin::ReportFault(HRESULT hr)
{
    // Once per run: the host hears that the recording is no longer whole.
    if (InterlockedExchange(&m_faultReported, 1) == 0)
        m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
}

STDMETHODIMP CJovFileWriterInputPin::EndOfStream()
{
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    // The data reaches the disk before the graph hears of completion; a flush failure does not
    // stop the notification.
    m_writer->Flush();
    return m_pFilter->NotifyEvent(EC_COMPLETE, S_OK,
                                  reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(m_pFilter)));
}

STDMETHODIMP CJovFileWriterInputPin::Read(void *data, ULONG size, ULONG *read)
{
    if (!data)
        return STG_E_INVALIDPOINTER;
    CAutoLock lock(&m_csPosition);
    ULONG got = 0;
    const HRESULT hr = m_writer->ReadAt(m_position, data, size, &got);
    if (SUCCEEDED(hr))
        m_position += got;
    if (read)
        *read = got;
    // A short read gives S_FALSE, as IStream Read does at the end of the stream.
    return FAILED(hr) ? hr : (got < size ? S_FALSE : S_OK);
}

STDMETHODIMP CJovFileWriterInputPin::Write(const void *data, ULONG size, ULONG *written)
{
    if (!data)
        return STG_E_INVALIDPOINTER;
    CAutoLock lock(&m_csPosition);
    const HRESULT hr = m_writer->WriteAt(m_position, data, size);
    if (SUCCEEDED(hr)) {
        m_position += size;
        // After a direct write the append offset follows the position, so later untimed samples
        // continue where it ended.
        m_append = m_position;
    } else {
        ReportFault(hr);
    }
    if (written)
        *written = SUCCEEDED(hr) ? size : 0;
    return hr;
}

STDMETHODIMP CJovFileWriterInputPin::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *position)
{
    CAutoLock lock(&m_csPosition);
    LONGLONG base = 0;
    switch (origin) {
    case STREAM_SEEK_SET:
        break;
    case STREAM_SEEK_CUR:
        // Relative seeks start from the position that Read and Write share.
        base = static_cast<LONGLONG>(m_position);
        break;
    case STREAM_SEEK_END: {
        ULONGLONG size = 0;
        const HRESULT hr = m_writer->Size(&size);
        if (FAILED(hr))
            return hr;
        base = static_cast<LONGLONG>(size);
        break;
    }
    default:
        return STG_E_INVALIDFUNCTION;
    }
    // From a position of 100, moving by -40 with STREAM_SEEK_CUR gives 60.
    const LONGLONG to = base + move.QuadPart;
    if (to < 0) {
        // A writer that lost count of its offsets (past 2 GiB in 32 bits):
        // what it writes now would land in the wrong place.
        ReportFault(STG_E_INVALIDFUNCTION);
        return STG_E_INVALIDFUNCTION;
    }
    // Seeking past the end is allowed; the file grows only when something is written there.
    m_position = static_cast<ULONGLONG>(to);
    if (position)
        position->QuadPart = m_position;
    return S_OK;
}

STDMETHODIMP CJovFileWriterInputPin::SetSize(ULARGE_INTEGER size) { return m_writer->SetSize(size.QuadPart); }

STDMETHODIMP CJovFileWriterInputPin::Commit(DWORD) { return m_writer->Flush(); }

STDMETHODIMP CJovFileWriterInputPin::Stat(STATSTG *stat, DWORD)
{
    if (!stat)
        return STG_E_INVALIDPOINTER;
    // Only the type and size are filled in; every other field stays zero.
    ZeroMemory(stat, sizeof *stat);
    stat->type = STGTY_STREAM;
    ULONGLONG size = 0;
    const HRESULT hr = m_writer->Size(&size);
    if (FAILED(hr))
        return hr;
    stat->cbSize.QuadPart = size;
    return S_OK;
}
