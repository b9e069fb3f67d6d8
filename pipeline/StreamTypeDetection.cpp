/*
 * Recognises a byte stream's sub type from the check-bytes values registered under the byte-stream
 * media type key. DetectStreamSubtypeFromRegistry walks that key's sub keys, and SubtypeKeyMatches
 * tries each sub key's numbered values in turn. MatchCheckBytes compares each pattern's offset,
 * count, mask and value groups against bytes read from the stream. It seeks and reads without
 * restoring, so the stream position afterwards is not preserved.
 */
#include "pipeline/StreamTypeDetection.h"
#include "platform/com/ComPtr.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Byte i of a hex pair text; false when the pair is not hexadecimal.
bool HexByte(const char *text, size_t i, BYTE *out)
{
    // Reads characters 2i and 2i+1, so the text must hold at least 2i+2 characters;
    // MatchCheckBytes ensures this through hasMask and hasValue.
    int hi = HexDigit(text[2 * i]);
    int lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0)
        return false;
    *out = static_cast<BYTE>(hi * 16 + lo);
    return true;
}

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" as the registry writes class ids.
bool ParseGuidText(const char *text, GUID *out)
{
    static const char kShape[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    // The length check keeps every later text[i + 1] inside the string, since every run of x in
    // the shape has even length.
    if (strlen(text) != sizeof(kShape) - 1)
        return false;
    BYTE bytes[16];
    size_t n = 0;
    for (size_t i = 0; kShape[i]; ++i) {
        if (kShape[i] != 'x') {
            if (text[i] != kShape[i])
                return false;
            continue;
        }
        int hi = HexDigit(text[i]);
        int lo = HexDigit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[n++] = static_cast<BYTE>(hi * 16 + lo);
        ++i;
    }
    // The first three fields are written as big-endian hex in the text, so they are assembled most
    // significant byte first: "{00000001-0002-..." gives Data1 1 and Data2 2. Data4 keeps text
    // order.
    out->Data1 = (DWORD(bytes[0]) << 24) | (DWORD(bytes[1]) << 16) | (DWORD(bytes[2]) << 8) | bytes[3];
    out->Data2 = static_cast<WORD>((bytes[4] << 8) | bytes[5]);
    out->Data3 = static_cast<WORD>((bytes[6] << 8) | bytes[7]);
    memcpy(out->Data4, bytes + 8, 8);
    return true;
}

// One sub key of the byte-stream tree: its values "0", "1", ... are alternative
// check-bytes patterns, read until the first missing one.
bool SubtypeKeyMatches(HKEY key, IStream *stream, LONGLONG baseOffset)
{
    // Stops at the first value index that fails for a reason other than size, so a gap in the
    // numbering hides every later alternative.
    for (int i = 0;; ++i) {
        char name[16];
        snprintf(name, sizeof name, "%d", i);
        char pattern[512];
        DWORD type = 0;
        DWORD size = sizeof pattern - 1;
        LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(pattern), &size);
        if (rc == ERROR_MORE_DATA)
            continue;  // longer than any pattern we read: this alternative fails
        if (rc != ERROR_SUCCESS)
            return false;
        if (type != REG_SZ)
            continue;
        pattern[size < sizeof pattern ? size : sizeof pattern - 1] = '\0';
        if (MatchCheckBytes(stream, pattern, baseOffset))
            return true;
    }
}

const char kByteStreamKey[] = "Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}";

}  // namespace

bool MatchCheckBytes(IStream *stream, const char *pattern, LONGLONG baseOffset)
{
    if (!stream || !pattern)
        return false;
    // Nothing is read past the stream's end, so no group may ask for more than
    // the stream holds: the size bounds the buffer before a registry value can.
    ULARGE_INTEGER streamSize = {};
    STATSTG stat = {};
    // When Stat fails, the size comes from seeking to the end; that moves the stream position,
    // which each group's own seek then resets.
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
        streamSize = stat.cbSize;
    } else {
        LARGE_INTEGER zero = {};
        if (FAILED(stream->Seek(zero, STREAM_SEEK_END, &streamSize)))
            return false;
    }
    bool result = false;
    std::vector<BYTE> data;
    const char *p = pattern;
    for (;;) {
        // offset, cb, mask, val
        std::string field[4];
        int got = 0;
        while (got < 4 && p) {
            const char *comma = strchr(p, ',');
            field[got++].assign(p, comma ? size_t(comma - p) : strlen(p));
            p = comma ? comma + 1 : nullptr;
        }
        // Too few fields ends the pattern: with no complete group yet the result is false,
        // otherwise the groups already matched make it true, so trailing text shorter than a group
        // is ignored.
        if (got < 4)
            return result;
        const char *maskText = field[2].c_str() + strspn(field[2].c_str(), " \t");
        const char *valueText = field[3].c_str() + strspn(field[3].c_str(), " \t");
        if (!*valueText)
            return result;
        const long offset = atol(field[0].c_str());
        const long cb = atol(field[1].c_str());
        if (cb < 1)
            continue;
        // A text replaces the default mask (all ones) or value (all zero) only
        // when it spells out every byte; longer texts are cut to cb bytes.
        const size_t count = static_cast<size_t>(cb);
        // For example, "4,2,,ABCD" with baseOffset 0: the empty mask keeps 0xFF for each byte, the
        // value spells both bytes, and the group matches only if stream bytes 4 and 5 are 0xAB and
        // 0xCD.
        const bool hasMask = strlen(maskText) / 2 >= count;
        const bool hasValue = strlen(valueText) / 2 >= count;

        const LONGLONG position = baseOffset + offset;
        // Checked without overflow: with a 100-byte stream, position 96 with count 4 passes, count
        // 5 fails, and a position beyond 100 fails before the subtraction.
        if (position < 0 || static_cast<ULONGLONG>(position) > streamSize.QuadPart ||
            count > streamSize.QuadPart - static_cast<ULONGLONG>(position))
            return false;
        LARGE_INTEGER move;
        move.QuadPart = position;
        if (FAILED(stream->Seek(move, STREAM_SEEK_SET, nullptr)))
            return false;
        if (data.size() < count)
            data.resize(count);
        ULONG read = 0;
        if (FAILED(stream->Read(data.data(), static_cast<ULONG>(count), &read)) || read != count)
            return false;
        for (size_t i = 0; i < count; ++i) {
            BYTE mask = 0xFF;
            BYTE value = 0;
            if ((hasMask && !HexByte(maskText, i, &mask)) || (hasValue && !HexByte(valueText, i, &value)))
                return false;
            if ((data[i] & mask) != value)
                return false;
        }
        // At least one group has matched; the loop goes on, and any later mismatch still returns
        // false.
        result = true;
    }
}

bool DetectStreamSubtypeFromRegistry(IStream *stream, GUID *majorType, GUID *subType, LONGLONG baseOffset)
{
    if (!stream || !majorType || !subType)
        return false;
    HKEY root;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kByteStreamKey, 0, KEY_READ, &root) != ERROR_SUCCESS)
        return false;
    bool found = false;
    for (DWORD i = 0; !found; ++i) {
        char name[513];
        DWORD length = sizeof name;
        LONG rc = RegEnumKeyExA(root, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA)
            continue;  // too long to be a GUID
        if (rc != ERROR_SUCCESS)
            break;
        HKEY sub;
        if (RegOpenKeyExA(root, name, 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        const bool matches = SubtypeKeyMatches(sub, stream, baseOffset);
        RegCloseKey(sub);
        GUID g;
        // A sub key whose patterns match but whose name is not GUID text is passed over, and the
        // search continues.
        if (matches && ParseGuidText(name, &g)) {
            *majorType = MEDIATYPE_Stream;
            *subType = g;
            found = true;
        }
    }
    RegCloseKey(root);
    return found;
}
