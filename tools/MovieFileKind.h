// What a file that did not play is, told by its first bytes and its size, so
// that the player says why in words a user can act on: an empty file, a
// still picture, an MPEG stream the platform here cannot read, a movie
// container whose inside cannot be read (damaged or cut short), or something
// that is no movie at all.
//
// The MPEG streams, as measured with Wine's DirectShow and the GStreamer
// plugins installed here: no MPEG system, program or transport stream can be
// read (there is no demuxer for them), whatever video and sound they hold;
// a bare MPEG-1 or MPEG-2 video stream opens, but no frame of it is decoded.
//
// All but LookAtFile is plain C++: the scripts that run the tools build it
// for the host as well (tools/filekind), to refuse a file that never plays
// before anything is built or Wine starts, by these same rules.
#pragma once
#ifdef _WIN32
#include <windows.h>
#include <vfwmsgs.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace jovtools {

enum class FileKind {
    Empty,
    JpegStill,   // a JPEG picture: also the stereo stills .jps and .mpo
    OtherStill,  // PNG, BMP or GIF
    Mpeg2Program,
    Mpeg1System,   // an MPEG-1 system stream: ffmpeg's own .mpg (MPEG-1 video, MP2 sound)
    Mpeg2InMpeg1,  // MPEG-2 video in an MPEG-1 system stream
    BareMpeg1Video,
    BareMpeg2Video,
    MpegTransport,
    Container,  // a movie container this system reads, whole as far as can be told
    Damaged,    // a movie container cut short or missing a part every player needs
    Unknown,
};

struct FileLook {
    FileKind kind = FileKind::Unknown;
    const char *container = "";  // the container's name, for Container and Damaged
    const char *damage = "";     // what is wrong with it, for Damaged
};

namespace kind_detail {

inline bool Starts(const uint8_t *b, size_t n, const char *magic, size_t at = 0)
{
    const size_t m = strlen(magic);
    return n >= at + m && memcmp(b + at, magic, m) == 0;
}

// Whether the first video sequence header in the bytes is followed by an
// MPEG-2 sequence extension. The header's fixed part is 12 bytes; its
// quantiser matrices hold no value 0, so no start code prefix can appear in
// them, and the first one after the fixed part starts what follows the
// header: in MPEG-2 video always the sequence extension (extension start
// code, identifier 1), which MPEG-1 video never has.
inline bool HasMpeg2Video(const uint8_t *b, size_t n)
{
    for (size_t i = 0; i + 12 <= n; ++i) {
        if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1 || b[i + 3] != 0xB3)
            continue;
        for (size_t j = i + 12; j + 5 <= n; ++j) {
            if (b[j] == 0 && b[j + 1] == 0 && b[j + 2] == 1)
                return b[j + 3] == 0xB5 && (b[j + 4] >> 4) == 1;
        }
        return false;
    }
    return false;
}

}  // namespace kind_detail

// Looks at the first bytes of a file of the given size.
inline FileLook LookAt(const uint8_t *b, size_t n, uint64_t size)
{
    using kind_detail::Starts;
    if (size == 0)
        return {FileKind::Empty};
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
        return {FileKind::JpegStill};
    if (Starts(b, n, "\x89PNG") || Starts(b, n, "BM") || Starts(b, n, "GIF8"))
        return {FileKind::OtherStill};
    // An MPEG pack header: '01' after the start code marks MPEG-2, '0010'
    // MPEG-1.
    if (n >= 5 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA && (b[4] & 0xC0) == 0x40)
        return {FileKind::Mpeg2Program};
    // Transport packets of 188 bytes, each starting with 0x47.
    if (n >= 188 * 2 + 1 && b[0] == 0x47 && b[188] == 0x47 && b[376] == 0x47)
        return {FileKind::MpegTransport};
    if (Starts(b, n, "RIFF") && Starts(b, n, "AVI ", 8))
        return {FileKind::Container, "AVI"};
    if (Starts(b, n, "ftyp", 4) || Starts(b, n, "mdat", 4) || Starts(b, n, "moov", 4) || Starts(b, n, "free", 4) ||
        Starts(b, n, "wide", 4) || Starts(b, n, "skip", 4))
        return {FileKind::Container, "MP4"};
    if (Starts(b, n, "OggS"))
        return {FileKind::Container, "Ogg"};
    if (Starts(b, n, "FLV\x01"))
        return {FileKind::Container, "FLV"};
    if (Starts(b, n, "\x1A\x45\xDF\xA3"))
        return {FileKind::Container, "Matroska/WebM"};
    // The ASF header object's GUID.
    if (Starts(b, n, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"))
        return {FileKind::Container, "ASF/WMV"};
    // Streams without a container that the platform's decoders here play
    // all the same (measured): uncompressed YUV4MPEG2 (.y4m), and DV, whose
    // first DIF block is a header block of sequence 0 (its top bit tells
    // 525 from 625 lines).
    if (Starts(b, n, "YUV4MPEG2"))
        return {FileKind::Container, "YUV4MPEG2"};
    if (n >= 4 && b[0] == 0x1F && b[1] == 0x07 && b[2] == 0x00 && (b[3] & 0x7F) == 0x3F)
        return {FileKind::Container, "DV"};
    // An MPEG-1 pack header (ffmpeg's own .mpg; with -c:v mpeg2video it
    // holds MPEG-2 video), or a bare video stream's sequence header.
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xBA)
        return {kind_detail::HasMpeg2Video(b, n) ? FileKind::Mpeg2InMpeg1 : FileKind::Mpeg1System};
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 1 && b[3] == 0xB3)
        return {kind_detail::HasMpeg2Video(b, n) ? FileKind::BareMpeg2Video : FileKind::BareMpeg1Video};
    return {FileKind::Unknown};
}

namespace kind_detail {

inline uint32_t BigEndian32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// An MP4 file's top-level boxes: the index (moov) must be there and no box
// may reach past the end of the file. readAt(at, to, n) answers whether it
// read n bytes at at.
template <class ReadAt>
const char *Mp4Damage(ReadAt &readAt, uint64_t size)
{
    bool index = false;
    uint64_t at = 0;
    for (int boxes = 0; at + 8 <= size && boxes < 100000; ++boxes) {
        uint8_t h[16];
        if (!readAt(at, h, 8))
            return "it cannot be read to its end";
        uint64_t length = BigEndian32(h);
        if (length == 1) {
            if (!readAt(at + 8, h + 8, 8))
                return "it is cut short";
            length = static_cast<uint64_t>(BigEndian32(h + 8)) << 32 | BigEndian32(h + 12);
        } else if (length == 0) {
            length = size - at;
        }
        if (length < 8)
            return "its boxes are broken";
        if (memcmp(h + 4, "moov", 4) == 0)
            index = true;
        if (at + length > size)
            return index ? "it is cut short" : "it is cut short, its index (moov) missing";
        at += length;
    }
    return index ? nullptr : "its index (moov) is missing";
}

// Whether two names are the same but for the case of their ASCII letters
// (as Windows compares extensions).
inline bool SameIgnoringCase(const std::string &a, const std::string &b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace kind_detail

// Looks at a file of the given size through readAt(at, to, n), which answers
// whether it read n bytes at at; Unknown when it cannot be read. A container
// this system reads is checked for the damage a cut-short copy or download
// leaves: an AVI shorter than its header says, an MP4 without its index.
template <class ReadAt>
FileLook LookAtContent(ReadAt readAt, uint64_t size)
{
    // Enough for an MPEG stream's first video packet after its audio ones.
    std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(size, 64 * 1024)));
    if (!head.empty() && !readAt(0, head.data(), static_cast<uint32_t>(head.size())))
        return {};
    const size_t got = head.size();
    FileLook look = LookAt(head.data(), got, size);
    const char *damage = nullptr;
    if (look.kind == FileKind::Container && strcmp(look.container, "AVI") == 0 && got >= 8) {
        const uint64_t riff = (static_cast<uint64_t>(head[4]) | static_cast<uint64_t>(head[5]) << 8 |
                               static_cast<uint64_t>(head[6]) << 16 | static_cast<uint64_t>(head[7]) << 24) +
                              8;
        if (riff > size)
            damage = "it is cut short (shorter than its header says)";
    } else if (look.kind == FileKind::Container && strcmp(look.container, "MP4") == 0) {
        damage = kind_detail::Mp4Damage(readAt, size);
    }
    if (damage) {
        look.kind = FileKind::Damaged;
        look.damage = damage;
    }
    return look;
}

#ifdef _WIN32
// Looks at the file itself; Unknown when it cannot be read.
inline FileLook LookAtFile(const std::wstring &path)
{
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return {};
    LARGE_INTEGER length = {};
    FileLook look;
    if (GetFileSizeEx(f, &length)) {
        look = LookAtContent(
            [f](uint64_t at, uint8_t *to, uint32_t n) {
                LARGE_INTEGER pos;
                pos.QuadPart = static_cast<LONGLONG>(at);
                DWORD got = 0;
                return SetFilePointerEx(f, pos, nullptr, FILE_BEGIN) && ReadFile(f, to, n, &got, nullptr) &&
                       got == n;
            },
            static_cast<uint64_t>(length.QuadPart));
    }
    CloseHandle(f);
    return look;
}
#endif

// A name as one word of a POSIX shell's command line (the shell the
// scripts that run these tools are started from): as it is when no
// character of it means anything to the shell, else in single quotes, each
// quote in it written '\''.
inline std::string ShellWord(const std::string &name)
{
    const bool plain =
        !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                                "_@%+=:,./-") == std::string::npos;
    if (plain)
        return name;
    std::string word = "'";
    for (char c : name)
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// Where a conversion command a message gives writes: beside the movie,
// under its name with the new extension (clip.mpg: clip.mp4), and never
// over the movie itself (clip.mp4 holding an MPEG stream: clip-converted.mp4).
inline std::string ConvertedName(const std::string &name, const std::string &extension)
{
    const size_t slash = name.find_last_of("/\\");
    const size_t dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string converted = stem + extension;
    return kind_detail::SameIgnoringCase(converted, name) ? stem + "-converted" + extension : converted;
}

// A conversion command of ffmpeg's as a user runs it in the folder the
// movie was named from: -n, so that it never overwrites a file (nor stops
// at ffmpeg's question whether to): where the file it writes is already
// there, ffmpeg says so and ends.
inline std::string FfmpegCommand(const std::string &inputOptions, const std::string &input,
                                 const std::string &outputOptions, const std::string &output)
{
    return "ffmpeg -n " + inputOptions + "-i " + ShellWord(input) + " " + outputOptions + " " + ShellWord(output);
}

// Whether the platform here is known to decode no frame of a file of this
// kind: its words then say all there is to say, with a way out.
inline bool NeverPlaysHere(FileKind kind)
{
    switch (kind) {
    case FileKind::Mpeg2Program:
    case FileKind::Mpeg1System:
    case FileKind::Mpeg2InMpeg1:
    case FileKind::BareMpeg1Video:
    case FileKind::BareMpeg2Video:
    case FileKind::MpegTransport:
        return true;
    default:
        return false;
    }
}

// Whether a file of this kind is refused from its first bytes, at once,
// rather than after a graph's wait: an empty file, a still picture, one that
// starts like no format this system reads, and the kinds that never play
// here. Both tools and the scripts that run them refuse it so, in the same
// words and with the same code.
inline bool RefusedAtOnce(FileKind kind)
{
    return kind == FileKind::Empty || kind == FileKind::JpegStill || kind == FileKind::OtherStill ||
           kind == FileKind::Unknown || NeverPlaysHere(kind);
}

// The codes of the platform's graph a file refused at once is refused with
// (vfwmsgs.h; written out here for the host's build, which has no Windows
// headers, and checked against them in the Windows build).
constexpr uint32_t kCannotRender = 0x80040218;    // VFW_E_CANNOT_RENDER
constexpr uint32_t kNoDecompressor = 0x80040255;  // VFW_E_NO_DECOMPRESSOR
#ifdef _WIN32
static_assert(kCannotRender == static_cast<uint32_t>(VFW_E_CANNOT_RENDER), "VFW_E_CANNOT_RENDER");
static_assert(kNoDecompressor == static_cast<uint32_t>(VFW_E_NO_DECOMPRESSOR), "VFW_E_NO_DECOMPRESSOR");
#endif

// The code said with the words for a file refused at once, as the
// platform's graph gives it (measured): of a still picture or a bare video
// stream no frame is decoded; every other such file is refused when the
// graph is built, as no demuxer here reads it.
inline uint32_t RefusalCode(FileKind kind)
{
    switch (kind) {
    case FileKind::JpegStill:
    case FileKind::OtherStill:
    case FileKind::BareMpeg1Video:
    case FileKind::BareMpeg2Video:
        return kNoDecompressor;
    default:
        return kCannotRender;
    }
}

// The words for a file that did not play, with what to do where there is
// something to do; empty when its first bytes tell nothing more than the
// graph's code. name is the file as the user named it, as a shell takes it:
// the commands given run as printed.
inline std::string WhyNotPlayed(const FileLook &look, const std::string &name)
{
    const std::string toMp4 = "convert it, for example to MP4 or MKV (" +
                              FfmpegCommand("", name, "-c:v libx264", ConvertedName(name, ".mp4")) + ")";
    switch (look.kind) {
    case FileKind::Empty:
        return "the file is empty (0 bytes)";
    case FileKind::JpegStill: {
        const std::string ext = name.size() >= 4 ? name.substr(name.size() - 4) : std::string();
        if (kind_detail::SameIgnoringCase(ext, ".mpo"))
            return "it is an MPO stereo still (the two eyes as two JPEG pictures in one file), not a movie: split "
                   "its two pictures (for example with exiftool -b -MPImage2) and put them side by side in a "
                   "movie, left eye first";
        const std::string still = FfmpegCommand("-loop 1 ", name, "-t 4 -c:v mjpeg", ConvertedName(name, ".avi"));
        if (kind_detail::SameIgnoringCase(ext, ".jps"))
            return "it is a JPS stereo still (the two eyes side by side, right eye first), not a movie: make a "
                   "movie of it first, for example " +
                   still + ", and play that with --layout HRL";
        return "it is a still picture (JPEG), not a movie: make a movie of it first, for example " + still;
    }
    case FileKind::OtherStill:
        return "it is a still picture (PNG, BMP or GIF), not a movie";
    case FileKind::Mpeg2Program:
        return "it is an MPEG-2 program stream, which the system's DirectShow here cannot read: " + toMp4;
    case FileKind::Mpeg1System:
        return "it is an MPEG-1 system stream (ffmpeg's own .mpg), which the system's DirectShow here cannot "
               "read, whatever video and sound it holds: " +
               toMp4;
    case FileKind::Mpeg2InMpeg1:
        return "it holds MPEG-2 video in an MPEG-1 stream, which the system's DirectShow here cannot read: " + toMp4;
    case FileKind::BareMpeg1Video:
    case FileKind::BareMpeg2Video:
        return std::string("it is a bare MPEG-") + (look.kind == FileKind::BareMpeg1Video ? "1" : "2") +
               " video stream (no container), of which the system's DirectShow here decodes no frame: " + toMp4;
    case FileKind::MpegTransport:
        return "it is an MPEG transport stream, which the system's DirectShow here cannot read: " + toMp4;
    case FileKind::Damaged:
        return std::string("the file is a damaged ") + look.container + " movie: " + look.damage;
    case FileKind::Container:
        return std::string("no decoder here reads its streams (its ") + look.container +
               " container looks whole; the video or its format may be one this system cannot decode)";
    case FileKind::Unknown:
        return "it is not a movie (it starts like no format this system reads)";
    }
    return std::string();
}

// The line a file refused at once is refused with, after the tool's name:
// "cannot play NAME: WORDS (0x80040218)".
inline std::string RefusalLine(const FileLook &look, const std::string &name)
{
    char code[16];
    snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(RefusalCode(look.kind)));
    return "cannot play " + name + ": " + WhyNotPlayed(look, name) + " (" + code + ")";
}

}  // namespace jovtools
