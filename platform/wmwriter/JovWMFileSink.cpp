/*
 * Implements IWMWriterFileSink over a Win32 file. Open only records the name, and the first
 * OnHeader creates the file and writes the header. OnDataUnit appends packets, and a later
 * OnHeader of the same size rewrites the header at the start of the file. OnEndWriting closes the
 * file, so the next session creates it again under the kept name. Every file operation runs under
 * m_csFile through the scoped Lock.
 */
#include "platform/wmwriter/JovWMFileSink.h"

#include <new>
#include "platform/wmwriter/JovNSSBuffer.h"

namespace {

class Lock {
public:
    explicit Lock(CRITICAL_SECTION *cs) : m_cs(cs) { EnterCriticalSection(cs); }
    ~Lock() { LeaveCriticalSection(m_cs); }

private:
    CRITICAL_SECTION *m_cs;
};

// HRESULT_FROM_WIN32(0) would be S_OK, so a missing error code becomes E_FAIL and the failure
// stays a failure.
HRESULT LastError()
{
    const DWORD e = GetLastError();
    return e ? HRESULT_FROM_WIN32(e) : E_FAIL;
}

}  // namespace

CJovWMFileSink *CJovWMFileSink::Create() { return new (std::nothrow) CJovWMFileSink(); }

CJovWMFileSink::CJovWMFileSink() { InitializeCriticalSection(&m_csFile); }

CJovWMFileSink::~CJovWMFileSink()
{
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
    DeleteCriticalSection(&m_csFile);
}

STDMETHODIMP CJovWMFileSink::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWMWriterSink || riid == IID_IWMWriterFileSink) {
        *ppv = static_cast<IWMWriterFileSink *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CJovWMFileSink::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CJovWMFileSink::Release()
{
    const LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0)
        delete this;
    return n;
}

STDMETHODIMP CJovWMFileSink::Open(const WCHAR *pwszFilename)
{
    if (!pwszFilename)
        return E_POINTER;
    if (!*pwszFilename)
        return E_INVALIDARG;
    Lock lock(&m_csFile);
    // The name cannot change while a file is open; after OnEndWriting it can.
    if (m_file != INVALID_HANDLE_VALUE)
        return NS_E_INVALID_REQUEST;  // writing to the file now
    m_name = pwszFilename;
    return S_OK;
}

HRESULT CJovWMFileSink::WriteAll(const BYTE *data, DWORD length)
{
    DWORD written = 0;
    if (!WriteFile(m_file, data, length, &written, nullptr))
        return LastError();
    // A short write with no error reported is treated as a full disk.
    return written == length ? S_OK : HRESULT_FROM_WIN32(ERROR_DISK_FULL);
}

STDMETHODIMP CJovWMFileSink::OnHeader(INSSBuffer *pHeader)
{
    if (!pHeader)
        return E_POINTER;
    BYTE *data = nullptr;
    DWORD length = 0;
    // The buffer is read before the lock is taken; only file access is locked.
    HRESULT hr = pHeader->GetBufferAndLength(&data, &length);
    if (FAILED(hr))
        return hr;
    Lock lock(&m_csFile);
    if (m_file == INVALID_HANDLE_VALUE) {
        if (m_name.empty())
            return NS_E_INVALID_REQUEST;
        // CREATE_ALWAYS replaces an existing file, and FILE_SHARE_READ lets others read it while
        // it grows.
        m_file = CreateFileW(m_name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_file == INVALID_HANDLE_VALUE)
            return LastError();
        // Remembered so the final header can be checked to fit exactly over it.
        m_headerSize = length;
        return WriteAll(data, length);
    }
    // The final header: same layout, sizes filled in.
    if (length != m_headerSize)
        return E_INVALIDARG;
    // The header is written over the start of the file and the pointer is moved back to the end,
    // so later data units still append. A write error takes precedence over a seek error.
    LARGE_INTEGER zero = {}, end = {};
    if (!SetFilePointerEx(m_file, zero, nullptr, FILE_BEGIN))
        return LastError();
    hr = WriteAll(data, length);
    if (!SetFilePointerEx(m_file, zero, &end, FILE_END) && SUCCEEDED(hr))
        hr = LastError();
    return hr;
}

STDMETHODIMP CJovWMFileSink::IsRealTime(BOOL *pfRealTime)
{
    if (!pfRealTime)
        return E_POINTER;
    *pfRealTime = FALSE;
    return S_OK;
}

STDMETHODIMP CJovWMFileSink::AllocateDataUnit(DWORD cbDataUnit, INSSBuffer **ppDataUnit)
{
    // Each data unit gets a new buffer with its own storage, and the caller owns the returned
    // reference.
    return CJovNSSBuffer::CreateSized(cbDataUnit, ppDataUnit);
}

STDMETHODIMP CJovWMFileSink::OnDataUnit(INSSBuffer *pDataUnit)
{
    if (!pDataUnit)
        return E_POINTER;
    BYTE *data = nullptr;
    DWORD length = 0;
    HRESULT hr = pDataUnit->GetBufferAndLength(&data, &length);
    if (FAILED(hr))
        return hr;
    Lock lock(&m_csFile);
    // A data unit that arrives before the first header has no file to go to and is refused.
    if (m_file == INVALID_HANDLE_VALUE)
        return NS_E_INVALID_REQUEST;
    return WriteAll(data, length);
}

STDMETHODIMP CJovWMFileSink::OnEndWriting()
{
    Lock lock(&m_csFile);
    if (m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    // Clearing the header size along with the handle makes the next OnHeader act as a first header
    // and recreate the named file.
    m_headerSize = 0;
    return S_OK;
}
