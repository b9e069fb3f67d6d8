// Cuts media objects into an ASF file's fixed-size data packets: each packet
// carries as many payloads (whole objects or fragments of larger ones) as fit,
// in the order the objects arrive, and is padded to the packet size. The packet
// buffer is reused; a finished packet is handed to the target at once.
#pragma once
#include <windows.h>
#include <vector>

class IAsfPacketTarget {
public:
    virtual HRESULT OnPacket(const BYTE *packet, DWORD size) = 0;

protected:
    ~IAsfPacketTarget() = default;
};

class CAsfPacketWriter {
public:
    CAsfPacketWriter(DWORD packetSize, IAsfPacketTarget *target);

    // One media object of a stream; presentation time in milliseconds (the
    // preroll included). Fails with the target's error.
    HRESULT WriteObject(WORD stream, DWORD presentationMs, bool key, const BYTE *data, DWORD size);
    // Pads and hands over a packet that holds payloads.
    HRESULT Flush();
    ULONGLONG PacketCount() const { return m_packets; }

    // Bytes a packet spends before its first payload, and on each payload.
    static constexpr DWORD kPacketOverhead = 14;
    static constexpr DWORD kPayloadOverhead = 17;

private:
    HRESULT StartPacket(DWORD sendMs);

    DWORD m_packetSize;
    IAsfPacketTarget *m_target;
    std::vector<BYTE> m_packet;
    DWORD m_used = 0;  // 0: no packet open
    BYTE m_payloads = 0;
    BYTE m_objectNumber[128] = {};
    ULONGLONG m_packets = 0;
};
