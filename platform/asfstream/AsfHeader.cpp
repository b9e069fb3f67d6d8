/*
 * Parses an ASF header object into file properties, playable stream formats and extended content
 * description attributes, and builds one back from the same fields. Parse walks the header's child
 * objects in their declared order, skips unknown ones, and checks that a data object follows.
 * Build writes the header object, then the data object's header, patching counts and sizes once
 * the children are written. Stream formats are kept as DirectShow format blocks (VIDEOINFOHEADER
 * or WAVEFORMATEX). MediaType and AsfLargestObject derive sample types and size bounds from those
 * blocks.
 */
#include "platform/asfstream/AsfHeader.h"

#include <uuids.h>
#include <amvideo.h>
#include <mmreg.h>
#include "platform/asfstream/AsfObjects.h"

#include <cstring>

namespace {

using asf::Read;

// Value types of the extended content description and the attribute types they
// carry, with the exact length a fixed-size value has (0: any length).
struct ValueType {
    WORD fileType;
    WMT_ATTR_DATATYPE type;
    WORD length;
};
// Each file type and each attribute type appears in one row only, so each lookup below has at most
// one match.
constexpr ValueType kValueTypes[] = {
    {0, WMT_TYPE_STRING, 0}, {1, WMT_TYPE_BINARY, 0}, {2, WMT_TYPE_BOOL, 4},
    {3, WMT_TYPE_DWORD, 4},  {4, WMT_TYPE_QWORD, 8},  {5, WMT_TYPE_WORD, 2},
};

// Null for a file value type with no row; ParseAsfAttributes treats that as malformed.
const ValueType *ByFileType(WORD t)
{
    for (const ValueType &v : kValueTypes)
        if (v.fileType == t)
            return &v;
    return nullptr;
}

// Null for an attribute type with no row; Build then writes that value with file type 1 (binary).
const ValueType *ByAttributeType(WMT_ATTR_DATATYPE t)
{
    for (const ValueType &v : kValueTypes)
        if (v.type == t)
            return &v;
    return nullptr;
}

const HRESULT kMalformed = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// The media subtype of a FOURCC or wave format tag (the base GUID with its
// first field replaced).
GUID FourccSubtype(DWORD code)
{
    // MediaType's YUY2 subtype supplies the shared GUID tail, and only Data1 is replaced, so a
    // code of 1 gives that GUID with Data1 = 1.
    GUID g = MEDIASUBTYPE_YUY2;
    g.Data1 = code;
    return g;
}

// Uncompressed bit depths map to RGB subtypes, with 16 bits taken as RGB555; any other depth gives
// GUID_NULL.
GUID RgbSubtype(WORD bitCount)
{
    switch (bitCount) {
    case 32:
        return MEDIASUBTYPE_RGB32;
    case 24:
        return MEDIASUBTYPE_RGB24;
    case 16:
        return MEDIASUBTYPE_RGB555;
    case 8:
        return MEDIASUBTYPE_RGB8;
    default:
        return GUID_NULL;
    }
}

// The bitmap header of a video stream's format block, with anything after it.
bool BitmapOf(const AsfStreamInfo &s, const BYTE **bmi, size_t *size)
{
    // The format block must hold a whole VIDEOINFOHEADER; *size then counts the bitmap header plus
    // any bytes stored after it.
    if (s.formattype != FORMAT_VideoInfo || s.format.size() < sizeof(VIDEOINFOHEADER))
        return false;
    const size_t at = offsetof(VIDEOINFOHEADER, bmiHeader);
    *bmi = s.format.data() + at;
    *size = s.format.size() - at;
    return true;
}

HRESULT ParseStream(const BYTE *p, size_t n, AsfStreamInfo *s)
{
    // type, error correction type, time offset, two lengths, flags, reserved
    if (n < 16 + 16 + 8 + 4 + 4 + 2 + 4)
        return kMalformed;
    GUID type;
    memcpy(&type, p, sizeof type);
    const DWORD typeLength = Read<DWORD>(p + 40);
    const DWORD ecLength = Read<DWORD>(p + 44);
    const WORD flags = Read<WORD>(p + 48);
    const size_t fixed = 54;
    // Both checks subtract from n - fixed rather than add, so huge lengths cannot wrap; both
    // blocks must fit after the fixed part.
    if (typeLength > n - fixed || ecLength > n - fixed - typeLength)
        return kMalformed;
    // The stream number is the masked part of flags; 0 is rejected.
    s->number = flags & asf::kStreamNumberMask;
    if (s->number == 0)
        return kMalformed;
    const BYTE *t = p + fixed;
    if (IsEqualGUID(type, asf::kVideoMedia)) {
        // width, height, reserved flags, format data size, bitmap header
        if (typeLength < 11 + sizeof(BITMAPINFOHEADER))
            return kMalformed;
        // formatSize must cover at least a BITMAPINFOHEADER and fit after the 11-byte prefix of
        // width, height, flag byte and size word.
        const WORD formatSize = Read<WORD>(t + 9);
        if (formatSize < sizeof(BITMAPINFOHEADER) || formatSize > typeLength - 11)
            return kMalformed;
        BITMAPINFOHEADER bih;
        memcpy(&bih, t + 11, sizeof bih);
        // biSize may be larger than the structure, but not larger than the declared format size.
        if (bih.biSize < sizeof(BITMAPINFOHEADER) || bih.biSize > formatSize)
            return kMalformed;
        s->majortype = MEDIATYPE_Video;
        s->formattype = FORMAT_VideoInfo;
        s->subtype =
            bih.biCompression == BI_RGB ? RgbSubtype(bih.biBitCount) : FourccSubtype(bih.biCompression);
        // The rest of the VIDEOINFOHEADER before bmiHeader stays zero. Because formatSize is at
        // least a BITMAPINFOHEADER, the block is never smaller than the VIDEOINFOHEADER that
        // BitmapOf and MediaType require.
        s->format.assign(offsetof(VIDEOINFOHEADER, bmiHeader) + formatSize, 0);
        memcpy(s->format.data() + offsetof(VIDEOINFOHEADER, bmiHeader), t + 11, formatSize);
    } else if (IsEqualGUID(type, asf::kAudioMedia)) {
        // 16 bytes hold every WAVEFORMATEX field except cbSize.
        if (typeLength < 16)
            return kMalformed;
        WAVEFORMATEX wfx = {};
        // A 16- or 17-byte block is copied in part and its cbSize forced to 0. For example, 17
        // bytes would leave one byte of cbSize. A block of 18 or more bytes keeps its cbSize,
        // which must fit in the bytes left after the structure.
        memcpy(&wfx, t, typeLength < sizeof wfx ? typeLength : sizeof wfx);
        if (typeLength < sizeof wfx)
            wfx.cbSize = 0;
        if (typeLength >= sizeof wfx && wfx.cbSize > typeLength - sizeof wfx)
            return kMalformed;
        s->majortype = MEDIATYPE_Audio;
        s->formattype = FORMAT_WaveFormatEx;
        s->subtype = FourccSubtype(wfx.wFormatTag);
        // The stored format is the structure plus exactly cbSize extra bytes; any type-specific
        // bytes past that are dropped.
        s->format.assign(sizeof wfx + wfx.cbSize, 0);
        memcpy(s->format.data(), &wfx, sizeof wfx);
        if (wfx.cbSize)
            memcpy(s->format.data() + sizeof wfx, t + sizeof wfx, wfx.cbSize);
    } else {
        s->majortype = GUID_NULL;  // a stream this system does not play
    }
    // Returning S_OK with a null major type lets Parse skip the stream instead of failing the
    // header.
    return S_OK;
}

}  // namespace

// Gives an upper bound on one sample's bytes, or 0 for an unusable or oversized format. Compressed
// video gets 3 bytes per pixel plus 65536, so 640x480 gives 987136. For uncompressed video, rows
// are padded to 4 bytes, so 24-bit at 641 wide gives (15384 + 31) / 32 * 4 = 1924 bytes a row.
DWORD AsfLargestObject(const AsfStreamInfo &s)
{
    const BYTE *bmi = nullptr;
    size_t bmiSize = 0;
    if (s.majortype == MEDIATYPE_Video && BitmapOf(s, &bmi, &bmiSize)) {
        BITMAPINFOHEADER b;
        memcpy(&b, bmi, sizeof b);
        // A negative (top-down) height counts by its magnitude; LONGLONG keeps width * height from
        // overflowing before the limit checks.
        const LONGLONG width = b.biWidth,
                       height = b.biHeight < 0 ? -static_cast<LONGLONG>(b.biHeight) : b.biHeight;
        if (width <= 0 || height <= 0 || width > asf::kMaxFrameSide || height > asf::kMaxFrameSide ||
            width * height > asf::kMaxFramePixels)
            return 0;
        if (b.biCompression != BI_RGB)
            return static_cast<DWORD>(width * height * 3 + 65536);
        if (b.biBitCount != 8 && b.biBitCount != 16 && b.biBitCount != 24 && b.biBitCount != 32)
            return 0;
        return static_cast<DWORD>((width * b.biBitCount + 31) / 32 * 4 * height);
    }
    if (s.majortype == MEDIATYPE_Audio && s.formattype == FORMAT_WaveFormatEx &&
        s.format.size() >= sizeof(WAVEFORMATEX)) {
        WAVEFORMATEX w;
        memcpy(&w, s.format.data(), sizeof w);
        // A second of it, by the rate the format can really have.
        ULONGLONG second = w.nAvgBytesPerSec;
        // Takes the smaller nonzero value of nAvgBytesPerSec and nSamplesPerSec * nBlockAlign,
        // uses 65536 when both are zero, caps at kMaxAudioSecond, and never goes below one block.
        // For example, 44100 Hz with 4-byte blocks and an average of 200000 gives 176400.
        const ULONGLONG byRate = static_cast<ULONGLONG>(w.nSamplesPerSec) * w.nBlockAlign;
        if (byRate && (!second || byRate < second))
            second = byRate;
        if (!second)
            second = 65536;
        if (second > asf::kMaxAudioSecond)
            second = asf::kMaxAudioSecond;
        return static_cast<DWORD>(second < w.nBlockAlign ? w.nBlockAlign : second);
    }
    return 0;
}

// Not const: it writes frameTime into the stored VIDEOINFOHEADER. pbFormat points into format's
// own bytes, so the result owns nothing and goes stale when format changes or this info is
// destroyed.
AM_MEDIA_TYPE AsfStreamInfo::MediaType()
{
    AM_MEDIA_TYPE mt = {};
    mt.majortype = majortype;
    mt.subtype = subtype;
    mt.formattype = formattype;
    mt.bFixedSizeSamples = TRUE;  // uncompressed frames and PCM; compressed video is set below
    mt.lSampleSize = 0;
    if (formattype == FORMAT_VideoInfo && format.size() >= sizeof(VIDEOINFOHEADER)) {
        VIDEOINFOHEADER *vih = reinterpret_cast<VIDEOINFOHEADER *>(format.data());
        vih->AvgTimePerFrame = frameTime;
        const BITMAPINFOHEADER &b = vih->bmiHeader;
        if (b.biCompression == BI_RGB) {
            const LONG h = b.biHeight < 0 ? -b.biHeight : b.biHeight;
            // Uses the same 4-byte row padding as AsfLargestObject, computed here in LONG with the
            // height's magnitude.
            mt.lSampleSize = ((b.biWidth * b.biBitCount + 31) / 32) * 4 * h;
        } else {
            mt.bFixedSizeSamples = FALSE;
            mt.bTemporalCompression = TRUE;
            // Compressed video reports biSizeImage as its sample size, which the file may leave at
            // 0.
            mt.lSampleSize = b.biSizeImage;
        }
    } else if (formattype == FORMAT_WaveFormatEx && format.size() >= sizeof(WAVEFORMATEX)) {
        // An audio sample is sized as one block alignment.
        mt.lSampleSize = reinterpret_cast<const WAVEFORMATEX *>(format.data())->nBlockAlign;
    }
    mt.cbFormat = static_cast<ULONG>(format.size());
    mt.pbFormat = format.empty() ? nullptr : format.data();
    return mt;
}

// Matches names exactly, as trimmed of trailing NULs; if names repeat, the first wins.
const AsfAttribute *FindAsfAttribute(const std::vector<AsfAttribute> &list, const wchar_t *name)
{
    for (const AsfAttribute &a : list)
        if (a.name == name)
            return &a;
    return nullptr;
}

// Appends to *out without clearing it. Each record is a name byte length, the UTF-16 name, a value
// type word, a value length word and the value.
HRESULT ParseAsfAttributes(const BYTE *p, size_t n, std::vector<AsfAttribute> *out)
{
    if (n < 2)
        return kMalformed;
    const WORD count = Read<WORD>(p);
    size_t at = 2;
    for (WORD i = 0; i < count; ++i) {
        // Remaining bytes are taken as n - at, which cannot wrap because at never passes n.
        if (n - at < 2)
            return kMalformed;
        const WORD nameLength = Read<WORD>(p + at);
        at += 2;
        // The extra 4 bytes reserve the type and length words read just below, so no further check
        // is needed before reading them.
        if (nameLength % 2 || n - at < nameLength + 4u)
            return kMalformed;
        AsfAttribute a;
        a.name.assign(nameLength / 2, L'\0');
        memcpy(&a.name[0], p + at, nameLength);
        // Trailing NULs are dropped, so a stored "Title\0" matches L"Title"; a name of only NULs
        // becomes empty.
        while (!a.name.empty() && a.name.back() == L'\0')
            a.name.pop_back();
        at += nameLength;
        const ValueType *vt = ByFileType(Read<WORD>(p + at));
        const WORD valueLength = Read<WORD>(p + at + 2);
        at += 4;
        // Fixed-size types must have their exact length (4, 4, 8 or 2 bytes) and strings an even
        // byte count. A string value keeps any terminator the file gave it.
        if (!vt || n - at < valueLength || (vt->length && vt->length != valueLength) ||
            (vt->type == WMT_TYPE_STRING && valueLength % 2))
            return kMalformed;
        a.type = vt->type;
        a.value.assign(p + at, p + at + valueLength);
        at += valueLength;
        out->push_back(std::move(a));
    }
    return S_OK;
}

// Uses the two-call size protocol. A null value reports only the length, and a buffer that is too
// small gets the needed length and kAsfBufferTooSmall. *type is set in every case.
HRESULT CopyAsfAttributeValue(const AsfAttribute &a, WMT_ATTR_DATATYPE *type, BYTE *value, WORD *length)
{
    const WORD needed = static_cast<WORD>(a.value.size());
    *type = a.type;
    if (!value) {
        *length = needed;
        return S_OK;
    }
    if (*length < needed) {
        *length = needed;
        return kAsfBufferTooSmall;
    }
    if (needed)
        memcpy(value, a.value.data(), needed);
    *length = needed;
    return S_OK;
}

const AsfAttribute *CAsfHeader::FindAttribute(const wchar_t *name) const
{
    return FindAsfAttribute(attributes, name);
}

const AsfStreamInfo *CAsfHeader::FindStream(WORD number) const
{
    for (const AsfStreamInfo &s : streams)
        if (s.number == number)
            return &s;
    return nullptr;
}

// The object count and the extension's data size are unknown until their children are written, so
// zeros go in first and are patched through countAt and extensionSizeAt.
std::vector<BYTE> CAsfHeader::Build() const
{
    std::vector<BYTE> out;
    asf::Writer w(out);
    const size_t header = w.Begin(asf::kHeaderObject);
    DWORD objects = 0;
    const size_t countAt = w.Position();
    w.Add<DWORD>(0);
    w.Add<BYTE>(1);
    w.Add<BYTE>(2);

    size_t o = w.Begin(asf::kFilePropertiesObject);
    w.Add(fileId);
    w.Add<ULONGLONG>(fileSize);
    w.Add<ULONGLONG>(0);  // creation date: not kept
    w.Add<ULONGLONG>(packetCount);
    w.Add<ULONGLONG>(playDuration);
    w.Add<ULONGLONG>(sendDuration);
    w.Add<ULONGLONG>(prerollMs);
    // A header with its counts is seekable. GStreamer's ASF demuxer, under
    // the platform's Windows Media reader, refuses every seek into a file
    // without the flag, and each reader Start is a seek: the reader then
    // drops what the demuxer had already read ahead and plays on from there,
    // losing the first frames and sound (a varying amount, up to a second).
    // With the flag it seeks to the packet that holds the start time, by the
    // packet count and duration when the file has no index.
    w.Add<DWORD>(broadcast ? asf::kBroadcastFlag : asf::kSeekableFlag);
    // packetSize is written as both the minimum and maximum packet size, which Parse requires to
    // be equal.
    w.Add<DWORD>(packetSize);
    w.Add<DWORD>(packetSize);
    w.Add<DWORD>(maxBitrate);
    w.End(o);
    ++objects;

    // Streams that are neither VideoInfo video nor WAVEFORMATEX audio get no stream properties
    // object, yet the extension loop below still writes one for every stream.
    for (const AsfStreamInfo &s : streams) {
        std::vector<BYTE> specific;
        asf::Writer t(specific);
        GUID type = GUID_NULL;
        const BYTE *bmi = nullptr;
        size_t bmiSize = 0;
        if (s.majortype == MEDIATYPE_Video && BitmapOf(s, &bmi, &bmiSize)) {
            BITMAPINFOHEADER b;
            memcpy(&b, bmi, sizeof b);
            type = asf::kVideoMedia;
            t.Add<DWORD>(static_cast<DWORD>(b.biWidth));
            // The height is written by magnitude, while the copied bitmap header keeps its sign.
            t.Add<DWORD>(static_cast<DWORD>(b.biHeight < 0 ? -b.biHeight : b.biHeight));
            t.Add<BYTE>(2);
            t.Add<WORD>(static_cast<WORD>(bmiSize));
            t.Bytes(bmi, bmiSize);
        } else if (s.majortype == MEDIATYPE_Audio && s.formattype == FORMAT_WaveFormatEx &&
                   s.format.size() >= sizeof(WAVEFORMATEX)) {
            type = asf::kAudioMedia;
            t.Bytes(s.format.data(), s.format.size());
        } else {
            continue;
        }
        o = w.Begin(asf::kStreamPropertiesObject);
        w.Add(type);
        w.Add(asf::kNoErrorCorrection);
        w.Add<ULONGLONG>(0);
        w.Add<DWORD>(static_cast<DWORD>(specific.size()));
        w.Add<DWORD>(0);
        w.Add<WORD>(s.number & asf::kStreamNumberMask);
        w.Add<DWORD>(0);
        w.Bytes(specific.data(), specific.size());
        w.End(o);
        ++objects;
    }

    // The header extension carries each stream's frame time and bitrate:
    // readers give raw video a frame rate only from there.
    o = w.Begin(asf::kHeaderExtensionObject);
    w.Add(asf::kHeaderExtensionReserved);
    w.Add<WORD>(6);
    const size_t extensionSizeAt = w.Position();
    w.Add<DWORD>(0);
    for (const AsfStreamInfo &s : streams) {
        const size_t e = w.Begin(asf::kExtendedStreamPropertiesObject);
        w.Add<ULONGLONG>(0);  // start time
        w.Add<ULONGLONG>(0);  // end time
        w.Add<DWORD>(s.bitrate);
        w.Add<DWORD>(0);  // buffer size
        w.Add<DWORD>(0);  // initial buffer fullness
        w.Add<DWORD>(s.bitrate);
        w.Add<DWORD>(0);
        w.Add<DWORD>(0);
        w.Add<DWORD>(0);  // maximum object size
        w.Add<DWORD>(0);  // flags
        w.Add<WORD>(s.number);
        w.Add<WORD>(0);  // language index
        w.Add<ULONGLONG>(static_cast<ULONGLONG>(s.frameTime));
        w.Add<WORD>(0);  // stream names
        w.Add<WORD>(0);  // payload extension systems
        w.End(e);
    }
    // This size counts only the extension bytes after the size field itself.
    asf::Put<DWORD>(out.data() + extensionSizeAt, static_cast<DWORD>(w.Position() - extensionSizeAt - 4));
    w.End(o);
    ++objects;

    if (!attributes.empty()) {
        o = w.Begin(asf::kExtendedContentDescriptionObject);
        w.Add<WORD>(static_cast<WORD>(attributes.size()));
        for (const AsfAttribute &a : attributes) {
            const ValueType *vt = ByAttributeType(a.type);
            // Each name is written with one terminating NUL, which ParseAsfAttributes trims, so
            // parsing Build's output gives back the same names.
            w.Add<WORD>(static_cast<WORD>((a.name.size() + 1) * 2));
            w.Bytes(a.name.c_str(), (a.name.size() + 1) * 2);
            w.Add<WORD>(vt ? vt->fileType : 1);
            w.Add<WORD>(static_cast<WORD>(a.value.size()));
            w.Bytes(a.value.data(), a.value.size());
        }
        w.End(o);
        ++objects;
    }
    asf::Put<DWORD>(out.data() + countAt, objects);
    w.End(header);

    // The data object's header: its size is known once the packets are counted.
    w.Add(asf::kDataObject);
    // With no packet count, the data object's size is written as 0.
    w.Add<ULONGLONG>(packetCount ? asf::kDataObjectHeaderSize + packetCount * packetSize : 0);
    w.Add(fileId);
    w.Add<ULONGLONG>(packetCount);
    w.Add<WORD>(0x0101);
    return out;
}

// Returns S_FALSE when more bytes are needed. *used is 0 if the header object's size is not yet
// readable, or else the header size plus the data object's header. On S_OK, *used is that total,
// where packets begin. Streams and attributes are cleared first; the file property fields change
// only when a file properties object is read.
HRESULT CAsfHeader::Parse(const BYTE *data, size_t size, size_t *used)
{
    *used = 0;
    streams.clear();
    attributes.clear();
    if (size < asf::kObjectHeaderSize)
        return S_FALSE;
    if (memcmp(data, &asf::kHeaderObject, sizeof(GUID)) != 0)
        return kMalformed;
    const ULONGLONG headerSize = Read<ULONGLONG>(data + 16);
    // kMaxHeaderSize bounds how much a caller must buffer before Parse can succeed.
    if (headerSize < asf::kHeaderObjectSize || headerSize > kMaxHeaderSize)
        return kMalformed;
    const size_t total = static_cast<size_t>(headerSize) + asf::kDataObjectHeaderSize;
    if (size < total) {
        *used = total;
        return S_FALSE;
    }
    const DWORD count = Read<DWORD>(data + 24);
    size_t at = asf::kHeaderObjectSize;
    const size_t end = static_cast<size_t>(headerSize);
    bool haveFile = false;
    // The declared count, not the header size, ends the walk, so bytes after the last counted
    // object are ignored and unknown objects are stepped over by their size.
    for (DWORD i = 0; i < count; ++i) {
        if (end - at < asf::kObjectHeaderSize)
            return kMalformed;
        GUID id;
        memcpy(&id, data + at, sizeof id);
        const ULONGLONG objectSize = Read<ULONGLONG>(data + at + 16);
        // The 64-bit size is checked against the bytes left in the header before its cast, so at
        // cannot wrap.
        if (objectSize < asf::kObjectHeaderSize || objectSize > end - at)
            return kMalformed;
        const BYTE *body = data + at + asf::kObjectHeaderSize;
        const size_t n = static_cast<size_t>(objectSize) - asf::kObjectHeaderSize;
        HRESULT hr = S_OK;
        if (IsEqualGUID(id, asf::kFilePropertiesObject)) {
            // 80 bytes reach the 4-byte maximum bitrate at offset 76.
            if (n < 80)
                return kMalformed;
            memcpy(&fileId, body, sizeof fileId);
            fileSize = Read<ULONGLONG>(body + 16);
            packetCount = Read<ULONGLONG>(body + 32);
            playDuration = Read<ULONGLONG>(body + 40);
            sendDuration = Read<ULONGLONG>(body + 48);
            prerollMs = Read<ULONGLONG>(body + 56);
            broadcast = (Read<DWORD>(body + 64) & asf::kBroadcastFlag) != 0;
            packetSize = Read<DWORD>(body + 68);
            maxBitrate = Read<DWORD>(body + 76);
            // Fixed-size packets of a sane size: the reader sizes its buffers by them.
            if (packetSize != Read<DWORD>(body + 72) || packetSize < 32 || packetSize > 1024 * 1024)
                return kMalformed;
            haveFile = true;
        } else if (IsEqualGUID(id, asf::kStreamPropertiesObject)) {
            AsfStreamInfo s;
            hr = ParseStream(body, n, &s);
            // Unplayable streams are dropped, but a playable stream whose number repeats an
            // earlier one fails the whole parse.
            if (SUCCEEDED(hr) && s.majortype != GUID_NULL) {
                if (FindStream(s.number))
                    return kMalformed;
                streams.push_back(std::move(s));
            }
        } else if (IsEqualGUID(id, asf::kExtendedContentDescriptionObject)) {
            hr = ParseAsfAttributes(body, n, &attributes);
        }
        if (FAILED(hr))
            return hr;
        at += static_cast<size_t>(objectSize);
    }
    // A header with no file properties is rejected, since the packet size comes only from there.
    if (!haveFile)
        return kMalformed;
    // The data object's header follows the header object directly, and only its GUID is checked;
    // it was already counted in total.
    const BYTE *d = data + end;
    if (memcmp(d, &asf::kDataObject, sizeof(GUID)) != 0)
        return kMalformed;
    *used = total;
    return S_OK;
}
