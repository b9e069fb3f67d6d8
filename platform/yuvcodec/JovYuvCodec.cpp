// jovyuv.dll: an installable video decompressor (a "vidc" driver) for packed
// 4:2:2 video, YUY2 and UYVY into RGB24 or RGB32, which the system's AVI
// Decompressor opens through the video compression manager like any codec.
// It stands in for the platform's own YUV codec where the platform has none:
// registration leaves an installed decompressor of another library alone.
#include <windows.h>
#include <mmsystem.h>
#include <vfw.h>
#include <new>

#include "PackedYuvToRgb.h"

namespace {

HMODULE g_module = nullptr;

const char kDrivers32[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";

struct Codec {
    DWORD fourcc;
    const char *value;
};
const Codec kCodecs[] = {{MAKEFOURCC('Y', 'U', 'Y', '2'), "vidc.yuy2"},
                         {MAKEFOURCC('U', 'Y', 'V', 'Y'), "vidc.uyvy"}};

// What one conversion needs, taken from the input and output headers. The
// byte counts are what the format needs; a caller's declared sizes are held
// against them.
struct Conversion {
    PackedYuvLayout layout = PackedYuvLayout::Yuy2;
    LONG width = 0;
    LONG height = 0;
    DWORD inBytes = 0;
    int outBytesPerPixel = 0;
    LONG outStride = 0;
    DWORD outBytes = 0;
    bool outBottomUp = false;
};

// The largest side taken. A frame of this size needs at most 1 GiB, so no
// row or frame size overflows 32 bits.
constexpr LONG kMaxSide = 16384;

// The number of rows a header's height names (negative: top-down); 0 for
// none, and for a height whose magnitude does not fit (INT_MIN) or passes the
// largest side.
LONG Rows(LONG height)
{
    if (height == 0 || height < -kMaxSide || height > kMaxSide)
        return 0;
    return height < 0 ? -height : height;
}

// Checks the input format and, when given, the output format; fills the
// conversion, the byte counts the format needs included.
bool Describe(const BITMAPINFOHEADER *in, const BITMAPINFOHEADER *out, Conversion *c)
{
    if (!in || in->biSize < sizeof(BITMAPINFOHEADER) || !PackedYuvLayoutOf(in->biCompression, &c->layout))
        return false;
    const LONG h = Rows(in->biHeight);
    if (in->biBitCount != 16 || in->biWidth <= 0 || in->biWidth % 2 != 0 || in->biWidth > kMaxSide || h == 0)
        return false;
    c->width = in->biWidth;
    c->height = h;
    c->inBytes = static_cast<DWORD>(in->biWidth) * 2 * static_cast<DWORD>(h);
    if (!out)
        return true;
    if (out->biSize < sizeof(BITMAPINFOHEADER) || out->biCompression != BI_RGB ||
        (out->biBitCount != 24 && out->biBitCount != 32) || out->biWidth != in->biWidth ||
        Rows(out->biHeight) != h)
        return false;
    c->outBytesPerPixel = out->biBitCount / 8;
    c->outStride = (in->biWidth * c->outBytesPerPixel + 3) & ~3L;
    c->outBytes = static_cast<DWORD>(c->outStride) * static_cast<DWORD>(h);
    c->outBottomUp = out->biHeight > 0;
    return true;
}

// A declared image size of 0 leaves the size to the format, as uncompressed
// bitmaps allow; any other must hold the whole frame.
bool Holds(DWORD declared, DWORD needed) { return declared == 0 || declared >= needed; }

// The formats, and the image sizes the headers declare.
bool Supported(const BITMAPINFOHEADER *in, const BITMAPINFOHEADER *out)
{
    Conversion c;
    return Describe(in, out, &c) && Holds(in->biSizeImage, c.inBytes) &&
           (!out || Holds(out->biSizeImage, c.outBytes));
}

LRESULT GetFormat(const BITMAPINFOHEADER *in, BITMAPINFOHEADER *out)
{
    Conversion c;
    if (!Supported(in, nullptr) || !Describe(in, nullptr, &c))
        return ICERR_BADFORMAT;
    if (!out)
        return sizeof(BITMAPINFOHEADER);
    *out = BITMAPINFOHEADER{};
    out->biSize = sizeof(BITMAPINFOHEADER);
    out->biWidth = c.width;
    out->biHeight = c.height;
    out->biPlanes = 1;
    out->biBitCount = 24;
    out->biCompression = BI_RGB;
    out->biSizeImage = ((c.width * 3 + 3) & ~3L) * c.height;
    return ICERR_OK;
}

// The platform's AVI Decompressor begins with its input format in place of
// the output format: the input's own format as "output" is taken then, and
// each frame brings the real output header, checked then.
bool BeginAccepted(const BITMAPINFOHEADER *in, const BITMAPINFOHEADER *out)
{
    if (Supported(in, out))
        return true;
    return out && Supported(in, nullptr) && Supported(out, nullptr) &&
           out->biCompression == in->biCompression && out->biWidth == in->biWidth &&
           out->biHeight == in->biHeight;
}

// Each frame's input header declares how many bytes the frame holds. None
// (a zero-length chunk: a frame the source dropped) is not read and leaves
// the output as it was, so the caller keeps showing the last picture it had;
// fewer bytes than the picture needs, or an output smaller than it needs, is
// refused before a byte is read or written.
LRESULT Decompress(const ICDECOMPRESS *d)
{
    if (!d || !d->lpbiInput || !d->lpbiOutput)
        return ICERR_BADPARAM;
    Conversion c;
    if (!Describe(d->lpbiInput, d->lpbiOutput, &c))
        return ICERR_BADFORMAT;
    if (d->lpbiInput->biSizeImage == 0 || (d->dwFlags & ICDECOMPRESS_NULLFRAME))
        return ICERR_OK;
    if (d->lpbiInput->biSizeImage < c.inBytes || !Holds(d->lpbiOutput->biSizeImage, c.outBytes))
        return ICERR_BADIMAGESIZE;
    if (!d->lpInput || !d->lpOutput)
        return ICERR_BADPARAM;
    BYTE *dst = static_cast<BYTE *>(d->lpOutput);
    LONG dstStride = c.outStride;
    if (c.outBottomUp) {
        dst += static_cast<size_t>(c.height - 1) * c.outStride;
        dstStride = -dstStride;
    }
    PackedYuvToRgb(c.layout, static_cast<const BYTE *>(d->lpInput), c.width * 2, c.width, c.height, dst,
                   dstStride, c.outBytesPerPixel);
    d->lpbiOutput->biSizeImage = c.outBytes;
    return ICERR_OK;
}

LRESULT GetInfo(ICINFO *info, LPARAM size)
{
    if (!info || size < static_cast<LPARAM>(sizeof(ICINFO)))
        return 0;
    *info = ICINFO{};
    info->dwSize = sizeof(ICINFO);
    info->fccType = ICTYPE_VIDEO;
    info->fccHandler = MAKEFOURCC('Y', 'U', 'Y', '2');
    info->dwVersion = 0x00010000;
    info->dwVersionICM = ICVERSION;
    lstrcpyW(info->szName, L"JovYUV");
    lstrcpyW(info->szDescription, L"Jov YUY2/UYVY decompressor");
    return sizeof(ICINFO);
}

bool OwnPath(char *path, DWORD size)
{
    const DWORD n = GetModuleFileNameA(g_module, path, size);
    return n > 0 && n < size;
}

// The installed driver named for the codec; "" when none.
void InstalledDriver(const Codec &codec, char *path, DWORD size)
{
    path[0] = '\0';
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kDrivers32, codec.value, RRF_RT_REG_SZ, nullptr, path, &size) !=
        ERROR_SUCCESS)
        path[0] = '\0';
}

// True when a decompressor of another library serves the codec.
bool PlatformHas(const Codec &codec, const char *own)
{
    char installed[MAX_PATH * 2];
    InstalledDriver(codec, installed, sizeof installed);
    if (installed[0] && lstrcmpiA(installed, own) == 0)
        return false;
    HIC hic = ICOpen(ICTYPE_VIDEO, codec.fourcc, ICMODE_DECOMPRESS);
    if (!hic)
        return false;
    ICClose(hic);
    return true;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" LRESULT WINAPI DriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM lParam1, LPARAM lParam2)
{
    switch (message) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_ENABLE:
    case DRV_DISABLE:
        return 1;
    case DRV_OPEN: {
        // Opened without parameters for configuration, or as a video codec.
        auto *open = reinterpret_cast<ICOPEN *>(lParam2);
        if (open && open->fccType != ICTYPE_VIDEO && open->fccType != streamtypeVIDEO)
            return 0;
        if (open)
            open->dwError = ICERR_OK;
        // The driver keeps no state per instance: every frame carries its headers.
        return 1;
    }
    case DRV_CLOSE:
        return 1;
    case DRV_QUERYCONFIGURE:
        return 0;
    case ICM_GETINFO:
        return GetInfo(reinterpret_cast<ICINFO *>(lParam1), lParam2);
    case ICM_DECOMPRESS_BEGIN:
        return BeginAccepted(reinterpret_cast<const BITMAPINFOHEADER *>(lParam1),
                             reinterpret_cast<const BITMAPINFOHEADER *>(lParam2))
                   ? ICERR_OK
                   : ICERR_BADFORMAT;
    case ICM_DECOMPRESS_QUERY:
        return Supported(reinterpret_cast<const BITMAPINFOHEADER *>(lParam1),
                         reinterpret_cast<const BITMAPINFOHEADER *>(lParam2))
                   ? ICERR_OK
                   : ICERR_BADFORMAT;
    case ICM_DECOMPRESS_GET_FORMAT:
        return GetFormat(reinterpret_cast<const BITMAPINFOHEADER *>(lParam1),
                         reinterpret_cast<BITMAPINFOHEADER *>(lParam2));
    case ICM_DECOMPRESS:
        return Decompress(reinterpret_cast<const ICDECOMPRESS *>(lParam1));
    case ICM_DECOMPRESS_END:
        return ICERR_OK;
    default:
        return message < DRV_USER ? DefDriverProc(id, driver, message, lParam1, lParam2) : ICERR_UNSUPPORTED;
    }
}

// Installs the driver for each codec that no other library serves.
STDAPI DllRegisterServer()
{
    char own[MAX_PATH];
    if (!OwnPath(own, sizeof own))
        return E_FAIL;
    for (const Codec &codec : kCodecs) {
        if (PlatformHas(codec, own))
            continue;
        HKEY key = nullptr;
        LONG r = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDrivers32, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                 nullptr);
        if (r == ERROR_SUCCESS) {
            r = RegSetValueExA(key, codec.value, 0, REG_SZ, reinterpret_cast<const BYTE *>(own),
                               static_cast<DWORD>(lstrlenA(own) + 1));
            RegCloseKey(key);
        }
        if (r != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(r);
    }
    return S_OK;
}

// Removes only the entries that name this library.
STDAPI DllUnregisterServer()
{
    char own[MAX_PATH];
    if (!OwnPath(own, sizeof own))
        return E_FAIL;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDrivers32, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
        return S_OK;
    HRESULT hr = S_OK;
    for (const Codec &codec : kCodecs) {
        char installed[MAX_PATH * 2];
        InstalledDriver(codec, installed, sizeof installed);
        if (installed[0] && lstrcmpiA(installed, own) == 0) {
            const LONG r = RegDeleteValueA(key, codec.value);
            if (r != ERROR_SUCCESS)
                hr = HRESULT_FROM_WIN32(r);
        }
    }
    RegCloseKey(key);
    return hr;
}
