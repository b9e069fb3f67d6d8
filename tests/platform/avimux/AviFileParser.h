// Reads an AVI file back the way an OpenDML reader does: the RIFF forms, the
// header's counts, the INFO list, the chunks of every movi list, and each
// stream's frames found through its super index and standard indexes and,
// for the first form, through idx1. Every offset is checked against the file;
// a fault is named in `error`. A file whose writer died (`cut`) may hold bytes
// after the forms its sizes cover.
#pragma once
#include <windows.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

struct ParsedAvi {
    // The id is the chunk's four characters, and dataAt is the file offset of its data, just past
    // the 8-byte header. The size is the header's unpadded count; for indexed entries the
    // key-frame bit is masked off.
    struct Chunk {
        std::string id;
        size_t dataAt = 0;
        DWORD size = 0;
    };
    struct Stream {
        std::string type;  // "vids", "auds"
        DWORD scale = 0, rate = 0, length = 0, sampleSize = 0;
        DWORD formatBytes = 0;       // of strf
        std::vector<Chunk> indexed;  // through indx and ix## in order
        // Holds one flag per entry of indexed: true when that standard index entry's size has its
        // top bit clear.
        std::vector<bool> keys;
        ULONGLONG indexedDuration = 0;  // sum of the super index durations
        // Counts the standard indexes reached through the stream's super index.
        int indexChunks = 0;
    };
    std::string error;
    std::vector<std::string> forms;         // "AVI ", "AVIX"
    // Each value is end minus start of the form: the 8-byte RIFF header plus its declared size,
    // without a trailing pad byte.
    std::vector<ULONGLONG> formBytes;       // whole form with its header
    std::vector<std::string> firstFormTop;  // "LIST hdrl", "LIST INFO", "LIST movi", "idx1"
    std::vector<std::vector<Chunk>> movi;   // chunks of each form's movi list
    std::vector<Chunk> idx1;                // chunks idx1 points at
    std::vector<bool> idx1Keys;
    DWORD avihFrames = 0, avihStreams = 0, dmlhFrames = 0;
    std::vector<Stream> streams;
    std::map<std::string, std::string> info;

    bool Ok() const { return error.empty(); }
};

// Parsing stops at the first fault and returns what was read so far, with error set. With cut,
// bytes that are not a RIFF form may follow the first complete form.
inline ParsedAvi ParseAvi(const std::vector<BYTE> &d, bool cut = false)
{
    ParsedAvi out;
    // Both readers yield 0 when the read would pass the end of the data, so a truncated header
    // reads as zero instead of reading out of bounds.
    auto dword = [&](size_t at) -> DWORD {
        DWORD v = 0;
        if (at + 4 <= d.size())
            memcpy(&v, d.data() + at, 4);
        return v;
    };
    auto qword = [&](size_t at) -> ULONGLONG {
        ULONGLONG v = 0;
        if (at + 8 <= d.size())
            memcpy(&v, d.data() + at, 8);
        return v;
    };
    auto id = [&](size_t at) {
        return at + 4 <= d.size() ? std::string(reinterpret_cast<const char *>(&d[at]), 4) : "";
    };
    // Keeps only the first reason, and returns the result so that a caller can write return
    // fail(...).
    auto fail = [&](const std::string &why) {
        if (out.error.empty())
            out.error = why;
        return out;
    };

    size_t form = 0;
    // Each entry stays 0 when its strl had no indx; the index pass then rejects that stream.
    std::vector<size_t> superAt;  // indx body per stream
    // Points at the movi list's type field, which is what idx1 offsets count from. It stays 0 if
    // idx1 comes before movi.
    size_t firstMovi = 0;
    while (form + 12 <= d.size()) {
        // Under cut, anything after at least one form that does not start with RIFF ends the walk
        // without error.
        if (id(form) != "RIFF" && cut && !out.forms.empty())
            break;
        if (id(form) != "RIFF")
            return fail("no RIFF at " + std::to_string(form));
        const size_t end = form + 8 + dword(form + 4);
        if (end > d.size())
            return fail("form runs past the file");
        out.forms.push_back(id(form + 8));
        out.formBytes.push_back(end - form);
        out.movi.emplace_back();
        for (size_t at = form + 12; at + 8 <= end;) {
            const DWORD size = dword(at + 4);
            // The bound check uses the unpadded size, while next skips the pad byte. For example,
            // a size of 5 at offset 100 has data at 108 to 112 and the next chunk at 114.
            const size_t next = at + 8 + size + (size & 1);
            if (at + 8 + size > end)
                return fail("chunk runs past its form");
            const std::string what = id(at) == "LIST" ? "LIST " + id(at + 8) : id(at);
            if (out.forms.size() == 1)
                out.firstFormTop.push_back(what);
            if (what == "LIST hdrl") {
                for (size_t h = at + 12; h + 8 <= at + 8 + size;) {
                    const DWORD hs = dword(h + 4);
                    if (id(h) == "avih") {
                        // In the AVI main header, total frames sit 16 bytes into the body and the
                        // stream count sits 24 bytes in.
                        out.avihFrames = dword(h + 8 + 16);
                        out.avihStreams = dword(h + 8 + 24);
                    } else if (id(h) == "LIST" && id(h + 8) == "strl") {
                        ParsedAvi::Stream s;
                        superAt.push_back(0);
                        for (size_t c = h + 12; c + 8 <= h + 8 + hs;) {
                            const DWORD cs = dword(c + 4);
                            if (id(c) == "strh") {
                                // The stream header's fields are read at their fixed offsets: the
                                // type at 0, scale at 20, rate at 24, length at 32 and sample size
                                // at 44.
                                s.type = id(c + 8);
                                s.scale = dword(c + 8 + 20);
                                s.rate = dword(c + 8 + 24);
                                s.length = dword(c + 8 + 32);
                                s.sampleSize = dword(c + 8 + 44);
                            } else if (id(c) == "strf") {
                                s.formatBytes = cs;
                            } else if (id(c) == "indx") {
                                superAt.back() = c + 8;
                            }
                            c += 8 + cs + (cs & 1);
                        }
                        out.streams.push_back(s);
                    } else if (id(h) == "LIST" && id(h + 8) == "odml") {
                        // Only a dmlh that is the first child of the odml list is read; its first
                        // dword is the total frame count.
                        if (id(h + 12) == "dmlh")
                            out.dmlhFrames = dword(h + 20);
                    }
                    h += 8 + hs + (hs & 1);
                }
            } else if (what == "LIST INFO") {
                for (size_t c = at + 12; c + 8 <= at + 8 + size;) {
                    const DWORD cs = dword(c + 4);
                    // Each value is cut at its first NUL within the chunk's bytes. A repeated id
                    // overwrites the earlier value.
                    out.info[id(c)] = std::string(reinterpret_cast<const char *>(&d[c + 8]),
                                                  strnlen(reinterpret_cast<const char *>(&d[c + 8]), cs));
                    c += 8 + cs + (cs & 1);
                }
            } else if (what == "LIST movi") {
                if (out.forms.size() == 1)
                    firstMovi = at + 8;
                for (size_t c = at + 12; c + 8 <= at + 8 + size;) {
                    const DWORD cs = dword(c + 4);
                    // A LIST nested inside movi, such as a rec list, is recorded as one chunk with
                    // id LIST and is not entered.
                    if (c + 8 + cs > at + 8 + size)
                        return fail("chunk runs past its movi list");
                    out.movi.back().push_back({id(c), c + 8, cs});
                    c += 8 + cs + (cs & 1);
                }
            } else if (what == "idx1" && out.forms.size() == 1) {
                // Each 16-byte entry holds an id, flags, an offset from firstMovi and a size; flag
                // 0x10 marks a key frame. The chunk the entry points at must carry the same id and
                // size.
                for (size_t e = at + 8; e + 16 <= at + 8 + size; e += 16) {
                    const size_t chunk = firstMovi + dword(e + 8);
                    if (chunk + 8 > d.size() || id(chunk) != id(e) || dword(chunk + 4) != dword(e + 12))
                        return fail("idx1 entry points at no matching chunk");
                    out.idx1.push_back({id(e), chunk + 8, dword(e + 12)});
                    out.idx1Keys.push_back((dword(e + 4) & 0x10) != 0);
                }
            }
            at = next;
        }
        form = end + (end & 1);
    }
    if (out.forms.empty())
        return fail("no RIFF form");
    if (form != d.size() && !cut)
        return fail("bytes after the last form");

    // Each stream through its OpenDML indexes.
    for (size_t s = 0; s < out.streams.size(); ++s) {
        const size_t sup = superAt[s];
        if (!sup)
            return fail("stream without indx");
        // A first dword of 4 means four longs per entry, subtype 0 and index type 0, that is, an
        // index of indexes.
        if (dword(sup) != 4 || d[sup + 3] != 0)
            return fail("indx is no index of indexes");
        const DWORD entries = dword(sup + 4);
        const std::string chunkId = id(sup + 8);
        for (DWORD e = 0; e < entries; ++e) {
            // Entries start 24 bytes into the body and are 16 bytes each: a 64-bit offset, a byte
            // size and a duration.
            const size_t entry = sup + 24 + 16 * e;
            const ULONGLONG ix = qword(entry);
            const DWORD ixBytes = dword(entry + 8);
            out.streams[s].indexedDuration += dword(entry + 12);
            // The target must be a chunk named ix0 followed by the stream number, whose size plus
            // its 8-byte header equals the entry's byte count.
            if (ix + 32 > d.size() || id(static_cast<size_t>(ix)) != "ix0" + std::to_string(s) ||
                dword(static_cast<size_t>(ix) + 4) + 8 != ixBytes)
                return fail("super index entry points at no standard index");
            const size_t at = static_cast<size_t>(ix) + 8;
            // The value 2 | 1 << 24 means two longs per entry and index type 1, that is, an index
            // of chunks.
            if (dword(at) != (2u | 1u << 24) || id(at + 8) != chunkId)
                return fail("standard index header");
            const DWORD n = dword(at + 4);
            const ULONGLONG base = qword(at + 12);
            ++out.streams[s].indexChunks;
            for (DWORD k = 0; k < n; ++k) {
                // Entries hold offsets from the base to the data itself, so the chunk header lies
                // 8 bytes before it. A size of 0x80001000 gives 4096 bytes and no key frame.
                const ULONGLONG data = base + dword(at + 24 + 8 * k);
                const DWORD size = dword(at + 28 + 8 * k);
                if (data < 8 || data + (size & 0x7FFFFFFF) > d.size() ||
                    id(static_cast<size_t>(data - 8)) != chunkId ||
                    dword(static_cast<size_t>(data - 4)) != (size & 0x7FFFFFFF))
                    return fail("standard index entry points at no matching chunk");
                out.streams[s].indexed.push_back({chunkId, static_cast<size_t>(data), size & 0x7FFFFFFF});
                out.streams[s].keys.push_back((size & 0x80000000u) == 0);
            }
        }
    }
    return out;
}
