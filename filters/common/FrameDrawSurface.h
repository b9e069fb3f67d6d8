// A GDI device context over a DIB section laid out exactly like a frame of a
// given bitmap header, kept while the format stays the same. Drawing that
// goes through GDI (OleDraw, StretchDIBits, DrawDib) lands here and is copied
// into the media sample, whose own memory GDI cannot select.
#pragma once
#include <windows.h>

class CFrameDrawSurface {
public:
    CFrameDrawSurface() = default;
    ~CFrameDrawSurface() { Free(); }
    CFrameDrawSurface(const CFrameDrawSurface &) = delete;
    CFrameDrawSurface &operator=(const CFrameDrawSurface &) = delete;

    // Makes the surface fit the header (24 or 32 bits, BI_RGB); false when it
    // cannot be made.
    bool Prepare(const BITMAPINFOHEADER &bih);
    void Free();
    HDC Dc() const { return m_hdc; }
    BYTE *Bits() const { return m_pBits; }

private:
    HDC m_hdc = nullptr;
    HBITMAP m_hbm = nullptr;
    HGDIOBJ m_hbmOld = nullptr;
    BYTE *m_pBits = nullptr;
    BITMAPINFOHEADER m_bih = {};
};
