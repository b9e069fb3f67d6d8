// The asynchronous file source's byte stream over an IStream: a local file
// through CFileStream, or a URL downloaded while it is read.
#pragma once
#include "common/DeadlineCall.h"
#include "common/WebRead.h"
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

    // Opens a local file, or failing that the text as a URL. A web (http or
    // https) location is read whole into a file of its own, which goes with
    // the stream, within the web read's time limit; a redirect off the
    // allowed sites answers jov::kWebReadNotAllowed.
    virtual HRESULT Open(const char *pathOrUrl, ULONGLONG startOffset);
    // How long a web location's read may take, from its start to its last
    // byte (the server's waits included).
    void SetWebReadTimeout(DWORD timeoutMs) { m_webReadTimeoutMs = timeoutMs; }
    // Ends a web read now running, from any thread, and any later one: its
    // transfer stops at once, its Open fails and keeps nothing it read. For
    // an open its caller no longer waits for.
    void StopWebRead() { m_webStop.Stop(); }
    // Adopts an open stream; the content starts at startOffset.
    virtual HRESULT SetStream(IStream *pStream, ULONGLONG startOffset);
    virtual void Close();

private:
    HRESULT OpenFromWeb(const wchar_t *url, IStream **stream);

    DWORD m_webReadTimeoutMs = jov::kDecoderAnswerMs;
    jov::WebReadStop m_webStop;  // has its own lock: stops an open that holds the others
    CCritSec m_csLock;  // serialises each positioning and read pair
    LONGLONG m_llLength = 0;
    LONGLONG m_llPosition = 0;
    ULONGLONG m_ullStartOffset = 0;
    IStream *m_pStream = nullptr;
};
