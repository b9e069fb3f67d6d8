// A consumer's side of camera sharing: reads the media type and the frames
// that the camera owner in another process publishes. Everything read from
// shared memory is checked against what is really mapped before it is used:
// a record or frame that does not fit is refused, so a broken or hostile
// writer cannot make the reader touch memory outside its views. Used only
// from the output pin's worker thread (and the negotiating thread while the
// pin is stopped).
#pragma once
#include <windows.h>
#include <cstdint>
#include "platform/dshowbase/streams.h"

class CCameraShareReader {
public:
    CCameraShareReader() = default;
    ~CCameraShareReader() { Close(); }
    CCameraShareReader(const CCameraShareReader &) = delete;
    CCameraShareReader &operator=(const CCameraShareReader &) = delete;

    // The owner's media type. E_FAIL while no owner has published, or when
    // the record is not whole (sizes that disagree or exceed the mapping).
    HRESULT ReadSharedMediaType(CMediaType *mt);
    // Copies the newest frame: length bytes into data. E_FAIL while no owner
    // lives (no heartbeat) or the frame object holds no whole frame yet (its
    // closing count still 0 and no beat of the owner since the object was
    // opened), or when the frame object is shorter than length. Reads the
    // objects of owners that count frames and of owners that lay the object
    // out as the frame alone.
    HRESULT ReadSharedSample(BYTE *data, LONG length);
    // Lets go of the frame view, so that the owner can make a new mapping
    // for frames of another size.
    void DropDataView();
    void Close();

    // True when two video types describe the same frames: major type,
    // bitmap header size, width, height, bit count and compression.
    static bool SameFrames(const AM_MEDIA_TYPE &a, const AM_MEDIA_TYPE &b);

private:
    struct View {
        HANDLE mapping = nullptr;
        const BYTE *bits = nullptr;
        SIZE_T size = 0;  // what is really mapped
    };
    static HRESULT Open(const char *name, View *view);
    static void Release(View *view);
    // The owner has counted a whole frame in the object's closing count.
    bool FrameCounted(SIZE_T frameBytes) const;
    // The owner has beaten since the frame object was opened.
    bool BeatSinceOpen() const;

    View m_sizeView;
    View m_typeView;
    View m_dataView;
    uint32_t m_typeSize = 0;    // the record size the type view was opened for
    DWORD m_openBeat = 0;       // the owner's heartbeat when the frame view was opened
    bool m_frameWhole = false;  // the frame view has held a whole frame
};
