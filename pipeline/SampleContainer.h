// One eye of a stereo frame: the input sample (or a frame handle) it is cut
// from, the input media type, where the eye lies in the input frame and where
// the renderer places it in the window. Holds no pixels of its own.
#pragma once
#include "platform/dshowbase/streams.h"

class CSampleContainer {
public:
    CSampleContainer() = default;
    virtual ~CSampleContainer();
    CSampleContainer(const CSampleContainer &) = delete;
    CSampleContainer &operator=(const CSampleContainer &) = delete;

    // The held sample; the container keeps one reference while it is set.
    void SetSample(IMediaSample *pSample);
    // Adds a reference for the caller. S_FALSE (out value untouched) when empty.
    HRESULT GetSample(IMediaSample **ppSample);
    void ReleaseSample();

    // Keeps a copy with a VIDEOINFOHEADER2 block. A type without a major type
    // empties the eye (frame size 0 x 0). E_FAIL, and nothing changes, for a
    // video type whose format block is missing or shorter than its header.
    HRESULT SetMediaType(const CMediaType &mt);
    HRESULT GetMediaType(CMediaType *pmt) const;
    // The bitmap header of the stored type; null when it has none.
    const BITMAPINFOHEADER *GetBitmapHeader() const;

    void SetSourceRect(const RECT &rc);
    RECT GetSourceRect() const { return m_rcSource; }
    SIZE GetSourceSize() const;
    HRESULT SetOutputSize(const SIZE &sz);
    SIZE GetOutputSize() const { return m_szOutput; }
    void SetFrameSize(const SIZE &sz) { m_szFrame = sz; }
    SIZE GetFrameSize() const { return m_szFrame; }
    void SetTargetRect(const RECT &rc) { m_rcTarget = rc; }
    RECT GetTargetRect() const { return m_rcTarget; }
    void SetDestRect(const RECT &rc) { m_rcDest = rc; }
    RECT GetDestRect() const { return m_rcDest; }
    void SetClipRect(const RECT &rc) { m_rcClip = rc; }
    RECT GetClipRect() const { return m_rcClip; }

    // A frame handed over without a media sample: a device context holding
    // the whole input frame. Null while a sample is used.
    void SetDirectBuffer(HDC hdcFrame) { m_hdcDirect = hdcFrame; }
    HDC GetDirectBuffer() const { return m_hdcDirect; }

private:
    IMediaSample *m_pSample = nullptr;
    CMediaType m_mt;
    CCritSec m_csSample;  // guards m_pSample and m_hdcDirect against the draw thread
    RECT m_rcSource = {0, 0, 0, 0};
    RECT m_rcTarget = {0, 0, 0, 0};
    RECT m_rcDest = {0, 0, 0, 0};
    RECT m_rcClip = {0, 0, 0, 0};
    SIZE m_szFrame = {0, 0};
    SIZE m_szOutput = {0, 0};
    HDC m_hdcDirect = nullptr;
};
