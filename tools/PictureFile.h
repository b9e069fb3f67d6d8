// Pictures the tools save: PNG or JPEG by the name's extension, encoded in
// memory and written beside their place under a name of their own, then
// moved there in one step. Whatever fails on the way (a full disk, a folder
// that cannot be written, a name held open), the file that was there before
// stays as it was and no partial file is left.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>
#include <objidl.h>

namespace jovtools {

// The encoder a picture's name asks for: "image/png" for .png, "image/jpeg"
// for .jpg and .jpeg (any case); nullptr for any other name.
inline const wchar_t *PictureMimeType(const std::wstring &path)
{
    const size_t dot = path.find_last_of(L'.');
    const size_t slash = path.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return nullptr;
    const std::wstring ext = path.substr(dot + 1);
    if (_wcsicmp(ext.c_str(), L"png") == 0)
        return L"image/png";
    if (_wcsicmp(ext.c_str(), L"jpg") == 0 || _wcsicmp(ext.c_str(), L"jpeg") == 0)
        return L"image/jpeg";
    return nullptr;
}

// What --out takes, for the tools' messages.
constexpr char kPictureNames[] = "a .png or .jpg name";

// The name the new content is written under until it is whole: in the same
// folder (so that the move is a rename on one volume), told apart by the
// process that writes it.
inline std::wstring SideFileName(const std::wstring &path)
{
    return path + L"." + std::to_wstring(GetCurrentProcessId()) + L".part";
}

// Writes a file's new content through write (given the open side file) and
// moves it into place in one step, replacing what was there. On any failure
// the side file is removed and the old file is left untouched.
inline HRESULT ReplaceFileWith(const std::wstring &path, const std::function<HRESULT(HANDLE)> &write)
{
    const std::wstring side = SideFileName(path);
    HANDLE f = CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    HRESULT hr = write(f);
    if (SUCCEEDED(hr) && !FlushFileBuffers(f))
        hr = HRESULT_FROM_WIN32(GetLastError());
    if (!CloseHandle(f) && SUCCEEDED(hr))
        hr = HRESULT_FROM_WIN32(GetLastError());
    if (SUCCEEDED(hr) &&
        !MoveFileExW(side.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        hr = HRESULT_FROM_WIN32(GetLastError());
    if (FAILED(hr))
        DeleteFileW(side.c_str());
    return hr;
}

// Writes all of bytes to an open file; a short write is a full disk.
inline HRESULT WriteAll(HANDLE f, const void *bytes, DWORD size)
{
    DWORD wrote = 0;
    if (!WriteFile(f, bytes, size, &wrote, nullptr))
        return HRESULT_FROM_WIN32(GetLastError());
    return wrote == size ? S_OK : HRESULT_FROM_WIN32(ERROR_DISK_FULL);
}

// Whether a picture can be saved at path, asked of the system before the
// work that makes it: the side file can be made in the folder, and a file
// already there can be written. Nothing is left behind or changed.
inline HRESULT CheckPictureWritable(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        HANDLE old = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (old == INVALID_HANDLE_VALUE)
            return HRESULT_FROM_WIN32(GetLastError());
        CloseHandle(old);
    }
    const std::wstring side = SideFileName(path);
    HANDLE f = CreateFileW(side.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    CloseHandle(f);
    DeleteFileW(side.c_str());
    return S_OK;
}

namespace picture_detail {

inline bool EncoderFor(const wchar_t *mime, CLSID *clsid)
{
    UINT count = 0, bytes = 0;
    Gdiplus::GetImageEncodersSize(&count, &bytes);
    if (!bytes)
        return false;
    std::vector<BYTE> buffer(bytes);
    auto *codecs = reinterpret_cast<Gdiplus::ImageCodecInfo *>(buffer.data());
    Gdiplus::GetImageEncoders(count, bytes, codecs);
    for (UINT i = 0; i < count; ++i) {
        if (wcscmp(codecs[i].MimeType, mime) == 0) {
            *clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

// GDI+ for as long as the object lives (the tools that already run it
// only count it up once more).
class GdiPlusSession {
public:
    GdiPlusSession() { m_ok = Gdiplus::GdiplusStartup(&m_token, &m_input, nullptr) == Gdiplus::Ok; }
    ~GdiPlusSession()
    {
        if (m_ok)
            Gdiplus::GdiplusShutdown(m_token);
    }
    GdiPlusSession(const GdiPlusSession &) = delete;
    GdiPlusSession &operator=(const GdiPlusSession &) = delete;
    bool Ok() const { return m_ok; }

private:
    Gdiplus::GdiplusStartupInput m_input;
    ULONG_PTR m_token = 0;
    bool m_ok = false;
};

}  // namespace picture_detail

// Saves top-down 0x00RRGGBB pixels as the picture path names (PNG or JPEG),
// replacing an older file only once the new one is whole. E_INVALIDARG for a
// name that is neither.
inline HRESULT SavePicture(const std::vector<DWORD> &pixels, int width, int height, const std::wstring &path)
{
    const wchar_t *mime = PictureMimeType(path);
    if (!mime)
        return E_INVALIDARG;
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height)
        return E_INVALIDARG;
    picture_detail::GdiPlusSession gdiplus;
    if (!gdiplus.Ok())
        return E_FAIL;
    CLSID encoder;
    if (!picture_detail::EncoderFor(mime, &encoder))
        return REGDB_E_CLASSNOTREG;
    IStream *stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr))
        return hr;
    {
        Gdiplus::Bitmap bitmap(width, height, width * 4, PixelFormat32bppRGB,
                               reinterpret_cast<BYTE *>(const_cast<DWORD *>(pixels.data())));
        if (bitmap.Save(stream, &encoder, nullptr) != Gdiplus::Ok)
            hr = E_FAIL;
    }
    STATSTG stat = {};
    HGLOBAL memory = nullptr;
    if (SUCCEEDED(hr))
        hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr))
        hr = GetHGlobalFromStream(stream, &memory);
    const void *bytes = SUCCEEDED(hr) ? GlobalLock(memory) : nullptr;
    if (SUCCEEDED(hr) && !bytes)
        hr = E_OUTOFMEMORY;
    if (SUCCEEDED(hr)) {
        const DWORD size = static_cast<DWORD>(stat.cbSize.QuadPart);
        hr = ReplaceFileWith(path, [bytes, size](HANDLE f) { return WriteAll(f, bytes, size); });
        GlobalUnlock(memory);
    }
    stream->Release();
    return hr;
}

}  // namespace jovtools
