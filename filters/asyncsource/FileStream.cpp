/*
 * Implements IStream over one Win32 file handle, either opened from a path or adopted from a
 * caller. Reads, writes, seeks and size changes map directly onto the handle's file pointer.
 * CopyTo and SetSize are built from those same calls. Revert, LockRegion, UnlockRegion and Clone
 * are refused. The object owns the handle and closes it when the last reference goes; with
 * STGM_DELETEONRELEASE it also deletes the file at its path.
 */
#include "filters/asyncsource/FileStream.h"
#include <cstring>

namespace {
constexpr DWORD kCopyChunk = 512;
}

CFileStream::CFileStream(const char *path, DWORD mode) : m_mode(mode | STGM_SHARE_DENY_WRITE)
{
    if (!path)
        return;
    // A path longer than the buffer is truncated to 1023 characters plus the terminator.
    lstrcpynA(m_path, path, sizeof(m_path));
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    // Only STGM_READWRITE gives write access. With STGM_CREATE the file is truncated or created;
    // without it an existing file is kept. A read-only open needs the file to exist.
    if (mode & STGM_READWRITE) {
        access = GENERIC_READ | GENERIC_WRITE;
        disposition = (mode & STGM_CREATE) ? CREATE_ALWAYS : OPEN_ALWAYS;
    }
    m_hFile = CreateFileA(m_path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

CFileStream::CFileStream(HANDLE file, DWORD mode) : m_mode(mode | STGM_SHARE_DENY_WRITE), m_hFile(file)
{
    // Starts at offset 0 even if the handle was just written, so a downloaded body is read from
    // its first byte.
    if (m_hFile != INVALID_HANDLE_VALUE)
        SeekTo(0);
}

CFileStream::~CFileStream()
{
    if (m_hFile != INVALID_HANDLE_VALUE)
        CloseHandle(m_hFile);
}

STDMETHODIMP CFileStream::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (m_hFile == INVALID_HANDLE_VALUE)
        return E_NOINTERFACE;
    if (riid == IID_IUnknown || riid == IID_IStream || riid == IID_ISequentialStream) {
        *ppv = static_cast<IStream *>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CFileStream::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CFileStream::Release()
{
    LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0) {
        if (m_hFile != INVALID_HANDLE_VALUE && (m_mode & STGM_DELETEONRELEASE)) {
            // The handle is closed before the delete so the file goes at once rather than waiting
            // on an open handle.
            CloseHandle(m_hFile);
            m_hFile = INVALID_HANDLE_VALUE;
            DeleteFileA(m_path);
        }
        delete this;
    }
    // Returns the local count, because the object may already be deleted.
    return static_cast<ULONG>(n);
}

STDMETHODIMP CFileStream::Read(void *pv, ULONG cb, ULONG *pcbRead) { return ReadRaw(pv, cb, pcbRead); }

HRESULT CFileStream::ReadRaw(void *pv, ULONG cb, ULONG *pcbRead)
{
    DWORD got = 0;
    BOOL ok = ReadFile(m_hFile, pv, cb, &got, nullptr);
    // At end of file ReadFile succeeds with fewer bytes, so a short read still answers S_OK.
    // Callers must compare *pcbRead with cb.
    if (pcbRead)
        *pcbRead = got;
    // A failed read is an error, not the success code S_FALSE.
    return ok ? S_OK : STG_E_READFAULT;
}

STDMETHODIMP CFileStream::Write(const void *pv, ULONG cb, ULONG *pcbWritten)
{
    DWORD put = 0;
    BOOL ok = WriteFile(m_hFile, pv, cb, &put, nullptr);
    if (pcbWritten)
        *pcbWritten = put;
    return ok ? S_OK : STG_E_WRITEFAULT;
}

STDMETHODIMP CFileStream::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER *plibNewPosition)
{
    DWORD method = FILE_BEGIN;
    // Any origin other than current or end is taken as the start.
    if (dwOrigin == STREAM_SEEK_CUR)
        method = FILE_CURRENT;
    else if (dwOrigin == STREAM_SEEK_END)
        method = FILE_END;
    LARGE_INTEGER pos = {};
    if (!SetFilePointerEx(m_hFile, dlibMove, &pos, method))
        return STG_E_SEEKERROR;
    if (plibNewPosition)
        plibNewPosition->QuadPart = static_cast<ULONGLONG>(pos.QuadPart);
    return S_OK;
}

HRESULT CFileStream::SeekTo(LONGLONG position)
{
    LARGE_INTEGER li;
    li.QuadPart = position;
    return Seek(li, STREAM_SEEK_SET, nullptr);
}

HRESULT CFileStream::GetPosition(LONGLONG *pPosition)
{
    LARGE_INTEGER zero = {};
    ULARGE_INTEGER pos = {};
    HRESULT hr = Seek(zero, STREAM_SEEK_CUR, &pos);
    if (SUCCEEDED(hr) && pPosition)
        *pPosition = static_cast<LONGLONG>(pos.QuadPart);
    return hr;
}

STDMETHODIMP CFileStream::SetSize(ULARGE_INTEGER libNewSize)
{
    LONGLONG here = 0;
    if (FAILED(GetPosition(&here)))
        return STG_E_SEEKERROR;
    if (FAILED(SeekTo(static_cast<LONGLONG>(libNewSize.QuadPart))))
        return STG_E_SEEKERROR;
    // SetEndOfFile cuts or extends the file at the pointer just set. Afterwards the old position
    // is restored, and a restore failure is reported only if the resize itself succeeded.
    HRESULT hr = SetEndOfFile(m_hFile) ? S_OK : STG_E_WRITEFAULT;
    if (FAILED(SeekTo(here)) && SUCCEEDED(hr))
        hr = STG_E_SEEKERROR;
    return hr;
}

STDMETHODIMP CFileStream::CopyTo(IStream *pstm, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead,
                                 ULARGE_INTEGER *pcbWritten)
{
    if (!pstm)
        return STG_E_INVALIDPOINTER;
    DWORD remaining = static_cast<DWORD>(cb.QuadPart);
    DWORD totalRead = 0, totalWritten = 0;
    // Copies through a 512-byte stack buffer. For cb = 1200 over 1000 bytes left, the loop reads
    // 512, then asks for 512 and gets 488. It writes those bytes and stops, leaving both totals at
    // 1000.
    BYTE chunk[kCopyChunk];
    HRESULT hr = S_OK;
    while (remaining > 0) {
        DWORD want = remaining < kCopyChunk ? remaining : kCopyChunk;
        DWORD got = 0;
        if (!ReadFile(m_hFile, chunk, want, &got, nullptr)) {
            hr = STG_E_READFAULT;
            break;
        }
        // Bytes read count even if the write that follows fails, so *pcbRead can exceed
        // *pcbWritten.
        totalRead += got;
        if (got == 0)
            break;
        ULONG put = 0;
        hr = pstm->Write(chunk, got, &put);
        if (FAILED(hr))
            break;
        totalWritten += put;
        if (put < got) {
            hr = STG_E_MEDIUMFULL;
            break;
        }
        // Any success code from the target's Write is replaced with S_OK.
        hr = S_OK;
        remaining -= got;
        if (got < want)
            break;  // end of file
    }
    if (pcbRead)
        pcbRead->QuadPart = totalRead;
    if (pcbWritten)
        pcbWritten->QuadPart = totalWritten;
    return hr;
}

// The flags are ignored; every commit flushes the file's buffers.
STDMETHODIMP CFileStream::Commit(DWORD) { return FlushFileBuffers(m_hFile) ? S_OK : STG_E_WRITEFAULT; }

STDMETHODIMP CFileStream::Revert() { return STG_E_INVALIDFUNCTION; }

STDMETHODIMP CFileStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

STDMETHODIMP CFileStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD)
{
    return STG_E_INVALIDFUNCTION;
}

STDMETHODIMP CFileStream::Stat(STATSTG *pstatstg, DWORD)
{
    if (!pstatstg)
        return STG_E_INVALIDPOINTER;
    // The name stays null, so a caller's CoTaskMemFree of pwcsName is skipped. grfMode includes
    // the deny-write flag that was always added.
    memset(pstatstg, 0, sizeof(*pstatstg));
    pstatstg->type = STGTY_STREAM;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(m_hFile, &size))
        return STG_E_INVALIDHEADER;
    pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(size.QuadPart);
    pstatstg->grfMode = m_mode;
    return S_OK;
}

STDMETHODIMP CFileStream::Clone(IStream **) { return STG_E_INVALIDFUNCTION; }
