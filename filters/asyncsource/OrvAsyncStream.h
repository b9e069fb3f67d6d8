// A random-access byte stream as the asynchronous file source reads it.
#pragma once
#include "platform/dshowbase/streams.h"

class COrvAsyncStream {
public:
    COrvAsyncStream() = default;
    virtual ~COrvAsyncStream() = default;
    COrvAsyncStream(const COrvAsyncStream &) = delete;
    COrvAsyncStream &operator=(const COrvAsyncStream &) = delete;

    // Moves the read position; S_FALSE for a position outside the stream.
    virtual HRESULT SetPointer(LONGLONG llPos) = 0;
    // Reads at the current position.
    virtual HRESULT Read(PBYTE pbBuffer, DWORD dwBytesToRead, BOOL bAlign, LPDWORD pdwBytesRead) = 0;
    // Total length; the length available so far goes to pSizeAvailable when given.
    virtual LONGLONG Size(LONGLONG *pSizeAvailable = nullptr) = 0;
    // Required alignment of positions, lengths and buffers.
    virtual DWORD Alignment() = 0;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Fills major type and subtype from the content; false when unknown.
    virtual bool ReadMediaTypeFromContent(CMediaType *pmt);
    // Sets the load media type from the content, or the byte-stream wildcard.
    virtual void DetectMediaType();
    virtual bool IsOpen() = 0;

    const CMediaType &LoadMediaType() const { return m_mtLoad; }

protected:
    CMediaType m_mtLoad;
};
