#include "JovMediaPlayerX/AsfHeaderReader.h"

#include <cstring>

namespace {

// {75B22630-668E-11CF-A6D9-00AA0062CE6C}
constexpr GUID kHeaderObject = {0x75b22630, 0x668e, 0x11cf, {0xa6, 0xd9, 0x00, 0xaa, 0x00, 0x62, 0xce, 0x6c}};
// {8CABDCA1-A947-11CF-8EE4-00C00C205365}
constexpr GUID kFilePropertiesObject = {
    0x8cabdca1, 0xa947, 0x11cf, {0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65}};
// {D2D0A440-E307-11D2-97F0-00A0C95EA850}
constexpr GUID kExtendedContentDescriptionObject = {
    0xd2d0a440, 0xe307, 0x11d2, {0x97, 0xf0, 0x00, 0xa0, 0xc9, 0x5e, 0xa8, 0x50}};

constexpr size_t kHeaderObjectSize = 30;  // GUID, size, object count, two reserved bytes
constexpr size_t kObjectHeaderSize = 24;  // GUID, size
constexpr HRESULT kNotFound = static_cast<HRESULT>(0xC00D07F0);        // ASF_E_NOTFOUND

const HRESULT kMalformed = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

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
    if (!GetFileSizeEx(file, &fileSize) || !::ReadFile(file, head, sizeof head, &got, nullptr))
        hr = HRESULT_FROM_WIN32(GetLastError());
    else if (got < sizeof head || memcmp(head, &kHeaderObject, sizeof(GUID)) != 0)
        hr = S_FALSE;
    std::vector<BYTE> header;
    if (hr == S_OK) {
        const ULONGLONG size = ReadLe<ULONGLONG>(head + 16);
        if (size < kHeaderObjectSize || size > kMaxHeaderSize ||
            size > static_cast<ULONGLONG>(fileSize.QuadPart))
            hr = kMalformed;
        else {
            header.resize(static_cast<size_t>(size));
            memcpy(header.data(), head, sizeof head);
            const DWORD rest = static_cast<DWORD>(size - sizeof head);
            if (!::ReadFile(file, header.data() + sizeof head, rest, &got, nullptr) || got != rest)
                hr = kMalformed;
        }
    }
    CloseHandle(file);
    if (hr != S_OK)
        return hr;
    return Parse(header.data(), header.size(), static_cast<ULONGLONG>(fileSize.QuadPart));
}

HRESULT CAsfHeaderReader::Parse(const BYTE *data, size_t size, ULONGLONG fileSize)
{
    m_attributes.clear();
    if (!data || size < kHeaderObjectSize || memcmp(data, &kHeaderObject, sizeof(GUID)) != 0)
        return S_FALSE;
    const ULONGLONG headerSize = ReadLe<ULONGLONG>(data + 16);
    if (headerSize < kHeaderObjectSize || headerSize > size)
        return kMalformed;
    const DWORD count = ReadLe<DWORD>(data + 24);
    size_t at = kHeaderObjectSize;
    const size_t end = static_cast<size_t>(headerSize);
    if (count > (end - at) / kObjectHeaderSize)
        return kMalformed;
    for (DWORD i = 0; i < count; ++i) {
        if (end - at < kObjectHeaderSize)
            return kMalformed;
        GUID id;
        memcpy(&id, data + at, sizeof id);
        const ULONGLONG objectSize = ReadLe<ULONGLONG>(data + at + 16);
        if (objectSize < kObjectHeaderSize || objectSize > end - at)
            return kMalformed;
        const BYTE *body = data + at + kObjectHeaderSize;
        const size_t bodySize = static_cast<size_t>(objectSize) - kObjectHeaderSize;
        if (IsEqualGUID(id, kExtendedContentDescriptionObject)) {
            HRESULT hr = ParseAsfAttributes(body, bodySize, &m_attributes);
            if (FAILED(hr)) {
                m_attributes.clear();
                return hr;
            }
        } else if (IsEqualGUID(id, kFilePropertiesObject) && fileSize && bodySize >= 24) {
            // A file cut short still says how long it was written.
            const ULONGLONG written = ReadLe<ULONGLONG>(body + 16);
            if (written > fileSize) {
                m_attributes.clear();
                return kMalformed;
            }
        }
        at += static_cast<size_t>(objectSize);
    }
    return S_OK;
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
    const size_t needed = a.value.size() + (terminate ? 2 : 0);
    if (needed > 0xFFFF)
        return kAsfBufferTooSmall;
    *type = a.type;
    if (!value) {
        *length = static_cast<WORD>(needed);
        return S_OK;
    }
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

