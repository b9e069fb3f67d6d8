// A COM stream (IStream) over a Win32 file handle. A stream whose file could not
// be opened answers no interface at all, which is how its creator learns of
// the failure.
#pragma once
#include <windows.h>
#include <objidl.h>

class CFileStream : public IStream {
public:
    // mode: STGM flags; STGM_SHARE_DENY_WRITE is always added. Opens at once.
    CFileStream(const char *path, DWORD mode);
    // Adopts an open file (closed with the stream); it is read from its start.
    CFileStream(HANDLE file, DWORD mode);

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // ISequentialStream
    STDMETHODIMP Read(void *pv, ULONG cb, ULONG *pcbRead) override;
    STDMETHODIMP Write(const void *pv, ULONG cb, ULONG *pcbWritten) override;

    // IStream
    STDMETHODIMP Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER *plibNewPosition) override;
    STDMETHODIMP SetSize(ULARGE_INTEGER libNewSize) override;
    STDMETHODIMP CopyTo(IStream *pstm, ULARGE_INTEGER cb, ULARGE_INTEGER *pcbRead,
                        ULARGE_INTEGER *pcbWritten) override;
    STDMETHODIMP Commit(DWORD grfCommitFlags) override;
    STDMETHODIMP Revert() override;
    STDMETHODIMP LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
    STDMETHODIMP Stat(STATSTG *pstatstg, DWORD grfStatFlag) override;
    STDMETHODIMP Clone(IStream **ppstm) override;

    virtual ~CFileStream();
    HRESULT SeekTo(LONGLONG position);
    HRESULT GetPosition(LONGLONG *pPosition);
    HRESULT ReadRaw(void *pv, ULONG cb, ULONG *pcbRead);

private:
    volatile LONG m_cRef = 0;
    DWORD m_mode = 0;
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    char m_path[1024] = {};
};
