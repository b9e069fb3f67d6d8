/*
 * Reads the extended content descriptions from the header at the start of an ASF file, either from
 * a file path or from bytes in memory. ReadFile checks the header object's id and written size,
 * reads as much of the header as the file holds and hands it to Parse, which walks the header's
 * objects and fills m_attributes from the descriptors object. Every parse first empties
 * m_attributes, and a failure through Fail empties it again, so after a call it holds either that
 * file's attributes or nothing. GetAttributeByName then copies one stored value out under the
 * usual size-query convention.
 */
#include "JovMediaPlayerX/AsfHeaderReader.h"

#include <algorithm>
#include <cstring>

namespace {

// {75B22630-668E-11CF-A6D9-00AA0062CE6C}
constexpr GUID kHeaderObject = {0x75b22630, 0x668e, 0x11cf, {0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c}};
// {D2D0A440-E307-11D2-97F0-00A0C95EA850}
constexpr GUID kExtendedContentDescriptionObject = {
    0xd2d0a440, 0xe307, 0x11d2, {0x97, 0xf0, 0x00, 0xa0, 0xc9, 0x5e, 0xa8, 0x50}};

constexpr size_t kHeaderObjectSize = 30;  // GUID, size, object count, two reserved bytes
constexpr size_t kObjectHeaderSize = 24;  // GUID, size
constexpr HRESULT kNotFound = static_cast<HRESULT>(0xC00D07F0);        // ASF_E_NOTFOUND

const HRESULT kMalformed = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Copies the bytes instead of casting the pointer, so offsets such as data + at + 16 need no
// alignment.
template <class T> T ReadLe(const BYTE *p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

HRESULT CAsfHeaderReader::ReadFile(const wchar_t *path)
{
    m_attributes.clear();
    if (!path || !*path)
        return E_INVALIDARG;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    LARGE_INTEGER fileSize = {};
    BYTE head[kHeaderObjectSize];
    DWORD got = 0;
    HRESULT hr = S_OK;
    // A file shorter than the 30-byte header object or with another id is not ASF: S_FALSE, not an
    // error.
    if (!GetFileSizeEx(file, &fileSize) || !::ReadFile(file, head, sizeof head, &got, nullptr))
        hr = HRESULT_FROM_WIN32(GetLastError());
    else if (got < sizeof head || memcmp(head, &kHeaderObject, sizeof(GUID)) != 0)
        hr = S_FALSE;
    std::vector<BYTE> header;
    if (hr == S_OK) {
        const ULONGLONG size = ReadLe<ULONGLONG>(head + 16);
        // A written size below the header object's own or above kMaxHeaderSize is rejected before
        // any buffer is sized from it.
        if (size < kHeaderObjectSize || size > kMaxHeaderSize)
            hr = kMalformed;
        else {
            // A file cut inside its header still holds the objects before the
            // cut: what the file has is read and Parse tells whole from cut.
            const ULONGLONG present = (std::min)(size, static_cast<ULONGLONG>(fileSize.QuadPart));
            header.resize(static_cast<size_t>(present));
            memcpy(header.data(), head, sizeof head);
            // present is at least 30 here, since 30 bytes were read, so the subtraction cannot
            // wrap.
            const DWORD rest = static_cast<DWORD>(present - sizeof head);
            if (!::ReadFile(file, header.data() + sizeof head, rest, &got, nullptr) || got != rest)
                hr = kMalformed;
        }
    }
    CloseHandle(file);
    if (hr != S_OK)
        return hr;
    return Parse(header.data(), header.size());
}

HRESULT CAsfHeaderReader::Parse(const BYTE *data, size_t size)
{
    m_attributes.clear();
    // Checked again here because Parse is also called directly on data in memory.
    if (!data || size < kHeaderObjectSize || memcmp(data, &kHeaderObject, sizeof(GUID)) != 0)
        return S_FALSE;
    // Lengths are checked against the header as it was written; the bytes at
    // hand may end sooner (a cut or partly downloaded file, whose "written
    // size" may lie past its end too). Only the descriptors object has to be
    // whole.
    const ULONGLONG headerSize = ReadLe<ULONGLONG>(data + 16);
    if (headerSize < kHeaderObjectSize)
        return kMalformed;
    const DWORD count = ReadLe<DWORD>(data + 24);
    // Each object takes at least 24 bytes, so a header of 102 written bytes can hold at most (102
    // - 30) / 24 = 3 objects.
    if (count > (headerSize - kHeaderObjectSize) / kObjectHeaderSize)
        return kMalformed;
    const size_t present = static_cast<size_t>((std::min)(headerSize, static_cast<ULONGLONG>(size)));
    bool found = false;
    ULONGLONG at = kHeaderObjectSize;
    for (DWORD i = 0; i < count; ++i) {
        // Running out of the written header is always malformed; running out of the bytes at hand
        // is judged next.
        if (headerSize - at < kObjectHeaderSize)
            return Fail(kMalformed);
        if (present - at < kObjectHeaderSize)
            return found ? S_OK : Fail(kMalformed);  // cut before the descriptors
        GUID id;
        memcpy(&id, data + at, sizeof id);
        const ULONGLONG objectSize = ReadLe<ULONGLONG>(data + at + 16);
        // An object may not be shorter than its own header or reach past the written header's end.
        if (objectSize < kObjectHeaderSize || objectSize > headerSize - at)
            return Fail(kMalformed);
        const bool descriptors = IsEqualGUID(id, kExtendedContentDescriptionObject);
        // A cut object is tolerated only after the descriptors were read and only if it is not a
        // descriptors object itself.
        if (objectSize > present - at)
            return found && !descriptors ? S_OK : Fail(kMalformed);  // this object is cut
        if (descriptors) {
            HRESULT hr = ParseAsfAttributes(data + at + kObjectHeaderSize,
                                            static_cast<size_t>(objectSize) - kObjectHeaderSize, &m_attributes);
            if (FAILED(hr))
                return Fail(hr);
            found = true;
        }
        at += objectSize;
    }
    // Reaching the end without a descriptors object is success with no attributes.
    return S_OK;
}

HRESULT CAsfHeaderReader::Fail(HRESULT hr)
{
    m_attributes.clear();
    return hr;
}

HRESULT CAsfHeaderReader::GetAttributeByName(const wchar_t *name, WMT_ATTR_DATATYPE *type, BYTE *value,
                                             WORD *length) const
{
    if (!name || !type || !length)
        return E_INVALIDARG;
    const AsfAttribute *found = FindAsfAttribute(m_attributes, name);
    if (!found)
        return kNotFound;
    const AsfAttribute &a = *found;
    // A string goes out terminated even when the file left the zero out.
    const bool terminate =
        a.type == WMT_TYPE_STRING &&
        (a.value.size() < 2 || a.value[a.value.size() - 1] || a.value[a.value.size() - 2]);
    // Strings are UTF-16, so the terminator adds two zero bytes: a 4-byte string without them
    // needs 6.
    const size_t needed = a.value.size() + (terminate ? 2 : 0);
    // The length is passed back as a WORD, so a value needing more than 0xFFFF bytes cannot be
    // returned.
    if (needed > 0xFFFF)
        return kAsfBufferTooSmall;
    *type = a.type;
    // A null buffer is a size query: the needed length is returned with S_OK.
    if (!value) {
        *length = static_cast<WORD>(needed);
        return S_OK;
    }
    // On a short buffer nothing is copied but the needed length is returned, so the caller can
    // retry.
    if (*length < needed) {
        *length = static_cast<WORD>(needed);
        return kAsfBufferTooSmall;
    }
    if (!a.value.empty())
        memcpy(value, a.value.data(), a.value.size());
    if (terminate)
        value[a.value.size()] = value[a.value.size() + 1] = 0;
    *length = static_cast<WORD>(needed);
    return S_OK;
}

