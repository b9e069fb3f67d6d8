/*
 * Gathers free DirectShow helpers: rectangle arithmetic for the eye views, pin and media-type
 * lookups, video format block conversion, registry-driven byte-pattern stream detection, graph
 * wiring, a warning box, a shared-memory tick heartbeat and window pixel-format probing. The pin
 * and type walks go through ForEachPin and ForEachMediaType, which hold their enumerators in
 * ComRef so each reference is released on every exit path. DetectStreamSubtypeFromRegistry walks
 * registry sub keys, SubtypeKeyMatches reads their pattern values, and MatchCheckBytes tests each
 * pattern against the stream. ConnectFilters and RenderOutputPins build on FindUnconnectedPin and
 * DisconnectOutputPins. The only mutable module state is the atomic error sink that
 * ShowErrorMessage consults before falling back to a message box.
 */
#include "pipeline/SharedHelpers.h"
#include "pipeline/FrameGeometry.h"
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Owns one interface reference; enough for the short-lived lookups below.
template <class T>
class ComRef {
public:
    ComRef() = default;
    explicit ComRef(T *p) : m_p(p) {}
    ~ComRef() { Reset(); }
    ComRef(const ComRef &) = delete;
    ComRef &operator=(const ComRef &) = delete;
    T *operator->() const { return m_p; }
    T *Get() const { return m_p; }
    // Releases any held reference before exposing the slot, so a ComRef reused as an out
    // parameter, as in the loops below, never leaks the previous interface.
    T **Out()
    {
        Reset();
        return &m_p;
    }
    // For QueryInterface-style calls that want void**; the same release-first rule as Out applies.
    void **OutVoid() { return reinterpret_cast<void **>(Out()); }
    T *Detach()
    {
        T *p = m_p;
        m_p = nullptr;
        return p;
    }
    void Reset()
    {
        if (m_p) {
            m_p->Release();
            m_p = nullptr;
        }
    }

private:
    T *m_p = nullptr;
};

// Calls fn(pin, direction) for each pin of the filter in enumeration order until
// it answers false. Fails with the enumeration's or QueryDirection's error.
template <class Fn>
HRESULT ForEachPin(IBaseFilter *filter, Fn fn)
{
    ComRef<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.Out());
    if (FAILED(hr))
        return hr;
    if (!pins.Get())
        return E_FAIL;
    for (;;) {
        ComRef<IPin> pin;
        // Any result from Next other than S_OK, error included, ends the walk and reports S_OK.
        // The pin reference is released when pin leaves scope each round, so fn must AddRef a pin
        // it keeps.
        if (pins->Next(1, pin.Out(), nullptr) != S_OK || !pin.Get())
            return S_OK;
        PIN_DIRECTION dir;
        hr = pin->QueryDirection(&dir);
        if (FAILED(hr))
            return hr;
        if (!fn(pin.Get(), dir))
            return S_OK;
    }
}

// Calls fn(type) for each media type the pin offers until it answers false; the
// type is freed after the call.
template <class Fn>
HRESULT ForEachMediaType(IPin *pin, Fn fn)
{
    ComRef<IEnumMediaTypes> types;
    HRESULT hr = pin->EnumMediaTypes(types.Out());
    if (FAILED(hr))
        return hr;
    if (!types.Get())
        return E_FAIL;
    for (;;) {
        AM_MEDIA_TYPE *mt = nullptr;
        // Next hands over ownership of mt, so fn must copy anything it keeps, as mt->Set does in
        // the callers.
        if (types->Next(1, &mt, nullptr) != S_OK || !mt)
            return S_OK;
        bool more = fn(*mt);
        // Runs before the stop check so the type is freed even when fn ends the walk.
        DeleteMediaType(mt);
        if (!more)
            return S_OK;
    }
}

// True only when ConnectedTo both succeeds and returns a peer; the raw result goes to result so
// callers can tell VFW_E_NOT_CONNECTED from a real failure. The peer reference is dropped at once.
bool HasPeer(IPin *pin, HRESULT *result)
{
    IPin *peer = nullptr;
    HRESULT hr = pin->ConnectedTo(&peer);
    if (result)
        *result = hr;
    if (peer) {
        peer->Release();
        return SUCCEEDED(hr);
    }
    return false;
}

// The block between AvgTimePerFrame and bmiHeader that only VIDEOINFOHEADER2 has.
constexpr ULONG kVideoInfo2Extra = sizeof(VIDEOINFOHEADER2) - sizeof(VIDEOINFOHEADER);
static_assert(kVideoInfo2Extra == 24, "VIDEOINFOHEADER2 adds 24 bytes before its bitmap header");
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) - offsetof(VIDEOINFOHEADER, bmiHeader) == kVideoInfo2Extra,
              "both headers end with the bitmap header");

// Takes ownership of block, which must come from CoTaskMemAlloc because the replaced pbFormat is
// freed with CoTaskMemFree; major type, subtype and pUnk are left as they are.
void ReplaceFormatBlock(AM_MEDIA_TYPE *mt, const GUID &formatType, BYTE *block, ULONG length)
{
    CoTaskMemFree(mt->pbFormat);
    mt->formattype = formatType;
    mt->pbFormat = block;
    mt->cbFormat = length;
}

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
    // The caller must ensure text holds at least 2 * i + 2 characters; MatchCheckBytes does so
    // through its hasMask and hasValue length checks.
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
    // The length check keeps text[i + 1] inside the string; braces and dashes must match kShape
    // exactly, and the 32 hex digits fill the 16 bytes.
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
        // Skips the second digit of the pair just consumed.
        ++i;
    }
    // The first eight bytes are stored as written in the text, so "{01234567-89ab-cdef-...}" gives
    // Data1 0x01234567, Data2 0x89AB and Data3 0xCDEF; the last eight bytes are copied in text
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
    // Values are tried as "0", "1", "2" and so on, and the first that matches wins; false comes
    // only once a name is missing or the query fails otherwise.
    for (int i = 0;; ++i) {
        char name[16];
        snprintf(name, sizeof name, "%d", i);
        char pattern[512];
        DWORD type = 0;
        // One byte is held back so the text can be terminated even when the stored value lacks a
        // terminator.
        DWORD size = sizeof pattern - 1;
        LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(pattern), &size);
        if (rc == ERROR_MORE_DATA)
            continue; // longer than any pattern we read: this alternative fails
        if (rc != ERROR_SUCCESS)
            return false;
        // Non-string values are skipped rather than ending the list.
        if (type != REG_SZ)
            continue;
        pattern[size < sizeof pattern ? size : sizeof pattern - 1] = '\0';
        if (MatchCheckBytes(stream, pattern, baseOffset))
            return true;
    }
}

// Opened under HKEY_CLASSES_ROOT; each sub key is named by a subtype GUID in the shape
// ParseGuidText accepts.
const char kByteStreamKey[] = "Media Type\\{e436eb83-524f-11ce-9f53-0020af0ba770}";

// Atomic so one thread can swap the sink while another is inside ShowErrorMessage, without a lock;
// null means the message box is used.
std::atomic<ErrorMessageSink> g_errorSink{nullptr};

} // namespace

// Rectangles

void SwapRects(RECT *a, RECT *b)
{
    if (!a || !b)
        return;
    RECT t = *a;
    *a = *b;
    *b = t;
}

// Zero or negative width or height counts as empty, so {10,0,10,5} is empty.
bool RectIsEmpty(const RECT &r) { return r.left >= r.right || r.top >= r.bottom; }

// Returns out so a call can serve as an expression; a null out is passed through untouched.
RECT *MakeRect(RECT *out, LONG left, LONG top, LONG right, LONG bottom)
{
    if (out) {
        out->left = left;
        out->top = top;
        out->right = right;
        out->bottom = bottom;
    }
    return out;
}

// Moves r sideways without changing its width so it meets the split: a rect starting right of
// split + 1 is pulled left until left == split + 1, one ending left of split - 1 is pushed right
// until right == split - 1. With split 100, {150,0,250,50} becomes {101,0,201,50}. The return
// value is always split - 1 whatever r is.
LONG ShiftRectToSplitX(RECT *r, LONG split)
{
    if (r) {
        if (r->left > split + 1) {
            LONG d = r->left - (split + 1);
            r->left -= d;
            r->right -= d;
        }
        if (r->right < split - 1) {
            LONG d = (split - 1) - r->right;
            r->left += d;
            r->right += d;
        }
    }
    return split - 1;
}

// One empty input yields the other unchanged; both empty, or disjoint inputs, yield the zero rect.
// {0,0,10,10} and {5,5,20,20} give {5,5,10,10}.
void IntersectRectsOrEither(RECT *out, const RECT &a, const RECT &b)
{
    if (!out)
        return;
    const bool aEmpty = RectIsEmpty(a);
    const bool bEmpty = RectIsEmpty(b);
    if (aEmpty && bEmpty) {
        MakeRect(out, 0, 0, 0, 0);
    } else if (aEmpty) {
        *out = b;
    } else if (bEmpty) {
        *out = a;
    } else {
        RECT r;
        MakeRect(&r, std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom));
        if (RectIsEmpty(r))
            MakeRect(&r, 0, 0, 0, 0);
        *out = r;
    }
}

namespace {
// Clips both spans to their overlap, but only when an endpoint of a lies strictly inside b; a
// zero-length a, spans that merely touch and an a that encloses b are left as they are. For a =
// [0,100] and b = [50,150], both become [50,100].
void IntersectSpans(LONG *aStart, LONG *aEnd, LONG *bStart, LONG *bEnd)
{
    if (*aStart == *aEnd)
        return;
    const bool startInside = *aStart > *bStart && *aStart < *bEnd;
    const bool endInside = *aEnd > *bStart && *aEnd < *bEnd;
    if (!startInside && !endInside)
        return;
    const LONG start = std::max(*aStart, *bStart);
    const LONG end = std::min(*aEnd, *bEnd);
    *aStart = *bStart = start;
    *aEnd = *bEnd = end;
}
} // namespace

// Each axis goes through IntersectSpans on its own, so one call can clip x only, y only, both or
// neither.
void IntersectRectPair(RECT *a, RECT *b, bool clipHorizontally, bool clipVertically)
{
    if (!a || !b)
        return;
    if (clipHorizontally)
        IntersectSpans(&a->left, &a->right, &b->left, &b->right);
    if (clipVertically)
        IntersectSpans(&a->top, &a->bottom, &b->top, &b->bottom);
}

// Mirrors r using only the frame's height, not its top: with a height of 480, top 10 and bottom
// 110 become top 370 and bottom 470. Left and right are unchanged.
void FlipRectVertically(RECT *out, const RECT &r, const RECT &frame)
{
    if (!out)
        return;
    const LONG h = frame.bottom - frame.top;
    const RECT in = r; // out may be r itself
    MakeRect(out, in.left, h - in.bottom, in.right, h - in.top);
}

void ZeroBytes(void *buffer, size_t count)
{
    if (buffer && count)
        memset(buffer, 0, count);
}

// Media types and pins

int PinHasCategory(IPin *pin, REFGUID category)
{
    if (!pin)
        return E_POINTER;
    // GUID_NULL as category matches every pin without asking it.
    if (IsEqualGUID(category, GUID_NULL))
        return 1;
    // A pin without IKsPropertySet, or one that cannot report its category, counts as not matching
    // (0) rather than failing.
    ComRef<IKsPropertySet> props;
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, props.OutVoid())) || !props.Get())
        return 0;
    GUID pinCategory = GUID_NULL;
    DWORD returned = 0;
    if (FAILED(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &pinCategory, sizeof pinCategory,
                          &returned)))
        return 0;
    return IsEqualGUID(pinCategory, category) ? 1 : 0;
}

// n is zero-based among the pins that have the requested direction and category; with no such pin
// the result is S_OK and *pin stays null. The found pin is AddRef'd for the caller.
HRESULT FindPinByCategory(IBaseFilter *filter, IPin **pin, PIN_DIRECTION direction, int n, REFGUID category)
{
    if (!filter || !pin)
        return E_FAIL;
    *pin = nullptr;
    int seen = 0;
    return ForEachPin(filter, [&](IPin *p, PIN_DIRECTION dir) {
        if (dir != direction || PinHasCategory(p, category) != 1)
            return true;
        if (seen++ != n)
            return true;
        p->AddRef();
        *pin = p;
        return false;
    });
}

// n is zero-based over the order the pin's enumerator yields types; mt receives a copy and the
// result of its Set becomes the return value.
HRESULT GetPinMediaType(IPin *pin, int n, CMediaType *mt)
{
    if (!pin || n < 0 || !mt)
        return E_FAIL;
    int i = 0;
    HRESULT result = E_FAIL; // the pin offers fewer than n + 1 types
    HRESULT hr = ForEachMediaType(pin, [&](const AM_MEDIA_TYPE &offered) {
        if (i++ != n)
            return true;
        result = mt->Set(offered);
        return false;
    });
    return FAILED(hr) ? hr : result;
}

// mt is first filled with the pin's first offered type, then overwritten by the first type whose
// bitmap header matches width and height exactly. Without a match that first type stays in mt but
// the result is E_FAIL; height is compared signed, so a top-down -480 does not match 480.
HRESULT FindPinVideoMediaTypeBySize(IPin *pin, LONG width, LONG height, CMediaType *mt)
{
    if (!pin || !mt)
        return E_FAIL;
    bool first = true;
    HRESULT result = E_FAIL;
    HRESULT hr = ForEachMediaType(pin, [&](const AM_MEDIA_TYPE &offered) {
        if (first) {
            mt->Set(offered);
            first = false;
        }
        const BITMAPINFOHEADER *bih = GetVideoBitmapHeader(&offered);
        if (!bih || bih->biWidth != width || bih->biHeight != height)
            return true;
        result = mt->Set(offered);
        return false;
    });
    return FAILED(hr) ? hr : result;
}

// Leaves any format other than FORMAT_VideoInfo untouched with S_OK. The new block is 24 bytes
// longer, so a 100-byte block becomes 124.
HRESULT ConvertVideoInfoToVideoInfo2(AM_MEDIA_TYPE *mt)
{
    if (!mt)
        return E_FAIL;
    if (!IsEqualGUID(mt->formattype, FORMAT_VideoInfo))
        return S_OK;
    // The header is read from the block, so a short block would be read past its end.
    if (!GetVideoBitmapHeader(mt))
        return E_FAIL;
    const ULONG oldLength = mt->cbFormat;
    // Guards the addition against wrapping ULONG.
    if (oldLength > ~ULONG(0) - kVideoInfo2Extra)
        return E_FAIL;
    const ULONG newLength = oldLength + kVideoInfo2Extra;
    BYTE *block = static_cast<BYTE *>(CoTaskMemAlloc(newLength));
    if (!block)
        return E_OUTOFMEMORY;
    const auto *from = reinterpret_cast<const VIDEOINFOHEADER *>(mt->pbFormat);
    auto *to = reinterpret_cast<VIDEOINFOHEADER2 *>(block);
    // Zeroes the interlace, copy-protect, control and aspect fields that VIDEOINFOHEADER lacks
    // before the shared fields are copied over.
    memset(block, 0, offsetof(VIDEOINFOHEADER2, bmiHeader));
    to->rcSource = from->rcSource;
    to->rcTarget = from->rcTarget;
    to->dwBitRate = from->dwBitRate;
    to->dwBitErrorRate = from->dwBitErrorRate;
    to->AvgTimePerFrame = from->AvgTimePerFrame;
    // Copies the bitmap header together with whatever follows it in the old block, such as a
    // palette or colour masks.
    memcpy(&to->bmiHeader, &from->bmiHeader, oldLength - offsetof(VIDEOINFOHEADER, bmiHeader));
    // Stored as is: a top-down frame gives a negative aspect Y.
    to->dwPictAspectRatioX = static_cast<DWORD>(from->bmiHeader.biWidth);
    to->dwPictAspectRatioY = static_cast<DWORD>(from->bmiHeader.biHeight);
    // Only now is the old block freed, so every earlier failure leaves mt as it was.
    ReplaceFormatBlock(mt, FORMAT_VideoInfo2, block, newLength);
    return S_OK;
}

// The inverse conversion: the aspect ratio, interlace and control fields have no place in
// VIDEOINFOHEADER and are dropped, and the block shrinks by 24 bytes.
HRESULT ConvertVideoInfo2ToVideoInfo(AM_MEDIA_TYPE *mt)
{
    if (!mt)
        return E_FAIL;
    if (!IsEqualGUID(mt->formattype, FORMAT_VideoInfo2))
        return S_OK;
    if (!GetVideoBitmapHeader(mt))
        return E_FAIL;
    const ULONG oldLength = mt->cbFormat;
    const ULONG newLength = oldLength - kVideoInfo2Extra;
    BYTE *block = static_cast<BYTE *>(CoTaskMemAlloc(newLength));
    if (!block)
        return E_OUTOFMEMORY;
    const auto *from = reinterpret_cast<const VIDEOINFOHEADER2 *>(mt->pbFormat);
    auto *to = reinterpret_cast<VIDEOINFOHEADER *>(block);
    to->rcSource = from->rcSource;
    to->rcTarget = from->rcTarget;
    to->dwBitRate = from->dwBitRate;
    to->dwBitErrorRate = from->dwBitErrorRate;
    to->AvgTimePerFrame = from->AvgTimePerFrame;
    memcpy(&to->bmiHeader, &from->bmiHeader, oldLength - offsetof(VIDEOINFOHEADER2, bmiHeader));
    ReplaceFormatBlock(mt, FORMAT_VideoInfo, block, newLength);
    return S_OK;
}

// pattern is a list of groups of four comma-separated fields (offset, byte count, mask, value),
// with offset relative to baseOffset. Every complete group must match: one mismatch, out-of-range
// read or bad hex digit gives false. Parsing stops at a group with fewer than four fields or an
// empty value, and the result is then true only if an earlier group matched. For "0,2,,ABCD" the
// first two bytes must be 0xAB and 0xCD, the empty mask meaning all ones.
bool MatchCheckBytes(IStream *stream, const char *pattern, LONGLONG baseOffset)
{
    if (!stream || !pattern)
        return false;
    // Nothing is read past the stream's end, so no group may ask for more than
    // the stream holds: the size bounds the buffer before a registry value can.
    ULARGE_INTEGER streamSize = {};
    STATSTG stat = {};
    if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME))) {
        streamSize = stat.cbSize;
    } else {
        LARGE_INTEGER zero = {};
        // Without Stat, the size comes from seeking to the end; the position is set again before
        // each read anyway.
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
        // Splits off up to four fields from p; p becomes null once the last comma is consumed,
        // which makes this group the final one.
        while (got < 4 && p) {
            const char *comma = strchr(p, ',');
            field[got++].assign(p, comma ? size_t(comma - p) : strlen(p));
            p = comma ? comma + 1 : nullptr;
        }
        if (got < 4)
            return result;
        const char *maskText = field[2].c_str() + strspn(field[2].c_str(), " \t");
        const char *valueText = field[3].c_str() + strspn(field[3].c_str(), " \t");
        if (!*valueText)
            return result;
        const long offset = atol(field[0].c_str());
        const long cb = atol(field[1].c_str());
        // A group that asks for no bytes is skipped without affecting the result.
        if (cb < 1)
            continue;
        // A text replaces the default mask (all ones) or value (all zero) only
        // when it spells out every byte; longer texts are cut to cb bytes.
        const size_t count = static_cast<size_t>(cb);
        // With cb 2, a value of "AB" is too short, so the value stays all zero and both bytes must
        // then be 0.
        const bool hasMask = strlen(maskText) / 2 >= count;
        const bool hasValue = strlen(valueText) / 2 >= count;

        const LONGLONG position = baseOffset + offset;
        // With a 10-byte stream, offset 8 and cb 4, the 4 bytes exceed the 2 remaining and the
        // match fails; writing the test as a subtraction keeps position + count from overflowing.
        if (position < 0 || static_cast<ULONGLONG>(position) > streamSize.QuadPart ||
            count > streamSize.QuadPart - static_cast<ULONGLONG>(position))
            return false;
        LARGE_INTEGER move;
        move.QuadPart = position;
        if (FAILED(stream->Seek(move, STREAM_SEEK_SET, nullptr)))
            return false;
        // The buffer only grows and is reused across groups.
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
        result = true;
    }
}

// Sub keys are tried in enumeration order; the first whose patterns match and whose name parses as
// a GUID sets majorType to MEDIATYPE_Stream and subType to that GUID. Neither output is written
// when nothing matches.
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
            continue; // too long to be a GUID
        // ERROR_NO_MORE_ITEMS, or any other failure, ends the enumeration.
        if (rc != ERROR_SUCCESS)
            break;
        HKEY sub;
        if (RegOpenKeyExA(root, name, 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        const bool matches = SubtypeKeyMatches(sub, stream, baseOffset);
        RegCloseKey(sub);
        GUID g;
        // A matching key whose name is not a GUID is passed over and the search goes on.
        if (matches && ParseGuidText(name, &g)) {
            *majorType = MEDIATYPE_Stream;
            *subType = g;
            found = true;
        }
    }
    RegCloseKey(root);
    return found;
}

// Graph building

HRESULT FindUnconnectedPin(IBaseFilter *filter, PIN_DIRECTION direction, int *startIndex, IPin **pin)
{
    if (!filter || !startIndex || !pin)
        return E_FAIL;
    *pin = nullptr;
    // *startIndex is both input and output: pins of the given direction are counted from zero,
    // those below *startIndex are skipped, and the found pin's count is written back. With none
    // free, *pin stays null, *startIndex is unchanged and the result is S_OK.
    int index = 0;
    bool failed = false;
    HRESULT hr = ForEachPin(filter, [&](IPin *p, PIN_DIRECTION dir) {
        if (dir != direction)
            return true;
        const int current = index++;
        if (current < *startIndex)
            return true;
        HRESULT connected;
        if (HasPeer(p, &connected))
            return true;
        // A pin whose connection state cannot be read stops the search with E_FAIL instead of
        // being treated as free.
        if (connected != VFW_E_NOT_CONNECTED && FAILED(connected)) {
            failed = true;
            return false;
        }
        p->AddRef();
        *pin = p;
        *startIndex = current;
        return false;
    });
    return FAILED(hr) || failed ? E_FAIL : S_OK;
}

HRESULT ConnectFilters(IGraphBuilder *graph, IBaseFilter *upstream, IBaseFilter *downstream)
{
    if (!graph || !upstream || !downstream)
        return E_FAIL;
    // Pairs each free input of downstream, in order, with the first free output of upstream. After
    // a find, inputIndex holds that input's count and the loop's ++ moves past it, so an input
    // that Connect refuses is not tried again. The loop ends with S_OK once either side runs out
    // of free pins.
    for (int inputIndex = 0;; ++inputIndex) {
        ComRef<IPin> input;
        if (FAILED(FindUnconnectedPin(downstream, PINDIR_INPUT, &inputIndex, input.Out())))
            return E_FAIL;
        if (!input.Get())
            return S_OK;
        // Outputs are searched from zero every time; a successful Connect makes the used one drop
        // out through HasPeer.
        int outputIndex = 0;
        ComRef<IPin> output;
        if (FAILED(FindUnconnectedPin(upstream, PINDIR_OUTPUT, &outputIndex, output.Out())))
            return E_FAIL;
        if (!output.Get())
            return S_OK;
        // An input that refuses every free output is simply left unconnected.
        graph->Connect(output.Get(), input.Get());
    }
}

HRESULT DisconnectOutputPins(IFilterGraph *graph, IBaseFilter *filter)
{
    if (!graph || !filter)
        return E_FAIL;
    // Every output pin is visited even after a failure; any failed Disconnect turns the whole call
    // into E_FAIL.
    bool failed = false;
    HRESULT hr = ForEachPin(filter, [&](IPin *p, PIN_DIRECTION dir) {
        if (dir != PINDIR_OUTPUT)
            return true;
        // Both ends go through the graph: an input pin left holding its old
        // peer would refuse every later connection.
        ComRef<IPin> peer;
        if (SUCCEEDED(p->ConnectedTo(peer.Out())) && peer.Get() && FAILED(graph->Disconnect(peer.Get())))
            failed = true;
        if (FAILED(graph->Disconnect(p)))
            failed = true;
        return true;
    });
    return FAILED(hr) || failed ? E_FAIL : S_OK;
}

HRESULT RenderOutputPins(IGraphBuilder *graph, IBaseFilter *filter, bool strict)
{
    if (!graph || !filter)
        return E_FAIL;
    // Rendering adds filters to the graph; take the pins first so the walk does
    // not depend on the enumerator staying in step.
    std::vector<IPin *> outputs;
    HRESULT hr = ForEachPin(filter, [&](IPin *p, PIN_DIRECTION dir) {
        if (dir == PINDIR_OUTPUT) {
            p->AddRef();
            outputs.push_back(p);
        }
        return true;
    });
    if (FAILED(hr)) {
        for (IPin *p : outputs)
            p->Release();
        return E_FAIL;
    }
    // Without strict the call succeeds when at least one pin rendered. With strict, the first
    // failed Render stops further rendering, then all outputs of the filter are disconnected and
    // E_FAIL is returned.
    bool rendered = false;
    bool strictFailure = false;
    for (IPin *p : outputs) {
        // Pins already connected, including any joined by an earlier Render in this loop, are left
        // as they are.
        if (strictFailure || HasPeer(p, nullptr))
            continue;
        if (SUCCEEDED(graph->Render(p)))
            rendered = true;
        else if (strict)
            strictFailure = true;
    }
    // References taken while collecting are dropped on every path, including the failed
    // enumeration above.
    for (IPin *p : outputs)
        p->Release();
    if (strictFailure) {
        DisconnectOutputPins(graph, filter);
        return E_FAIL;
    }
    return rendered ? S_OK : E_FAIL;
}

HRESULT RemoveFilterFromGraph(IFilterGraph *graph, IBaseFilter *filter)
{
    if (!graph || !filter)
        return E_FAIL;
    HRESULT hr = DisconnectOutputPins(graph, filter);
    // Removal is attempted even when disconnecting failed; the disconnect error then takes
    // precedence over the result of RemoveFilter.
    HRESULT removed = graph->RemoveFilter(filter);
    return FAILED(hr) ? hr : removed;
}

HRESULT FindCaptureCrossbars(ICaptureGraphBuilder2 *builder, IBaseFilter *captureFilter)
{
    if (!builder || !captureFilter)
        return E_FAIL;
    ComRef<IAMCrossbar> crossbar;
    // The interleaved capture path is tried first, the video one only if that search fails.
    HRESULT hr = builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, captureFilter, IID_IAMCrossbar,
                                        crossbar.OutVoid());
    if (FAILED(hr))
        hr = builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, captureFilter, IID_IAMCrossbar,
                                    crossbar.OutVoid());
    if (FAILED(hr) || !crossbar.Get())
        return hr;
    // A second crossbar (usually the audio one) may sit further upstream; the
    // search itself brings it into the graph.
    ComRef<IBaseFilter> crossbarFilter;
    hr = crossbar->QueryInterface(IID_IBaseFilter, crossbarFilter.OutVoid());
    if (FAILED(hr))
        return hr;
    ComRef<IAMCrossbar> upstream;
    // The call's result is the upstream search's, not the first crossbar's; the interface found
    // upstream is released on return.
    return builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, crossbarFilter.Get(), IID_IAMCrossbar,
                                  upstream.OutVoid());
}

// Messages and heartbeat

ErrorMessageSink SetErrorMessageSink(ErrorMessageSink sink) { return g_errorSink.exchange(sink); }

void ShowErrorMessage(const char *format, ...)
{
    if (!format)
        return;
    // A buffer per call rather than one for the module: two threads warning at
    // once must not garble each other's text.
    char text[2048];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 2047 characters.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    text[sizeof text - 1] = '\0';
    const UINT style = MB_TASKMODAL | MB_ICONWARNING;
    // A registered sink gets the text and the style flags in place of the message box.
    if (ErrorMessageSink sink = g_errorSink.load()) {
        sink(text, style);
        return;
    }
    MessageBoxA(nullptr, text, nullptr, style);
}

HRESULT WriteTickHeartbeat(HANDLE *mappingSlot, void **viewSlot, const char *name)
{
    if (!mappingSlot || !viewSlot || !name)
        return E_FAIL;
    // The mapping and view are created on first use and kept in the caller's slots, so later calls
    // only write the tick; the caller owns both and must unmap and close them. Writers and
    // ReadTickHeartbeat meet through name, and the mapping holds one DWORD.
    if (!*mappingSlot) {
        *mappingSlot = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DWORD), name);
        if (!*mappingSlot)
            return E_FAIL;
    }
    if (!*viewSlot) {
        *viewSlot = MapViewOfFile(*mappingSlot, FILE_MAP_WRITE, 0, 0, sizeof(DWORD));
        if (!*viewSlot)
            return E_FAIL;
    }
    *static_cast<volatile DWORD *>(*viewSlot) = GetTickCount();
    return S_OK;
}

HRESULT ReadTickHeartbeat(const char *name, DWORD thresholdMs)
{
    if (!name)
        return E_FAIL;
    // E_FAIL when no writer has created the mapping; otherwise 1 (S_FALSE) when the stored tick is
    // more than thresholdMs away from now and 0 (S_OK) when it is within.
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    if (!mapping)
        return E_FAIL;
    void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(DWORD));
    if (!view) {
        CloseHandle(mapping);
        return E_FAIL;
    }
    const DWORD stored = *static_cast<volatile const DWORD *>(view);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    // The tick wraps every 49.7 days: take the shorter way round.
    DWORD diff = GetTickCount() - stored;
    // With stored 0xFFFFFF00 and now 0x100, the difference is 0x200, or 512 ms, across the wrap; a
    // stored tick 10 ms ahead of now gives 0xFFFFFFF6, which this turns back into 10.
    if (diff > 0x80000000u)
        diff = 0u - diff;
    return diff > thresholdMs ? 1 : 0;
}

bool CanPresentToWindow(HWND) { return true; }

bool ProbeStereoPixelFormat(HDC dc, bool enable, bool *stereoGranted, bool *doubleBufferGranted)
{
    // Both outputs are cleared first, so every false return leaves them false.
    if (stereoGranted)
        *stereoGranted = false;
    if (doubleBufferGranted)
        *doubleBufferGranted = false;
    if (!enable || !dc)
        return false;
    // Asks for a double-buffered stereo OpenGL RGBA format with 32 colour, 16 depth and 1 stencil
    // bit; ChoosePixelFormat may return the nearest format instead.
    PIXELFORMATDESCRIPTOR wanted = {};
    wanted.nSize = sizeof wanted;
    wanted.nVersion = 1;
    wanted.dwFlags = PFD_DOUBLEBUFFER | PFD_STEREO | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    wanted.iPixelType = PFD_TYPE_RGBA;
    wanted.cColorBits = 32;
    wanted.cDepthBits = 16;
    wanted.cStencilBits = 1;
    wanted.iLayerType = PFD_MAIN_PLANE;
    const int format = ChoosePixelFormat(dc, &wanted);
    // A window's pixel format can be set only once, so a DC whose window already has one makes
    // SetPixelFormat fail and the probe report false.
    if (!format || !SetPixelFormat(dc, format, &wanted))
        return false;
    PIXELFORMATDESCRIPTOR set = {};
    const int current = GetPixelFormat(dc);
    // The format actually in effect is described, so the outputs report what was granted rather
    // than what was asked for.
    if (!DescribePixelFormat(dc, current ? current : format, sizeof set, &set))
        return false;
    if (set.cStencilBits == 0)
        ShowErrorMessage("oh no");
    const bool stereo = (set.dwFlags & PFD_STEREO) != 0;
    const bool doubleBuffer = (set.dwFlags & PFD_DOUBLEBUFFER) != 0;
    if (stereoGranted)
        *stereoGranted = stereo;
    if (doubleBufferGranted)
        *doubleBufferGranted = doubleBuffer;
    // True when either flag was granted, so callers must check stereoGranted to know that stereo
    // itself is available.
    return stereo || doubleBuffer;
}

bool ProbeWindowStereoPixelFormat(HWND window, bool enable, bool *stereoGranted, bool *doubleBufferGranted)
{
    if (stereoGranted)
        *stereoGranted = false;
    if (doubleBufferGranted)
        *doubleBufferGranted = false;
    // GetDC(null) would hand back the whole screen's context.
    if (!window)
        return false;
    HDC dc = GetDC(window);
    if (!dc)
        return false;
    const bool granted = ProbeStereoPixelFormat(dc, enable, stereoGranted, doubleBufferGranted);
    ReleaseDC(window, dc);
    return granted;
}

// Waits up to ms for a message sent from another thread, then lets PeekMessage deliver any pending
// sent messages; PM_NOREMOVE leaves posted messages in the queue.
void AnswerSentMessages(DWORD ms)
{
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms, QS_SENDMESSAGE);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

// Retries the lock about every millisecond, answering sent messages between tries, so a lock
// holder blocked in SendMessage to this thread can finish and release it.
void LockAnsweringSentMessages(CCritSec *lock)
{
    while (!lock->TryLock())
        AnswerSentMessages(1);
}
