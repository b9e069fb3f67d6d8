// Direct3D 9 drawing steps shared by the Direct3D renderers: texture upload,
// textured quads, scissor clamping, the interlace stencil masks and the
// anaglyph colour write masks. Plain functions over a device; the renderer
// classes decide which step runs with what.
#pragma once
#include <windows.h>
#include <d3d9.h>

struct FrameGeometry;

// One corner of a view quad: pre-transformed position, colour, one texture
// coordinate pair (28 bytes).
struct D3DQuadVertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};
constexpr DWORD kD3DQuadFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

constexpr DWORD kD3DAllColorsMask = D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN |
                                    D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA;

// Colour write mask of each eye for an AnaglyphColorScheme. A left eye that is
// not swapped goes into the second colour of the scheme's name, the right eye
// into the first. Scheme 0 and unknown schemes write every channel.
DWORD GetLeftColorWriteMask(int scheme);
DWORD GetRightColorWriteMask(int scheme);

// Copies a bottom-up frame into a top-down surface: destination row r gets
// source row (rows - 1 - r), pitch bytes each.
void CopyRowsBottomUp(BYTE *dest, int pitch, int rows, const BYTE *source);

// Uploads a frame into level 0 of a texture made for texSize, so that texture
// row 0 is the picture's top row: a bottom-up frame's rows are reversed, a
// top-down frame's kept. A 24-bit frame is widened to a 32-bit texture's
// X8R8G8B8 texels row by row on the way (opaque alpha). Other depths are
// copied as they are, and only when the level's pitch x height equals the
// frame's image size. Nothing is copied (false) unless the level has the
// size the texture was made for and the frame has that size too.
bool UploadFrameRows(IDirect3DTexture9 *texture, SIZE texSize, const BYTE *frame,
                     const FrameGeometry &geometry);

// Widens one row of 24-bit BGR pixels to 32-bit BGRX texels with opaque alpha.
void WidenRow24To32(DWORD *dest, const BYTE *source, LONG pixels);

// Limits a scissor rectangle to the back buffer. False when an edge had to be
// moved.
bool ClampToBackBuffer(RECT *rc, SIZE backBuffer);

// Draws the source part of a texture over the destination rectangle as a fan of
// two triangles, each corner moved by half a pixel so texels land on pixels.
HRESULT DrawTexturedQuad(IDirect3DDevice9 *device, IDirect3DTexture9 *texture, SIZE texSize,
                         const RECT &source, const RECT &dest);

// Creates a depth-stencil surface of the size, trying the stencil formats
// D15S1, D24S8, D24X4S4 and D24FS8 in turn.
HRESULT CreateStencilSurface(IDirect3DDevice9 *device, SIZE size, IDirect3DSurface9 **ppSurface);

// Makes the surface the depth-stencil, clears its stencil to 0 and writes 1 on
// every other row (columns when `columns`) starting at `first`, then detaches
// it. The caller sets the stencil state (always / replace / reference 1) first.
HRESULT DrawLineStencil(IDirect3DDevice9 *device, IDirect3DSurface9 *surface, bool columns, int first,
                        SIZE size);
