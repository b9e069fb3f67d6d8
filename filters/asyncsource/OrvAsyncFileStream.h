// The asynchronous file source's byte stream over an IStream: a local file
// through CFileStream, or a URL downloaded while it is read.
#pragma once
#include "filters/asyncsource/OrvAsyncStream.h"
#include <objidl.h>

class COrvAsyncFileStream : public COrvAsyncStream {
public:
    COrvAsyncFileStream() = default;
    ~COrvAsyncFileStream() override;

    // COrvAsyncStream
    HRESULT SetPointer(LONGLONG llPos) override;
    HRESULT Read(PBYTE pbBuffer, DWORD dwBytesToRead, BOOL bAlign, LPDWORD pdwBytesRead) override;
    LONGLONG Size(LONGLONG *pSizeAvailable = nullptr) override;
    DWORD Alignment() override { return 1; }
    void Lock() override { m_csLock.Lock(); }
    void Unlock() override { m_csLock.Unlock(); }
    bool ReadMediaTypeFromContent(CMediaType *pmt) override;
    bool IsOpen() override;

    // Opens a local file, or failing that the text as a URL.
    virtual HRESULT Open(const char *pathOrUrl, ULONGLONG startOffset);
    // Adopts an open stream; the content starts at startOffset.
    virtual HRESULT SetStream(IStream *pStream, ULONGLONG startOffset);
    virtual void Close();

private:
    CCritSec m_csLock;  // serialises each positioning and read pair
    LONGLONG m_llLength = 0;
    LONGLONG m_llPosition = 0;
    ULONGLONG m_ullStartOffset = 0;
    IStream *m_pStream = nullptr;
};
