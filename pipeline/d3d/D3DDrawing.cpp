/*
 * Turns frames and masks into Direct3D 9 device work. Frames reach textures by flipping row order
 * or widening 24-bit rows to 32-bit texels. Views are drawn as pre-transformed quads, split so
 * magnified edges keep their own texels. Interlace masks are depth-stencil surfaces, made in the
 * first stencil format the device accepts and filled with one-pixel lines on every other row or
 * column.
 */
#include "pipeline/d3d/D3DDrawing.h"
#include "pipeline/RendererGeometry.h"
#include "pipeline/factory/OutputModeTable.h"
#include "pipeline/FrameGeometry.h"

#include <string.h>
#include <vector>

namespace {

// The anaglyph channel bits are returned unchanged as write masks, so they must be the same bits
// as the device's.
static_assert(Channel_Red == D3DCOLORWRITEENABLE_RED && Channel_Green == D3DCOLORWRITEENABLE_GREEN &&
                  Channel_Blue == D3DCOLORWRITEENABLE_BLUE && Channel_Alpha == D3DCOLORWRITEENABLE_ALPHA,
              "channel bits are the colour write-enable bits");

// Field order must follow kLineFVF: screen-space position with rhw, then the diffuse colour; no
// texture coordinates.
struct LineVertex {
    float x, y, z, rhw;
    DWORD colour;
};
constexpr DWORD kLineFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

}  // namespace

// The left eye takes the scheme pair's second member, the right eye its first.
DWORD GetLeftColorWriteMask(int scheme) { return AnaglyphChannelsOf(scheme).second; }
DWORD GetRightColorWriteMask(int scheme) { return AnaglyphChannelsOf(scheme).first; }

// Both sides use the same pitch, so the source must be rows x pitch bytes laid out like the
// destination. With 3 rows, destination row 0 gets source row 2.
void CopyRowsBottomUp(BYTE *dest, int pitch, int rows, const BYTE *source)
{
    for (int r = 0; r < rows; ++r)
        memcpy(dest + static_cast<size_t>(r) * pitch, source + static_cast<size_t>(rows - 1 - r) * pitch,
               pitch);
}

void WidenRow24To32(DWORD *dest, const BYTE *source, LONG pixels)
{
    constexpr DWORD kOpaque = 0xFF000000, kRgb = 0x00FFFFFF;
    LONG x = 0;
    // Four pixels are twelve bytes: three loads, four stores.
    for (; x + 4 <= pixels; x += 4, source += 12) {
        // On little-endian loads, w[0] holds B0 G0 R0 B1, w[1] G1 R1 B2 G2 and w[2] R2 B3 G3 R3.
        // The shifts below join the bytes that straddle two words; memcpy avoids unaligned reads.
        DWORD w[3];
        memcpy(w, source, sizeof w);
        dest[x] = kOpaque | (w[0] & kRgb);
        dest[x + 1] = kOpaque | (((w[0] >> 24) | (w[1] << 8)) & kRgb);
        dest[x + 2] = kOpaque | (((w[1] >> 16) | (w[2] << 16)) & kRgb);
        dest[x + 3] = kOpaque | (w[2] >> 8);
    }
    // Takes the zero to three pixels left after the blocks: a 7-pixel row takes one block, then
    // three pixels here.
    for (; x < pixels; ++x, source += 3)
        dest[x] = kOpaque | source[0] | (DWORD(source[1]) << 8) | (DWORD(source[2]) << 16);
}

namespace {

bool IsFourByteTexelFormat(D3DFORMAT format)
{
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8;
}

}  // namespace

bool UploadFrameRows(IDirect3DTexture9 *texture, SIZE texSize, const BYTE *frame,
                     const FrameGeometry &geometry)
{
    if (!texture || !frame || texSize.cx < 1 || texSize.cy < 1)
        return false;
    D3DSURFACE_DESC desc;
    if (FAILED(texture->GetLevelDesc(0, &desc)) || desc.Width != static_cast<UINT>(texSize.cx) ||
        desc.Height != static_cast<UINT>(texSize.cy))
        return false;
    // A 3-byte frame bound for any other texel format falls to the plain copy and its size check.
    const bool widen = geometry.bytesPerPixel == 3 && IsFourByteTexelFormat(desc.Format);
    // A frame of another size than the texture would be read or written past its end.
    if (widen && (geometry.width != texSize.cx || geometry.height != texSize.cy ||
                  geometry.stride < geometry.width * 3))
        return false;
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0)))
        return false;
    BYTE *dest = static_cast<BYTE *>(locked.pBits);
    const bool bottomUp = !geometry.topDown;
    bool copied = false;
    if (widen) {
        // A pitch too short for the widened row copies nothing, and the lock is still released.
        copied = locked.Pitch >= texSize.cx * 4;
        for (LONG r = 0; copied && r < texSize.cy; ++r) {
            // Reversing for bottom-up frames: with 480 rows, texture row 0 reads frame row 479.
            const LONG sourceRow = bottomUp ? texSize.cy - 1 - r : r;
            WidenRow24To32(reinterpret_cast<DWORD *>(dest + static_cast<size_t>(r) * locked.Pitch),
                           frame + static_cast<size_t>(sourceRow) * geometry.stride, texSize.cx);
        }
    } else {
        // The frame is taken to have the texture's pitch: 2560 bytes x 720 rows must equal an
        // image size of 1843200.
        copied =
            locked.Pitch > 0 &&
            static_cast<ULONGLONG>(locked.Pitch) * static_cast<ULONGLONG>(texSize.cy) == geometry.imageSize;
        if (copied && bottomUp)
            CopyRowsBottomUp(dest, locked.Pitch, texSize.cy, frame);
        else if (copied)
            memcpy(dest, frame, geometry.imageSize);
    }
    // Every path that locked the texture unlocks it, whether or not rows were copied.
    texture->UnlockRect(0);
    return copied;
}

bool ClampToBackBuffer(RECT *rc, SIZE backBuffer)
{
    RECT in = *rc;
    if (rc->left < 0)
        rc->left = 0;
    if (rc->top < 0)
        rc->top = 0;
    if (rc->right > backBuffer.cx)
        rc->right = backBuffer.cx;
    if (rc->bottom > backBuffer.cy)
        rc->bottom = backBuffer.cy;
    // Example: {-5, 0, 100, 50} on an 80 x 60 buffer becomes {0, 0, 80, 50} and returns false.
    return EqualRect(&in, rc) != FALSE;
}

HRESULT DrawTexturedQuad(IDirect3DDevice9 *device, IDirect3DTexture9 *texture, SIZE texSize,
                         const RECT &source, const RECT &dest)
{
    if (!device || !texture || texSize.cx < 1 || texSize.cy < 1)
        return E_FAIL;
    HRESULT hr = device->SetTexture(0, texture);
    if (FAILED(hr))
        return hr;
    hr = device->SetFVF(kD3DQuadFVF);
    if (FAILED(hr))
        return hr;
    // The texture holds the whole frame: a magnified view's outer pixels would
    // filter in the texels beyond its rectangle (the other eye at a seam), so
    // they are drawn as pieces that hold the edge texel.
    RendererGeometry::FilterSpan columns[3], rows[3];
    // Up to three spans per axis. Pieces with an empty destination span are skipped below.
    const int nx = RendererGeometry::SplitForEdgeClamp(dest.left, dest.right, static_cast<float>(source.left),
                                                       static_cast<float>(source.right), columns);
    const int ny = RendererGeometry::SplitForEdgeClamp(dest.top, dest.bottom, static_cast<float>(source.top),
                                                       static_cast<float>(source.bottom), rows);
    const float z = 0.0f;
    // With z at 0 this is 0.1. The same value at all four corners keeps texture interpolation
    // linear.
    const float rhw = 1.0f / (z * 990.0f + 10.0f);
    const DWORD white = 0xFFFFFFFF;
    for (int j = 0; j < ny; ++j) {
        const RendererGeometry::FilterSpan &row = rows[j];
        if (row.dest1 <= row.dest0)
            continue;
        for (int i = 0; i < nx; ++i) {
            const RendererGeometry::FilterSpan &column = columns[i];
            if (column.dest1 <= column.dest0)
                continue;
            // Pixel centres are on whole coordinates, so corners move back half a pixel to put
            // texel centres on them.
            const float l = column.dest0 - 0.5f, t = row.dest0 - 0.5f, r = column.dest1 - 0.5f,
                        b = row.dest1 - 0.5f;
            // Texel coordinates become fractions of the texture: columns 0 to 640 of a 1280-wide
            // texture give u from 0 to 0.5.
            const float u0 = column.source0 / texSize.cx, u1 = column.source1 / texSize.cx;
            const float v0 = row.source0 / texSize.cy, v1 = row.source1 / texSize.cy;
            const D3DQuadVertex quad[4] = {
                {l, t, z, rhw, white, u0, v0},
                {r, t, z, rhw, white, u1, v0},
                {r, b, z, rhw, white, u1, v1},
                {l, b, z, rhw, white, u0, v1},
            };
            // The corners run top left, top right, bottom right, bottom left, so the fan forms two
            // triangles.
            hr = device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(D3DQuadVertex));
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT CreateStencilSurface(IDirect3DDevice9 *device, SIZE size, IDirect3DSurface9 **ppSurface)
{
    static const D3DFORMAT formats[] = {D3DFMT_D15S1, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D24FS8};
    if (!device || !ppSurface)
        return E_FAIL;
    *ppSurface = nullptr;
    HRESULT hr = E_FAIL;
    // The first format the device accepts wins; when none does, the last failure is returned.
    for (D3DFORMAT format : formats) {
        hr = device->CreateDepthStencilSurface(size.cx, size.cy, format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                               ppSurface, nullptr);
        if (SUCCEEDED(hr))
            return hr;
    }
    return hr;
}

HRESULT DrawLineStencil(IDirect3DDevice9 *device, IDirect3DSurface9 *surface, bool columns, int first,
                        SIZE size)
{
    if (!device || !surface)
        return E_FAIL;
    HRESULT hr = device->SetDepthStencilSurface(surface);
    if (FAILED(hr))
        return hr;
    // A failed clear is kept in hr, which skips the drawing but still detaches the surface.
    hr = device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
    const int lines = columns ? size.cx : size.cy;
    // Pixel centres lie on whole coordinates here; a line through them fills
    // exactly that row (column) on every rasteriser, unlike a D3DX line object,
    // which Wine does not draw.
    std::vector<LineVertex> vertices;
    // At most lines/2 + 1 lines of two vertices each.
    vertices.reserve((lines / 2 + 1) * 2);
    const float along = static_cast<float>(columns ? size.cy : size.cx);
    // Example: 5 rows starting at 1 draw rows 1 and 3, four vertices.
    for (int i = first; i < lines; i += 2) {
        const float at = static_cast<float>(i);
        if (columns) {
            // Each line overshoots both ends by half a pixel so the first and last pixels along it
            // are covered.
            vertices.push_back({at, -0.5f, 0.0f, 1.0f, 0xFFFFFFFF});
            vertices.push_back({at, along + 0.5f, 0.0f, 1.0f, 0xFFFFFFFF});
        } else {
            vertices.push_back({-0.5f, at, 0.0f, 1.0f, 0xFFFFFFFF});
            vertices.push_back({along + 0.5f, at, 0.0f, 1.0f, 0xFFFFFFFF});
        }
    }
    // A failed BeginScene is kept in hr, and EndScene runs only after a scene began.
    if (SUCCEEDED(hr) && !vertices.empty() && SUCCEEDED(hr = device->BeginScene())) {
        device->SetTexture(0, nullptr);
        device->SetFVF(kLineFVF);
        hr = device->DrawPrimitiveUP(D3DPT_LINELIST, static_cast<UINT>(vertices.size() / 2), vertices.data(),
                                     sizeof(LineVertex));
        device->EndScene();
    }
    // Detached on every path once attached, so later drawing does not test against this mask.
    device->SetDepthStencilSurface(nullptr);
    return hr;
}
