/*
 * Packs media objects into one reused buffer the size of a packet and hands each finished packet
 * to the target. StartPacket writes the fixed 14-byte head, leaving the padding length and payload
 * count to be filled in later. WriteObject adds payloads, each 17 bytes of overhead plus data.
 * Flush fills in the padding and the count, zeroes the tail and sends the packet. A packet stays
 * open across WriteObject calls, so Flush must follow the last object.
 */
#include "platform/asfstream/AsfPacketWriter.h"

#include "platform/asfstream/AsfObjects.h"

namespace {

// Error correction present, two bytes of it; then the length types: several
// payloads, a WORD padding length; the property flags: BYTE replicated data
// length, DWORD offset, BYTE object number, BYTE stream number.
constexpr BYTE kErrorCorrection[] = {0x82, 0x00, 0x00};
// Read as the reader's ParseHead does: bit 0 means several payloads, bits 3-4 set to 2 give a WORD
// padding length, and a zero packet length type makes the reader take the file's packet size.
constexpr BYTE kLengthTypeFlags = 0x11;
constexpr BYTE kPropertyFlags = 0x5d;
// Several payloads, each with a WORD length.
constexpr BYTE kPayloadLengthWord = 0x80;
constexpr BYTE kMaxPayloads = 63;
constexpr size_t kPaddingAt = 5;
constexpr size_t kPayloadFlagsAt = 13;

}  // namespace

CAsfPacketWriter::CAsfPacketWriter(DWORD packetSize, IAsfPacketTarget *target)
    : m_packetSize(packetSize), m_target(target), m_packet(packetSize, 0)
{
}

HRESULT CAsfPacketWriter::StartPacket(DWORD sendMs)
{
    BYTE *p = m_packet.data();
    memcpy(p, kErrorCorrection, sizeof kErrorCorrection);
    p[3] = kLengthTypeFlags;
    p[4] = kPropertyFlags;
    asf::Put<WORD>(p + kPaddingAt, 0);
    asf::Put<DWORD>(p + 7, sendMs);
    asf::Put<WORD>(p + 11, 0);
    p[kPayloadFlagsAt] = kPayloadLengthWord;
    m_used = kPacketOverhead;
    m_payloads = 0;
    return S_OK;
}

HRESULT CAsfPacketWriter::Flush()
{
    if (!m_used)
        return S_OK;
    BYTE *p = m_packet.data();
    // m_packets counts the packet even when the target then fails.
    const DWORD padding = m_packetSize - m_used;
    asf::Put<WORD>(p + kPaddingAt, static_cast<WORD>(padding));
    p[kPayloadFlagsAt] = static_cast<BYTE>(kPayloadLengthWord | m_payloads);
    memset(p + m_used, 0, padding);
    m_used = 0;
    m_payloads = 0;
    ++m_packets;
    return m_target->OnPacket(p, m_packetSize);
}

HRESULT CAsfPacketWriter::WriteObject(WORD stream, DWORD presentationMs, bool key, const BYTE *data,
                                      DWORD size)
{
    if (stream == 0 || stream > asf::kStreamNumberMask || (size && !data))
        return E_INVALIDARG;
    // Object numbers count per stream and wrap after 255, as the BYTE field does; every fragment
    // of one object carries the same number, which the reader checks.
    const BYTE number = m_objectNumber[stream]++;
    DWORD offset = 0;
    do {
        // At most 17 bytes left means not even one data byte fits; 63 is the most that the six
        // count bits of the payload flags hold.
        if (m_used && (m_payloads == kMaxPayloads || m_packetSize - m_used <= kPayloadOverhead)) {
            HRESULT hr = Flush();
            if (FAILED(hr))
                return hr;
        }
        if (!m_used)
            StartPacket(presentationMs);
        // With 8192-byte packets a fresh packet gives 8192 - 14 - 17 = 8161 bytes, so a 20000-byte
        // object fills two packets and leaves a 3678-byte payload in a third, still open.
        DWORD room = m_packetSize - m_used - kPayloadOverhead;
        if (room > 0xffff)
            room = 0xffff;
        const DWORD n = size - offset < room ? size - offset : room;
        BYTE *p = m_packet.data() + m_used;
        p[0] = static_cast<BYTE>(stream | (key ? asf::kKeyFrameFlag : 0));
        p[1] = number;
        asf::Put<DWORD>(p + 2, offset);
        // Eight bytes of replicated data, the whole object's size and its presentation time, which
        // CAsfPacketReader reads to join the fragments.
        p[6] = 8;
        asf::Put<DWORD>(p + 7, size);
        asf::Put<DWORD>(p + 11, presentationMs);
        asf::Put<WORD>(p + 15, static_cast<WORD>(n));
        if (n)
            memcpy(p + kPayloadOverhead, data + offset, n);
        m_used += kPayloadOverhead + n;
        ++m_payloads;
        offset += n;
    } while (offset < size);
    return S_OK;
}
