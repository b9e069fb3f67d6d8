/*
 * Writes INFO text values into an AVI file's first RIFF form. ValuesFromBag collects the
 * "INFO/xxxx" string properties of a media property bag, and BuildList lays them out as one LIST
 * INFO chunk. WriteValues then places that chunk over the first large enough JUNK chunk among the
 * form's top-level chunks. Failing that, when the form ends the file apart from zero padding, it
 * appends the chunk behind the form and updates the form's size. Any other layout is refused, so
 * existing chunks never move.
 */
#include "JovMediaPlayerX/AviInfoWriter.h"

#include <cstring>
#include <vector>

namespace {

const HRESULT kMalformed = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
// The longest text value written (the reader takes at most 1 KiB).
constexpr size_t kMaxValue = 1023;

DWORD ReadDword(const BYTE *p)
{
    DWORD v;
    memcpy(&v, p, sizeof v);
    return v;
}

void PutDword(BYTE *p, DWORD v) { memcpy(p, &v, sizeof v); }

bool ReadAt(HANDLE file, ULONGLONG offset, void *buffer, DWORD size)
{
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    DWORD got = 0;
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && ReadFile(file, buffer, size, &got, nullptr) &&
           got == size;
}

bool WriteAt(HANDLE file, ULONGLONG offset, const void *buffer, DWORD size)
{
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    DWORD put = 0;
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) && WriteFile(file, buffer, size, &put, nullptr) &&
           put == size;
}

// A chunk id must be exactly four bytes, and non-printable bytes are refused.
bool IsFourccText(const std::string &s)
{
    if (s.size() != 4)
        return false;
    for (char c : s)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

// True when nothing but zero bytes (at most a small block of them) follows
// the first RIFF form: some multiplexers leave such padding behind the form.
bool IsZeroTail(HANDLE file, ULONGLONG riffEnd, ULONGLONG size)
{
    // More than 64 KiB behind the form counts as real data, and the append path is not taken.
    constexpr ULONGLONG kMaxPadding = 64 * 1024;
    if (size < riffEnd || size - riffEnd > kMaxPadding)
        return false;
    // The tail is at most 64 KiB, so the size_t and DWORD casts cannot truncate.
    std::vector<BYTE> tail(static_cast<size_t>(size - riffEnd));
    if (!tail.empty() && !ReadAt(file, riffEnd, tail.data(), static_cast<DWORD>(tail.size())))
        return false;
    for (BYTE b : tail)
        if (b)
            return false;
    return true;
}

}  // namespace

HRESULT CAviInfoWriter::ValuesFromBag(IMediaPropertyBag *bag, Values *values)
{
    if (!bag || !values)
        return E_POINTER;
    values->clear();
    // Indices run from 0 until EnumProperty answers anything but S_OK; pairs that are not both
    // strings are skipped.
    for (ULONG i = 0;; ++i) {
        VARIANT name, value;
        VariantInit(&name);
        VariantInit(&value);
        if (bag->EnumProperty(i, &name, &value) != S_OK)
            break;
        // A length of 9 is "INFO/" plus four characters, so "INFO/INAM" yields the id "INAM".
        if (V_VT(&name) == VT_BSTR && V_VT(&value) == VT_BSTR && V_BSTR(&name) &&
            wcslen(V_BSTR(&name)) == 9 && wcsncmp(V_BSTR(&name), L"INFO/", 5) == 0) {
            char fourcc[5] = {};
            char text[kMaxValue + 1] = {};
            WideCharToMultiByte(CP_ACP, 0, V_BSTR(&name) + 5, 4, fourcc, 4, nullptr, nullptr);
            const BSTR v = V_BSTR(&value);
            // A value whose conversion does not fit in kMaxValue bytes makes the call return 0, as
            // does an empty string, so an empty value is kept.
            const int n = v ? WideCharToMultiByte(CP_ACP, 0, v, static_cast<int>(SysStringLen(v)), text,
                                                  static_cast<int>(kMaxValue), nullptr, nullptr)
                            : 0;
            values->emplace_back(fourcc, std::string(text, n > 0 ? static_cast<size_t>(n) : 0));
        }
        VariantClear(&name);
        VariantClear(&value);
    }
    return S_OK;
}

HRESULT CAviInfoWriter::BuildList(const Values &values, std::vector<BYTE> *list)
{
    if (!list)
        return E_POINTER;
    // The 12-byte header is "LIST", a size filled in last, then "INFO".
    list->assign(12, 0);
    memcpy(list->data(), "LIST", 4);
    memcpy(list->data() + 8, "INFO", 4);
    for (const auto &v : values) {
        if (!IsFourccText(v.first) || v.second.size() > kMaxValue)
            return E_INVALIDARG;
        // The size counts the terminating zero, which resize supplies, and an odd size gets a pad
        // byte. For example, "abc" gives size 4 and a 12-byte chunk, and "ab" gives size 3 plus a
        // pad byte, also 12 bytes.
        const DWORD size = static_cast<DWORD>(v.second.size() + 1);
        const size_t at = list->size();
        list->resize(at + 8 + size + (size & 1), 0);
        memcpy(list->data() + at, v.first.data(), 4);
        PutDword(list->data() + at + 4, size);
        memcpy(list->data() + at + 8, v.second.c_str(), v.second.size());
    }
    // The LIST size excludes its own 8-byte id and size fields.
    PutDword(list->data() + 4, static_cast<DWORD>(list->size() - 8));
    return S_OK;
}

HRESULT CAviInfoWriter::WriteValues(const wchar_t *path, const Values &values)
{
    if (!path || !*path)
        return E_INVALIDARG;
    // With nothing to write, the file is not even opened.
    if (values.empty())
        return S_FALSE;
    std::vector<BYTE> list;
    HRESULT hr = BuildList(values, &list);
    if (FAILED(hr))
        return hr;
    // No sharing is allowed, so no other handle can read or write the file while it is changed.
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    LARGE_INTEGER fileSize{};
    BYTE head[12];
    // This stays the answer when the size or header cannot be read or the file is not a RIFF AVI
    // form.
    hr = kMalformed;
    if (GetFileSizeEx(file, &fileSize) && ReadAt(file, 0, head, sizeof head) &&
        memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "AVI ", 4) == 0) {
        const ULONGLONG size = static_cast<ULONGLONG>(fileSize.QuadPart);
        const ULONGLONG riffEnd = 8ull + ReadDword(head + 4);
        ULONGLONG junk = 0;
        DWORD junkSize = 0;
        // A form that claims more bytes than the file holds, as in a cut file, is not written to.
        bool intact = riffEnd <= size;
        // A last chunk without its pad byte leaves the position one past the
        // form's end: the walk ends there rather than wrap around.
        for (ULONGLONG at = 12; intact && at <= riffEnd && riffEnd - at >= 8;) {
            BYTE chunk[8];
            if (!ReadAt(file, at, chunk, 8) || ReadDword(chunk + 4) > riffEnd - at - 8) {
                intact = false;
                break;
            }
            const DWORD chunkSize = ReadDword(chunk + 4);
            // Room for the list and, behind it, what is left as a smaller JUNK chunk.
            const ULONGLONG room = 8ull + chunkSize + (chunkSize & 1);
            // A JUNK chunk fits when its room equals the list exactly or leaves at least 8 bytes
            // for a smaller JUNK header. With a 40-byte list, rooms of 40 or 48 and up fit, but 44
            // does not. Only the first fitting chunk is kept.
            if (!junk && memcmp(chunk, "JUNK", 4) == 0 && (room == list.size() || room >= list.size() + 8)) {
                junk = at;
                junkSize = chunkSize;
            }
            at += 8ull + chunkSize + (chunkSize & 1);
        }
        if (!intact) {
            hr = kMalformed;
        } else if (junk) {
            const ULONGLONG room = 8ull + junkSize + (junkSize & 1);
            // The leftover becomes a JUNK chunk: a room of 100 with a 40-byte list leaves a JUNK
            // of size 52, and 40 + 8 + 52 = 100.
            std::vector<BYTE> block(list);
            if (room > list.size()) {
                BYTE rest[8];
                memcpy(rest, "JUNK", 4);
                PutDword(rest + 4, static_cast<DWORD>(room - list.size() - 8));
                block.insert(block.end(), rest, rest + 8);
            }
            // Only bytes inside the old JUNK chunk are overwritten, so no other chunk's offset
            // changes.
            hr = WriteAt(file, junk, block.data(), static_cast<DWORD>(block.size())) ? S_OK : E_FAIL;
        } else if (IsZeroTail(file, riffEnd, size) && riffEnd + list.size() <= 0xFFFFFFFFull) {
            // The one RIFF form ends the file (zero padding behind it aside):
            // the list goes behind its last chunk and the padding goes.
            const ULONGLONG at = riffEnd + (riffEnd & 1);
            BYTE newSize[4];
            // The form size counts from offset 8. For example, riffEnd 1001 is padded to 1002, and
            // with a 40-byte list the new size is 1034. The 32-bit check above keeps this within
            // the size field.
            PutDword(newSize, static_cast<DWORD>(at + list.size() - 8));
            LARGE_INTEGER end;
            end.QuadPart = static_cast<LONGLONG>(at + list.size());
            // The list is written before the form size, so a failed list write leaves the old size
            // in place, and truncating at the new end drops the zero padding.
            hr = WriteAt(file, at, list.data(), static_cast<DWORD>(list.size())) &&
                         WriteAt(file, 4, newSize, 4) && SetFilePointerEx(file, end, nullptr, FILE_BEGIN) &&
                         SetEndOfFile(file)
                     ? S_OK
                     : E_FAIL;
        } else {
            // With no fitting JUNK chunk and no form at the file's end, nothing is written.
            hr = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
        }
    }
    CloseHandle(file);
    return hr;
}
