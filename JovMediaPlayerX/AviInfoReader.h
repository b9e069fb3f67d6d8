// Reads one text value of an AVI file's INFO list (the stereo layout is kept
// under "SPLT" as a GUID in braces), found among the chunks of the first RIFF
// form or inside its header list. Every chunk length is checked against the
// list and the RIFF form as written before it is used; in a file cut short
// (a partly downloaded movie) the value is read when it lies whole before the
// cut. Nothing outside the form or the file is read, and a walk looks at a
// bounded number of chunks and bytes.
#pragma once
#include <windows.h>

#include <string>

class CAviInfoReader {
public:
    // The longest INFO list and value read.
    static constexpr DWORD kMaxListSize = 64 * 1024;
    static constexpr DWORD kMaxValueSize = 1024;
    // A real file's form and header list hold a few dozen chunks; a file that
    // asks for more than this is refused rather than walked for minutes.
    static constexpr DWORD kMaxChunks = 4096;
    static constexpr DWORD kMaxBytesRead = 1024 * 1024;

    // S_OK with the value (up to its first zero), S_FALSE when the file is no
    // AVI file or has no such value, an error when it cannot be read, its
    // chunks are malformed, it ends before the value is whole, or it asks for
    // more than the bounds.
    static HRESULT ReadValue(const wchar_t *path, const char fourcc[4], std::string *value);
    // The same over a whole file in memory.
    static HRESULT ParseValue(const BYTE *data, size_t size, const char fourcc[4], std::string *value);
};
