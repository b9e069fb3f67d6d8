// Stereo media for the control's tests: ffmpeg makes the movies at build time
// (left eye reddish, right eye bluish, side by side or top and bottom); this
// header writes the stereo metadata ffmpeg cannot write (an AVI INFO "SPLT"
// chunk, typed ASF attributes) into copies, a copy of a raw AVI with its rows in the other order, and
// cut or corrupted copies.
#pragma once
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace media {

// The fixtures' eyes (0x00RRGGBB).
const DWORD kLeft = 0xC02010;
const DWORD kRight = 0x1040D0;

inline std::string Folder()
{
    char dir[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, dir);
    std::string s(dir);
    if (s.back() != '\\')
        s += '\\';
    return s;
}

inline std::string PathOf(const std::string &name) { return Folder() + name; }

inline std::vector<BYTE> ReadAll(const std::string &name)
{
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string &name, const std::vector<BYTE> &data)
{
    std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline DWORD Dword(const std::vector<BYTE> &d, size_t at)
{
    DWORD v;
    memcpy(&v, d.data() + at, 4);
    return v;
}

inline void PutDword(std::vector<BYTE> &d, size_t at, DWORD v) { memcpy(d.data() + at, &v, 4); }
inline void PutWord(std::vector<BYTE> &d, size_t at, WORD v) { memcpy(d.data() + at, &v, 2); }

// Offset of the first top-level chunk with this id (and list type), or 0.
inline size_t FindAviChunk(const std::vector<BYTE> &d, const char *id, const char *listType = nullptr)
{
    size_t at = 12;
    while (at + 12 <= d.size()) {
        const DWORD size = Dword(d, at + 4);
        if (memcmp(d.data() + at, id, 4) == 0 && (!listType || memcmp(d.data() + at + 8, listType, 4) == 0))
            return at;
        at += 8 + size + (size & 1);
    }
    return 0;
}

// Puts a LIST INFO with one "SPLT" text chunk where ffmpeg's JUNK padding
// was, so no other offset in the file moves. false when there is no room.
inline bool WriteAviWithLayout(const std::string &from, const std::string &to, const std::string &splt)
{
    std::vector<BYTE> d = ReadAll(from);
    const size_t junk = FindAviChunk(d, "JUNK");
    if (!junk)
        return false;
    const DWORD junkSize = Dword(d, junk + 4);
    const DWORD text = static_cast<DWORD>(splt.size() + 1);
    const DWORD chunk = text + (text & 1);
    const DWORD list = 4 + 8 + chunk;
    if (junkSize < list + 8 + 8)
        return false;
    std::vector<BYTE> info;
    info.insert(info.end(),
                {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'I', 'N', 'F', 'O', 'S', 'P', 'L', 'T', 0, 0, 0, 0});
    PutDword(info, 4, list);
    PutDword(info, 16, text);
    info.insert(info.end(), splt.begin(), splt.end());
    info.resize(info.size() + (chunk - splt.size()), 0);
    const DWORD rest = junkSize - (list + 8) - 8;
    info.insert(info.end(), {'J', 'U', 'N', 'K', 0, 0, 0, 0});
    PutDword(info, info.size() - 4, rest);
    memcpy(d.data() + junk, info.data(), info.size());
    WriteAll(to, d);
    return true;
}

// The same raw 24-bit AVI with its rows stored in the other order (ffmpeg
// writes them top-down, with a negative height): the stream's
// BITMAPINFOHEADER gets the height of the other sign and every frame its
// rows reversed, so the picture stays the same. false when the file is not
// a raw 24-bit one.
inline bool WriteOtherRowOrderAvi(const std::string &from, const std::string &to)
{
    std::vector<BYTE> d = ReadAll(from);
    const BYTE strf[4] = {'s', 't', 'r', 'f'};
    const auto found = std::search(d.begin(), d.end(), strf, strf + 4);
    if (found == d.end())
        return false;
    const size_t header = static_cast<size_t>(found - d.begin()) + 8;
    if (header + 40 > d.size() || Dword(d, header) < 40)
        return false;
    const LONG width = static_cast<LONG>(Dword(d, header + 4)),
               height = static_cast<LONG>(Dword(d, header + 8));
    WORD bits = 0;
    memcpy(&bits, d.data() + header + 14, 2);
    const LONG rows = height < 0 ? -height : height;
    if (width <= 0 || rows == 0 || bits != 24)
        return false;
    PutDword(d, header + 8, static_cast<DWORD>(-height));
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    const size_t frame = stride * static_cast<size_t>(rows);
    const size_t movi = FindAviChunk(d, "LIST", "movi");
    if (!movi)
        return false;
    const size_t end = std::min(d.size(), movi + 8 + Dword(d, movi + 4));
    std::vector<BYTE> row(stride);
    int frames = 0;
    for (size_t at = movi + 12; at + 8 <= end;) {
        const DWORD size = Dword(d, at + 4);
        if (d[at + 2] == 'd' && size == frame && at + 8 + frame <= d.size()) {
            BYTE *bytes = d.data() + at + 8;
            for (size_t top = 0, bottom = static_cast<size_t>(rows) - 1; top < bottom; ++top, --bottom) {
                memcpy(row.data(), bytes + top * stride, stride);
                memcpy(bytes + top * stride, bytes + bottom * stride, stride);
                memcpy(bytes + bottom * stride, row.data(), stride);
            }
            ++frames;
        }
        at += 8 + size + (size & 1);
    }
    if (frames == 0)
        return false;
    WriteAll(to, d);
    return true;
}

// An ASF content descriptor: type 0 text, 3 DWORD, 5 WORD.
struct AsfDescriptor {
    std::wstring name;
    WORD type;
    std::vector<BYTE> value;
};

inline AsfDescriptor AsfText(const wchar_t *name, const wchar_t *text)
{
    AsfDescriptor a{name, 0, {}};
    const size_t bytes = (wcslen(text) + 1) * 2;
    a.value.resize(bytes);
    memcpy(a.value.data(), text, bytes);
    return a;
}

inline AsfDescriptor AsfDword(const wchar_t *name, DWORD v)
{
    AsfDescriptor a{name, 3, std::vector<BYTE>(4)};
    memcpy(a.value.data(), &v, 4);
    return a;
}

inline AsfDescriptor AsfWord(const wchar_t *name, WORD v)
{
    AsfDescriptor a{name, 5, std::vector<BYTE>(2)};
    memcpy(a.value.data(), &v, 2);
    return a;
}

// {D2D0A440-E307-11D2-97F0-00A0C95EA850}
const BYTE kExtendedContentDescription[16] = {0x40, 0xa4, 0xd0, 0xd2, 0x07, 0xe3, 0xd2, 0x11,
                                              0x97, 0xf0, 0x00, 0xa0, 0xc9, 0x5e, 0xa8, 0x50};

inline size_t FindAsfDescriptors(const std::vector<BYTE> &d)
{
    for (size_t at = 30; at + 24 <= d.size(); ++at)
        if (memcmp(d.data() + at, kExtendedContentDescription, 16) == 0)
            return at;
    return 0;
}

// Rewrites the file's content descriptors in place with these, padded with a
// byte-array descriptor to the same object size (ffmpeg's long comment makes
// the room). false when they do not fit.
inline bool WriteAsfWithDescriptors(const std::string &from, const std::string &to,
                                    const std::vector<AsfDescriptor> &descriptors)
{
    std::vector<BYTE> d = ReadAll(from);
    const size_t object = FindAsfDescriptors(d);
    if (!object)
        return false;
    const size_t size = static_cast<size_t>(Dword(d, object + 16));
    std::vector<BYTE> body(2);
    PutWord(body, 0, static_cast<WORD>(descriptors.size() + 1));
    auto add = [&body](const AsfDescriptor &a) {
        const size_t at = body.size();
        const WORD nameBytes = static_cast<WORD>((a.name.size() + 1) * 2);
        body.resize(at + 2 + nameBytes + 4 + a.value.size());
        PutWord(body, at, nameBytes);
        memcpy(body.data() + at + 2, a.name.c_str(), nameBytes);
        PutWord(body, at + 2 + nameBytes, a.type);
        PutWord(body, at + 4 + nameBytes, static_cast<WORD>(a.value.size()));
        if (!a.value.empty())
            memcpy(body.data() + at + 6 + nameBytes, a.value.data(), a.value.size());
    };
    for (const AsfDescriptor &a : descriptors)
        add(a);
    const size_t padHeader = 2 + 8 + 4;  // "pad" and its zero, type, length
    if (24 + body.size() + padHeader > size)
        return false;
    AsfDescriptor pad{L"pad", 1, std::vector<BYTE>(size - 24 - body.size() - padHeader, 0)};
    add(pad);
    memcpy(d.data() + object + 24, body.data(), body.size());
    WriteAll(to, d);
    return true;
}

// The first part of a file.
inline void WriteCut(const std::string &from, const std::string &to, double fraction)
{
    std::vector<BYTE> d = ReadAll(from);
    d.resize(static_cast<size_t>(d.size() * fraction));
    WriteAll(to, d);
}

// A copy with a DWORD at an offset replaced.
inline void WritePatched(const std::string &from, const std::string &to, size_t at, DWORD value)
{
    std::vector<BYTE> d = ReadAll(from);
    if (at + 4 <= d.size())
        PutDword(d, at, value);
    WriteAll(to, d);
}

}  // namespace media
