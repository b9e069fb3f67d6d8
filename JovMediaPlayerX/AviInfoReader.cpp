#include "JovMediaPlayerX/AviInfoReader.h"

#include <algorithm>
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
            return S_FALSE;  // the last value's pad byte was left out: the list ends with it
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

// Walks the chunks of the first RIFF form through a reader, looking for an
// INFO list among the form's own chunks and inside its header list (where
// multiplexers that write the list with the header put it). The walk stays
// inside the form and is bounded by the chunks it looks at and the bytes it
// reads, so no file, however made, costs more than a few milliseconds.
template <class Reader> class CInfoWalk {
public:
    CInfoWalk(Reader read, const char fourcc[4], std::string *value)
        : m_read(read), m_fourcc(fourcc), m_value(value)
    {
    }

    HRESULT Run(ULONGLONG fileSize)
    {
        BYTE head[12];
        if (fileSize < sizeof head || !Read(0, head, sizeof head))
            return S_FALSE;
        if (!IsFourcc(head, "RIFF") || !IsFourcc(head + 8, "AVI "))
            return S_FALSE;
        // A form that runs past the file's end is a cut or partly downloaded
        // file: its chunks are still checked against the form as written,
        // and the value is read wherever it lies whole inside the file.
        const ULONGLONG riffEnd = 8ull + ReadDword(head + 4);
        if (riffEnd < 12)
            return kMalformed;
        m_fileSize = fileSize;
        return WalkChunks(12, riffEnd, true);
    }

private:
    bool Read(ULONGLONG offset, void *buffer, DWORD size)
    {
        if (size > CAviInfoReader::kMaxBytesRead - m_bytesRead)
            return false;
        m_bytesRead += size;
        return m_read(offset, buffer, size);
    }

    // The chunks in [at, end); the header list is entered from the form only.
    HRESULT WalkChunks(ULONGLONG at, ULONGLONG end, bool inForm)
    {
        while (end - at >= 8) {
            if (++m_chunks > CAviInfoReader::kMaxChunks)
                return kMalformed;
            BYTE chunk[12];
            if (!Read(at, chunk, 8))
                return kMalformed;
            const DWORD chunkSize = ReadDword(chunk + 4);
            if (chunkSize > end - at - 8)
                return kMalformed;
            if (IsFourcc(chunk, "LIST") && chunkSize >= 4) {
                if (!Read(at + 8, chunk + 8, 4))
                    return kMalformed;
                HRESULT hr = S_FALSE;
                if (IsFourcc(chunk + 8, "INFO"))
                    hr = ReadList(at + 12, chunkSize - 4);
                else if (inForm && IsFourcc(chunk + 8, "hdrl"))
                    hr = WalkChunks(at + 12, at + 8 + chunkSize, false);
                if (hr != S_FALSE)
                    return hr;
            }
            const ULONGLONG next = at + 8 + chunkSize + (chunkSize & 1);
            // A last chunk whose pad byte the writer left out ends the walk:
            // nothing past the end of its list or form is read.
            if (next > end)
                break;
            at = next;
        }
        return S_FALSE;
    }

    HRESULT ReadList(ULONGLONG at, DWORD size)
    {
        if (size > CAviInfoReader::kMaxListSize)
            return kMalformed;
        // A list the file ends inside of still gives a value that lies whole
        // before the cut; one that is cut, or not found, is refused.
        const DWORD present = at >= m_fileSize ? 0 : static_cast<DWORD>((std::min)(ULONGLONG(size), m_fileSize - at));
        std::vector<BYTE> list(present);
        if (!list.empty() && !Read(at, list.data(), present))
            return kMalformed;
        const HRESULT hr = FindInList(list.data(), list.size(), m_fourcc, m_value);
        return hr == S_FALSE && present < size ? kMalformed : hr;
    }

    Reader m_read;
    const char *m_fourcc;
    std::string *m_value;
    ULONGLONG m_fileSize = 0;
    DWORD m_chunks = 0;
    DWORD m_bytesRead = 0;
};

template <class Reader>
HRESULT Walk(Reader read, ULONGLONG fileSize, const char fourcc[4], std::string *value)
{
    return CInfoWalk<Reader>(read, fourcc, value).Run(fileSize);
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
