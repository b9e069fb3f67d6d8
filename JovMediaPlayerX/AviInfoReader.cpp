#include "JovMediaPlayerX/AviInfoReader.h"

#include <cstring>
#include <vector>

namespace {

const HRESULT kMalformed = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

DWORD ReadDword(const BYTE *p)
{
    DWORD v;
    memcpy(&v, p, sizeof v);
    return v;
}

bool IsFourcc(const BYTE *p, const char *fourcc) { return memcmp(p, fourcc, 4) == 0; }

// Finds the value inside one INFO list body.
HRESULT FindInList(const BYTE *list, size_t size, const char fourcc[4], std::string *value)
{
    size_t at = 0;
    while (size - at >= 8) {
        const DWORD chunkSize = ReadDword(list + at + 4);
        if (chunkSize > size - at - 8)
            return kMalformed;
        if (IsFourcc(list + at, fourcc)) {
            if (chunkSize > CAviInfoReader::kMaxValueSize)
                return kMalformed;
            const char *text = reinterpret_cast<const char *>(list + at + 8);
            value->assign(text, strnlen(text, chunkSize));
            return S_OK;
        }
        at += 8 + static_cast<size_t>(chunkSize) + (chunkSize & 1);
        if (at > size)
            return kMalformed;  // the pad byte of the last chunk lies outside the list
    }
    return at == size ? S_FALSE : kMalformed;
}

// Reads bytes at an offset; false when the file holds fewer.
bool ReadAt(HANDLE file, ULONGLONG offset, void *buffer, DWORD size)
{
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    DWORD got = 0;
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && ReadFile(file, buffer, size, &got, nullptr) &&
           got == size;
}

// Walks the top-level chunks of the first RIFF form through a reader.
template <class Reader>
HRESULT Walk(Reader read, ULONGLONG fileSize, const char fourcc[4], std::string *value)
{
    BYTE head[12];
    if (fileSize < sizeof head || !read(0, head, sizeof head))
        return S_FALSE;
    if (!IsFourcc(head, "RIFF") || !IsFourcc(head + 8, "AVI "))
        return S_FALSE;
    const ULONGLONG riffEnd = 8ull + ReadDword(head + 4);
    if (riffEnd > fileSize || riffEnd < 12)
        return kMalformed;  // cut short
    ULONGLONG at = 12;
    while (riffEnd - at >= 8) {
        BYTE chunk[12];
        if (!read(at, chunk, 8))
            return kMalformed;
        const DWORD chunkSize = ReadDword(chunk + 4);
        if (chunkSize > riffEnd - at - 8)
            return kMalformed;
        if (IsFourcc(chunk, "LIST") && chunkSize >= 4) {
            if (!read(at + 8, chunk + 8, 4))
                return kMalformed;
            if (IsFourcc(chunk + 8, "INFO")) {
                if (chunkSize > CAviInfoReader::kMaxListSize)
                    return kMalformed;
                std::vector<BYTE> list(chunkSize - 4);
                if (!list.empty() && !read(at + 12, list.data(), static_cast<DWORD>(list.size())))
                    return kMalformed;
                HRESULT hr = FindInList(list.data(), list.size(), fourcc, value);
                if (hr != S_FALSE)
                    return hr;
            }
        }
        at += 8ull + chunkSize + (chunkSize & 1);
    }
    return S_FALSE;
}

}  // namespace

HRESULT CAviInfoReader::ReadValue(const wchar_t *path, const char fourcc[4], std::string *value)
{
    if (!path || !*path || !fourcc || !value)
        return E_INVALIDARG;
    value->clear();
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    LARGE_INTEGER size = {};
    HRESULT hr = E_FAIL;
    if (GetFileSizeEx(file, &size))
        hr = Walk([file](ULONGLONG offset, void *buffer, DWORD n) { return ReadAt(file, offset, buffer, n); },
                  static_cast<ULONGLONG>(size.QuadPart), fourcc, value);
    CloseHandle(file);
    if (hr != S_OK)
        value->clear();
    return hr;
}

HRESULT CAviInfoReader::ParseValue(const BYTE *data, size_t size, const char fourcc[4], std::string *value)
{
    if (!data || !fourcc || !value)
        return E_INVALIDARG;
    value->clear();
    auto read = [data, size](ULONGLONG offset, void *buffer, DWORD n) {
        if (offset > size || n > size - offset)
            return false;
        memcpy(buffer, data + offset, n);
        return true;
    };
    HRESULT hr = Walk(read, size, fourcc, value);
    if (hr != S_OK)
        value->clear();
    return hr;
}
