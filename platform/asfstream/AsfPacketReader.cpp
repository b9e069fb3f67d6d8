#include "platform/asfstream/AsfPacketReader.h"

#include "platform/asfstream/AsfObjects.h"

namespace {

const HRESULT kMalformed = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Bytes of a field whose length type is t (0 absent, 1 BYTE, 2 WORD, 3 DWORD).
constexpr DWORD kFieldSize[] = {0, 1, 2, 4};

// Reads a field of length type t at *at; false when it runs past end.
bool Field(const BYTE *p, DWORD end, DWORD *at, unsigned t, DWORD *value)
{
    const DWORD n = kFieldSize[t & 3];
    if (end - *at < n)
        return false;
    switch (n) {
    case 0:
        *value = 0;
        break;
    case 1:
        *value = p[*at];
        break;
    case 2:
        *value = asf::Read<WORD>(p + *at);
        break;
    default:
        *value = asf::Read<DWORD>(p + *at);
        break;
    }
    *at += n;
    return true;
}

struct PacketLayout {
    DWORD end = 0;  // where the payloads stop (the padding starts)
    DWORD at = 0;   // first payload
    BYTE propertyFlags = 0;
    bool multiple = false;
    unsigned payloadLengthType = 0;
    DWORD payloads = 1;
};

bool ParseHead(const BYTE *p, DWORD size, DWORD packetSize, PacketLayout *l)
{
    DWORD at = 0;
    if (size < 1)
        return false;
    if (p[0] & 0x80) {
        // Error correction data: its length in the low bits (length type 0 only).
        if (p[0] & 0x60)
            return false;
        at = 1 + (p[0] & 0x0f);
    }
    if (size < at + 2)
        return false;
    const BYTE lengthFlags = p[at];
    l->propertyFlags = p[at + 1];
    at += 2;
    DWORD packetLength = 0, sequence = 0, padding = 0, skip = 0;
    if (!Field(p, size, &at, lengthFlags >> 5, &packetLength) ||
        !Field(p, size, &at, lengthFlags >> 1, &sequence) || !Field(p, size, &at, lengthFlags >> 3, &padding))
        return false;
    if (size - at < 6)
        return false;
    at += 6;  // send time, duration
    if (!packetLength)
        packetLength = packetSize;
    // A packet shorter than the file's size counts as padded to it.
    if (packetLength > packetSize || padding > packetLength)
        return false;
    DWORD end = packetLength - padding;
    if (end > size)
        end = size;
    if (at > end)
        return false;
    l->multiple = (lengthFlags & 1) != 0;
    if (l->multiple) {
        if (end - at < 1)
            return false;
        l->payloads = p[at] & 0x3f;
        l->payloadLengthType = p[at] >> 6;
        at += 1;
    }
    (void)skip;
    (void)sequence;
    l->at = at;
    l->end = end;
    return true;
}

}  // namespace

CAsfPacketReader::CAsfPacketReader(const CAsfHeader &header, IAsfObjectTarget *target)
    : m_packetSize(header.packetSize), m_target(target)
{
    for (const AsfStreamInfo &s : header.streams)
        if (s.number > 0 && s.number < 128)
            m_streams[s.number].limit = AsfLargestObject(s);
}

size_t CAsfPacketReader::HeldBytes() const
{
    size_t n = 0;
    for (const Assembly &a : m_streams)
        n += a.data.capacity();
    return n;
}

bool CAsfPacketReader::HoldsKeyObjectStart(const BYTE *p, DWORD size)
{
    PacketLayout l;
    if (!ParseHead(p, size, size, &l))
        return false;
    // A frame larger than a packet goes on into the next one, so the start of
    // a key frame is rarely the packet's first payload: every payload counts.
    const BYTE pf = l.propertyFlags;
    DWORD at = l.at;
    for (DWORD i = 0; i < l.payloads; ++i) {
        if (l.end - at < 1)
            return false;
        const bool key = (p[at] & asf::kKeyFrameFlag) != 0;
        at += 1;
        DWORD number = 0, offset = 0, replicated = 0;
        if (!Field(p, l.end, &at, pf >> 4, &number) || !Field(p, l.end, &at, pf >> 2, &offset) ||
            !Field(p, l.end, &at, pf, &replicated) || l.end - at < replicated)
            return false;
        at += replicated;
        // A compressed payload holds whole objects (its offset field is a time).
        if (key && (offset == 0 || replicated == 1))
            return true;
        DWORD length = 0;
        if (!l.multiple)
            return false;
        if (!Field(p, l.end, &at, l.payloadLengthType, &length) || l.end - at < length)
            return false;
        at += length;
    }
    return false;
}

HRESULT CAsfPacketReader::ReadPacket(const BYTE *p, DWORD size)
{
    if (!p)
        return E_POINTER;
    PacketLayout l;
    if (!ParseHead(p, size, m_packetSize, &l))
        return kMalformed;
    const BYTE pf = l.propertyFlags;
    DWORD at = l.at;
    for (DWORD i = 0; i < l.payloads; ++i) {
        if (l.end - at < 1)
            return kMalformed;
        const WORD stream = p[at] & asf::kStreamNumberMask;
        const bool key = (p[at] & asf::kKeyFrameFlag) != 0;
        at += 1;
        DWORD number = 0, offset = 0, replicated = 0;
        if (!Field(p, l.end, &at, pf >> 4, &number) || !Field(p, l.end, &at, pf >> 2, &offset) ||
            !Field(p, l.end, &at, pf, &replicated) || l.end - at < replicated)
            return kMalformed;
        const BYTE *rep = p + at;
        at += replicated;
        DWORD length = 0;
        if (l.multiple) {
            if (!Field(p, l.end, &at, l.payloadLengthType, &length) || l.end - at < length)
                return kMalformed;
        } else {
            length = l.end - at;
        }
        const BYTE *data = p + at;
        at += length;
        HRESULT hr = S_OK;
        if (replicated == 1) {
            // Compressed payload: the offset field is the presentation time,
            // then a time delta and whole objects each with a BYTE length.
            DWORD time = offset;
            const BYTE delta = rep[0];
            DWORD sub = 0;
            while (sub < length && SUCCEEDED(hr)) {
                const DWORD n = data[sub++];
                if (length - sub < n)
                    return kMalformed;
                hr = Fragment(stream, static_cast<BYTE>(number), 0, n, time, key, data + sub, n);
                sub += n;
                ++number;
                time += delta;
            }
        } else if (replicated >= 8) {
            hr = Fragment(stream, static_cast<BYTE>(number), offset, asf::Read<DWORD>(rep),
                          asf::Read<DWORD>(rep + 4), key, data, length);
        } else {
            return kMalformed;
        }
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CAsfPacketReader::Fragment(WORD stream, BYTE number, DWORD offset, DWORD objectSize,
                                   DWORD presentationMs, bool key, const BYTE *data, DWORD size)
{
    if (stream == 0)
        return kMalformed;
    Assembly &a = m_streams[stream];
    if (offset == 0) {
        if (objectSize > a.limit) {
            a.active = false;
            return S_OK;  // an undeclared stream, or more than its format holds: skipped
        }
        a.active = true;
        a.number = number;
        a.size = objectSize;
        a.filled = 0;
        a.presentationMs = presentationMs;
        a.key = key;
    } else if (!a.active || a.number != number || a.filled != offset || a.size != objectSize) {
        a.active = false;
        return S_OK;
    }
    if (size > a.size - a.filled) {
        a.active = false;
        return kMalformed;
    }
    if (a.data.size() < a.filled + size) {
        try {
            a.data.resize(a.filled + size);
        } catch (...) {
            a.active = false;
            return E_OUTOFMEMORY;
        }
    }
    if (size)
        memcpy(a.data.data() + a.filled, data, size);
    a.filled += size;
    if (a.filled < a.size)
        return S_OK;
    a.active = false;
    return m_target->OnObject(stream, a.presentationMs, a.key, a.data.data(), a.size);
}
