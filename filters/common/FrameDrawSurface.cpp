/*
 * Keeps one memory DC with a DIB section selected into it, matching a frame's bitmap header.
 * Prepare reuses the surface while the header is unchanged and rebuilds it otherwise.
 */
#include "filters/common/FrameDrawSurface.h"
#include <cstring>

bool CFrameDrawSurface::Prepare(const BITMAPINFOHEADER &bih)
{
    // A bytewise match of the whole header reuses the surface; any difference, even in unused
    // fields, rebuilds it.
    if (m_hdc && std::memcmp(&m_bih, &bih, sizeof bih) == 0)
        return true;
    Free();
    if ((bih.biBitCount != 24 && bih.biBitCount != 32) || bih.biCompression != BI_RGB || bih.biWidth <= 0 ||
        bih.biHeight == 0)
        return false;
    BITMAPINFO bmi = {};
    bmi.bmiHeader = bih;
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    m_hdc = CreateCompatibleDC(nullptr);
    if (!m_hdc)
        return false;
    void *pBits = nullptr;
    m_hbm = CreateDIBSection(m_hdc, &bmi, DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (!m_hbm || !pBits) {
        Free();
        return false;
    }
    // The previous object is kept so Free can select it back before the bitmap is deleted.
    m_hbmOld = SelectObject(m_hdc, m_hbm);
    m_pBits = static_cast<BYTE *>(pBits);
    m_bih = bih;
    return true;
}

void CFrameDrawSurface::Free()
{
    if (m_hdc && m_hbmOld)
        SelectObject(m_hdc, m_hbmOld);
    if (m_hbm)
        DeleteObject(m_hbm);
    if (m_hdc)
        DeleteDC(m_hdc);
    m_hdc = nullptr;
    m_hbm = nullptr;
    m_hbmOld = nullptr;
    m_pBits = nullptr;
    m_bih = {};
}
