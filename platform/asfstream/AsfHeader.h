// An ASF file's header as this system writes and reads it: file properties,
// one stream properties object per stream, an empty header extension and the
// file-level attributes in an extended content description object, followed by
// the data object's own header. Build makes the bytes; Parse reads them back,
// checking every length and count first.
#pragma once
#include <windows.h>
#include <strmif.h>
#include <wmsdk.h>
#include <string>
#include <vector>

// ASF_E_BUFFERTOOSMALL: the caller's buffer cannot hold the answer.
constexpr HRESULT kAsfBufferTooSmall = static_cast<HRESULT>(0xC00D07D1);

struct AsfStreamInfo {
    WORD number = 0;             // 1..127
    GUID majortype = GUID_NULL;  // MEDIATYPE_Video or MEDIATYPE_Audio
    GUID subtype = GUID_NULL;
    GUID formattype = GUID_NULL;  // FORMAT_VideoInfo or FORMAT_WaveFormatEx
    std::vector<BYTE> format;     // the format block of that type
    DWORD bitrate = 0;
    REFERENCE_TIME frameTime = 0;  // video: 100 ns a frame, 0 when unknown
    // The stream's media type; pbFormat points into this record's format.
    AM_MEDIA_TYPE MediaType();
};

// The largest media object a stream of this declared format can carry: a
// frame of its declared size (uncompressed, or at most 3 bytes a pixel and
// 64 KB of tables when compressed), a second of its audio. 0 when the header
// declares no size within the limits of AsfObjects.h: such a stream's
// objects are not taken.
DWORD AsfLargestObject(const AsfStreamInfo &s);

struct AsfAttribute {
    std::wstring name;
    WMT_ATTR_DATATYPE type = WMT_TYPE_DWORD;
    std::vector<BYTE> value;
};

// The descriptors of an extended content description object's body, added
// to *out; every length and count is checked first.
HRESULT ParseAsfAttributes(const BYTE *p, size_t n, std::vector<AsfAttribute> *out);
// The attribute of that name in a list, or null.
const AsfAttribute *FindAsfAttribute(const std::vector<AsfAttribute> &list, const wchar_t *name);
// IWMHeaderInfo's answer for one attribute: its type, and its value copied
// into the caller's buffer of *length bytes (with a null buffer only the
// length needed).
HRESULT CopyAsfAttributeValue(const AsfAttribute &a, WMT_ATTR_DATATYPE *type, BYTE *value, WORD *length);

class CAsfHeader {
public:
    GUID fileId = GUID_NULL;
    DWORD packetSize = 8192;
    ULONGLONG prerollMs = 0;
    bool broadcast = false;
    ULONGLONG fileSize = 0;      // 0 while unknown (live)
    ULONGLONG packetCount = 0;   // 0 while unknown (live)
    ULONGLONG playDuration = 0;  // 100 ns, preroll included
    ULONGLONG sendDuration = 0;  // 100 ns
    DWORD maxBitrate = 0;
    std::vector<AsfStreamInfo> streams;
    std::vector<AsfAttribute> attributes;  // file level (stream 0)

    // Header object and the data object's header (its size covers the packets
    // counted in packetCount).
    std::vector<BYTE> Build() const;
    // Reads a header object and the data object header after it. *used answers
    // how many bytes that took. S_FALSE when more bytes are needed (*used then
    // says how many in all, when known); an error for bytes that are no ASF
    // header or that are malformed.
    HRESULT Parse(const BYTE *data, size_t size, size_t *used);

    // The largest header accepted from a file or a server.
    static constexpr size_t kMaxHeaderSize = 1024 * 1024;

    const AsfAttribute *FindAttribute(const wchar_t *name) const;
    const AsfStreamInfo *FindStream(WORD number) const;
};
