/*
 * Implements a file sink filter that writes to a file opened when the filter leaves the stopped
 * state. It serves its single input pin with offset-based file access under its own file lock. The
 * filter lock guards state and the file name; when both locks are needed, Pause takes the filter
 * lock first. CreateFileWriter prefers the system File Writer and falls back to this one when the
 * system writer's first pin has no IStream.
 */
#include "platform/filewriter/JovFileWriter.h"

#include <uuids.h>

#include <new>

CJovFileWriter::CJovFileWriter(LPUNKNOWN outer, HRESULT *phr)
    : CBaseFilter("File Writer", outer, &m_csFilter, CLSID_JovFileWriter, phr), m_pin(this, &m_csFilter, phr)
{
}

CJovFileWriter::~CJovFileWriter() { CloseFile(); }

STDMETHODIMP CJovFileWriter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IFileSinkFilter)
        return GetInterface(static_cast<IFileSinkFilter *>(this), ppv);
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags *>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CJovFileWriter::Pause()
{
    CAutoLock lock(&m_csFilter);
    // The file opens only on the move out of Stopped, so pausing a running graph never truncates
    // the recording.
    if (m_State == State_Stopped) {
        if (m_fileName.empty())
            return VFW_E_WRONG_STATE;
        CAutoLock file(&m_csFile);
        CloseFile();
        // CREATE_ALWAYS empties an existing file. Read access lets the pin's IStream Read return
        // what was written. Others may read but not write while it is open.
        m_file = CreateFileW(m_fileName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file == INVALID_HANDLE_VALUE)
            return HRESULT_FROM_WIN32(GetLastError());
    }
    return CBaseFilter::Pause();
}

STDMETHODIMP CJovFileWriter::SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE *)
{
    if (!name)
        return E_POINTER;
    if (!*name)
        return E_INVALIDARG;
    CAutoLock lock(&m_csFilter);
    // The name changes only while stopped, so it always matches the file that is open during a
    // run.
    if (m_State != State_Stopped)
        return VFW_E_WRONG_STATE;
    try {
        m_fileName = name;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CJovFileWriter::GetCurFile(LPOLESTR *name, AM_MEDIA_TYPE *mt)
{
    if (!name)
        return E_POINTER;
    CAutoLock lock(&m_csFilter);
    *name = nullptr;
    if (mt) {
        ZeroMemory(mt, sizeof *mt);
        // The description offers only the stream major type, the one type the pin accepts.
        mt->majortype = MEDIATYPE_Stream;
    }
    if (m_fileName.empty())
        return S_OK;
    // Includes the terminator: a five-character name takes 12 bytes. The caller frees the copy
    // with CoTaskMemFree.
    const size_t bytes = (m_fileName.size() + 1) * sizeof(WCHAR);
    *name = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (!*name)
        return E_OUTOFMEMORY;
    memcpy(*name, m_fileName.c_str(), bytes);
    return S_OK;
}

void CJovFileWriter::CloseFile()
{
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
}

HRESULT CJovFileWriter::WriteAt(ULONGLONG offset, const void *data, ULONG size)
{
    CAutoLock lock(&m_csFile);
    if (m_file == INVALID_HANDLE_VALUE)
        return E_UNEXPECTED;
    OVERLAPPED at{};
    // The 64-bit offset is split across two DWORDs, so 0x100000010 gives OffsetHigh 1 and Offset
    // 0x10. On a synchronous handle this positions the write without a separate seek.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD put = 0;
    // A write that stores fewer bytes than asked is reported as a fault, like a failed one.
    if (!WriteFile(m_file, data, size, &put, &at) || put != size)
        return STG_E_WRITEFAULT;
    return S_OK;
}

HRESULT CJovFileWriter::ReadAt(ULONGLONG offset, void *data, ULONG size, ULONG *read)
{
    CAutoLock lock(&m_csFile);
    *read = 0;
    if (m_file == INVALID_HANDLE_VALUE)
        return E_UNEXPECTED;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    // Reading past the end is not an error: it succeeds, and *read reports the shorter count.
    if (!ReadFile(m_file, data, size, &got, &at) && GetLastError() != ERROR_HANDLE_EOF)
        return STG_E_READFAULT;
    *read = got;
    return S_OK;
}

HRESULT CJovFileWriter::SetSize(ULONGLONG size)
{
    CAutoLock lock(&m_csFile);
    if (m_file == INVALID_HANDLE_VALUE)
        return E_UNEXPECTED;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(size);
    // Setting the end at the file pointer either truncates the file or extends it to the given
    // size; any failure is reported as a full medium.
    return SetFilePointerEx(m_file, to, nullptr, FILE_BEGIN) && SetEndOfFile(m_file) ? S_OK
                                                                                     : STG_E_MEDIUMFULL;
}

HRESULT CJovFileWriter::Size(ULONGLONG *size)
{
    CAutoLock lock(&m_csFile);
    if (m_file == INVALID_HANDLE_VALUE)
        return E_UNEXPECTED;
    LARGE_INTEGER got{};
    if (!GetFileSizeEx(m_file, &got))
        return STG_E_READFAULT;
    *size = static_cast<ULONGLONG>(got.QuadPart);
    return S_OK;
}

HRESULT CJovFileWriter::Flush()
{
    CAutoLock lock(&m_csFile);
    // With no file open there is nothing to flush, and S_FALSE tells the caller so without
    // failing.
    if (m_file == INVALID_HANDLE_VALUE)
        return S_FALSE;
    return FlushFileBuffers(m_file) ? S_OK : STG_E_WRITEFAULT;
}

namespace {

// True when the filter's first pin answers IStream.
bool PinHasStream(IBaseFilter *filter)
{
    // Looks only at the first pin, the one that receives the multiplexer's stream.
    IEnumPins *pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)))
        return false;
    IPin *pin = nullptr;
    bool stream = false;
    if (pins->Next(1, &pin, nullptr) == S_OK) {
        IStream *s = nullptr;
        stream = SUCCEEDED(pin->QueryInterface(IID_IStream, reinterpret_cast<void **>(&s)));
        if (s)
            s->Release();
        pin->Release();
    }
    pins->Release();
    return stream;
}

}  // namespace

HRESULT CreateFileWriter(IBaseFilter **filter)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    // A failed creation goes straight to the fallback, the same as a writer whose pin lacks
    // IStream.
    if (SUCCEEDED(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void **>(filter)))) {
        if (PinHasStream(*filter))
            return S_OK;
        (*filter)->Release();
        *filter = nullptr;
    }
    HRESULT hr = S_OK;
    CJovFileWriter *writer = new (std::nothrow) CJovFileWriter(nullptr, &hr);
    if (!writer)
        return E_OUTOFMEMORY;
    // The temporary reference keeps the new object alive across the query. After it is released,
    // the only reference left is the one returned through filter.
    writer->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        hr = writer->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter));
    writer->NonDelegatingRelease();
    return hr;
}
