#include "filters/asyncsource/OrvAsyncFileStream.h"
#include "filters/asyncsource/FileStream.h"
#include "pipeline/StreamTypeDetection.h"
#include <urlmon.h>
#include <new>
#include <string>

COrvAsyncFileStream::~COrvAsyncFileStream() { Close(); }

HRESULT COrvAsyncFileStream::Open(const char *pathOrUrl, ULONGLONG startOffset)
{
    if (!pathOrUrl)
        return E_FAIL;
    IStream *pStream = nullptr;
    CFileStream *pFile = new (std::nothrow) CFileStream(pathOrUrl, STGM_READ);
    if (pFile) {
        pFile->AddRef();
        if (FAILED(pFile->QueryInterface(IID_IStream, reinterpret_cast<void **>(&pStream))))
            pStream = nullptr;
        pFile->Release();
    }
    if (!pStream) {
        const int n = MultiByteToWideChar(CP_ACP, 0, pathOrUrl, -1, nullptr, 0);
        std::wstring wide(n > 0 ? n : 1, L'\0');
        if (n > 0)
            MultiByteToWideChar(CP_ACP, 0, pathOrUrl, -1, &wide[0], n);
        if (jov::IsWebLocation(wide.c_str())) {
            const HRESULT hr = OpenFromWeb(wide.c_str(), &pStream);
            // A redirect off the allowed sites is told apart: its opener
            // tries no other way to that address.
            if (hr == jov::kWebReadNotAllowed)
                return hr;
            if (FAILED(hr))
                pStream = nullptr;
        } else if (FAILED(URLOpenBlockingStreamA(nullptr, pathOrUrl, &pStream, 0, nullptr))) {
            // Not a readable file: another kind of URL; the download runs as we read.
            pStream = nullptr;
        }
    }
    // Nothing could be opened: keep what is open now, so a failed load leaves
    // the source as it was.
    if (!pStream)
        return E_FAIL;
    HRESULT hr = SetStream(pStream, startOffset);
    pStream->Release();
    return hr;
}

HRESULT COrvAsyncFileStream::OpenFromWeb(const wchar_t *url, IStream **stream)
{
    *stream = nullptr;
    // The body goes to a temporary file that the system deletes when its
    // last handle closes, so nothing of it outlives the stream, nor a read
    // that failed or was stopped, nor the process.
    wchar_t folder[MAX_PATH] = {};
    wchar_t name[MAX_PATH] = {};
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"jov", 0, name))
        return HRESULT_FROM_WIN32(GetLastError());
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        DeleteFileW(name);
        return hr;
    }
    jov::WebReadSink sink;
    sink.length = [](ULONGLONG, bool) { return S_OK; };
    sink.data = [file](const BYTE *data, DWORD size) -> HRESULT {
        DWORD written = 0;
        if (!WriteFile(file, data, size, &written, nullptr) || written != size)
            return HRESULT_FROM_WIN32(GetLastError());
        return S_OK;
    };
    // Any length the server holds is taken; the time limit bounds what is read.
    HRESULT hr = jov::ReadFromWeb(url, m_webReadTimeoutMs, ~0ULL, &m_webStop, sink);
    if (FAILED(hr)) {
        CloseHandle(file);
        return hr;
    }
    CFileStream *body = new (std::nothrow) CFileStream(file, STGM_READ);
    if (!body) {
        CloseHandle(file);
        return E_OUTOFMEMORY;
    }
    body->AddRef();
    hr = body->QueryInterface(IID_IStream, reinterpret_cast<void **>(stream));
    body->Release();
    return hr;
}

HRESULT COrvAsyncFileStream::SetStream(IStream *pStream, ULONGLONG startOffset)
{
    CAutoLock lock(&m_csLock);
    Close();
    if (!pStream)
        return E_FAIL;
    m_pStream = pStream;
    m_pStream->AddRef();
    m_ullStartOffset = startOffset;
    STATSTG stat = {};
    if (FAILED(m_pStream->Stat(&stat, STATFLAG_NONAME))) {
        Close();
        return E_FAIL;
    }
    if (stat.pwcsName)
        CoTaskMemFree(stat.pwcsName);
    LONGLONG size = static_cast<LONGLONG>(stat.cbSize.QuadPart);
    LONGLONG offset = static_cast<LONGLONG>(startOffset);
    if (size < 0 || offset < 0 || offset > size) {
        // An offset past the end leaves nothing to read; a negative length would
        // turn every later range check around.
        Close();
        return E_FAIL;
    }
    m_llLength = size - offset;
    m_llPosition = 0;
    DetectMediaType();
    return S_OK;
}

void COrvAsyncFileStream::Close()
{
    CAutoLock lock(&m_csLock);
    if (m_pStream) {
        m_pStream->Release();
        m_pStream = nullptr;
    }
    m_llLength = 0;
    m_llPosition = 0;
    m_ullStartOffset = 0;
}

bool COrvAsyncFileStream::IsOpen()
{
    CAutoLock lock(&m_csLock);
    return m_pStream != nullptr;
}

bool COrvAsyncFileStream::ReadMediaTypeFromContent(CMediaType *pmt)
{
    if (!m_pStream || !pmt)
        return false;
    GUID major = GUID_NULL, sub = GUID_NULL;
    if (!DetectStreamSubtypeFromRegistry(m_pStream, &major, &sub, static_cast<LONGLONG>(m_ullStartOffset)))
        return false;
    pmt->SetType(&major);
    pmt->SetSubtype(&sub);
    return true;
}

HRESULT COrvAsyncFileStream::SetPointer(LONGLONG llPos)
{
    CAutoLock lock(&m_csLock);
    if (llPos < 0 || llPos > m_llLength || !m_pStream)
        return S_FALSE;
    m_llPosition = llPos;
    LARGE_INTEGER li;
    li.QuadPart = static_cast<LONGLONG>(m_ullStartOffset) + llPos;
    m_pStream->Seek(li, STREAM_SEEK_SET, nullptr);
    return S_OK;
}

HRESULT COrvAsyncFileStream::Read(PBYTE pbBuffer, DWORD dwBytesToRead, BOOL, LPDWORD pdwBytesRead)
{
    CAutoLock lock(&m_csLock);
    if (!m_pStream)
        return E_FAIL;
    if (pdwBytesRead)
        *pdwBytesRead = 0;
    LONGLONG left = m_llLength - m_llPosition;
    if (left < 0)
        left = 0;
    if (static_cast<LONGLONG>(dwBytesToRead) > left)
        dwBytesToRead = static_cast<DWORD>(left);
    SetPointer(m_llPosition);
    ULONG got = 0;
    HRESULT hr = dwBytesToRead ? m_pStream->Read(pbBuffer, dwBytesToRead, &got) : S_OK;
    if (SUCCEEDED(hr) && got == dwBytesToRead) {
        m_llPosition += dwBytesToRead;
        if (pdwBytesRead)
            *pdwBytesRead = dwBytesToRead;
        return S_OK;
    }
    // A stream that delivers less than it claimed to hold cannot be trusted
    // any further.
    Close();
    return E_FAIL;
}

LONGLONG COrvAsyncFileStream::Size(LONGLONG *pSizeAvailable)
{
    CAutoLock lock(&m_csLock);
    if (pSizeAvailable)
        *pSizeAvailable = m_llLength;
    return m_llLength;
}
