// Reads an ASF file's data packets back into whole media objects: every packet
// form of the container (single or several payloads, each length type,
// compressed payloads) is parsed with its lengths checked; fragments are joined
// per stream and a complete object is handed to the target. An object whose
// fragments do not follow each other (a packet lost or joined mid-stream) is
// dropped until the stream's next object starts.
#pragma once
#include <windows.h>
#include <vector>

class IAsfObjectTarget {
public:
    virtual HRESULT OnObject(WORD stream, DWORD presentationMs, bool key, const BYTE *data, DWORD size) = 0;

protected:
    ~IAsfObjectTarget() = default;
};

class CAsfPacketReader {
public:
    // maxObjectSize bounds the memory one stream's object may take.
    CAsfPacketReader(DWORD packetSize, DWORD maxObjectSize, IAsfObjectTarget *target);

    // One packet of up to the packet size (a shorter one counts as padded).
    // Malformed packets answer an error and change nothing already assembled.
    HRESULT ReadPacket(const BYTE *packet, DWORD size);

    // True when a payload of the packet starts a key-frame object (a place
    // where a client joining a live stream can start; the reader skips the
    // pieces of objects whose start it never saw).
    static bool HoldsKeyObjectStart(const BYTE *packet, DWORD size);

private:
    struct Assembly {
        bool active = false;
        BYTE number = 0;
        DWORD size = 0;
        DWORD filled = 0;
        DWORD presentationMs = 0;
        bool key = false;
        std::vector<BYTE> data;
    };
    HRESULT Fragment(WORD stream, BYTE number, DWORD offset, DWORD objectSize, DWORD presentationMs, bool key,
                     const BYTE *data, DWORD size);

    DWORD m_packetSize;
    DWORD m_maxObjectSize;
    IAsfObjectTarget *m_target;
    Assembly m_streams[128];
};
