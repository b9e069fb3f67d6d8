// Reads an ASF file's data packets back into whole media objects: every packet
// form of the container (single or several payloads, each length type,
// compressed payloads) is parsed with its lengths checked; fragments are joined
// per stream and a complete object is handed to the target. An object whose
// fragments do not follow each other (a packet lost or joined mid-stream) is
// dropped until the stream's next object starts. Only the streams the header
// declares are assembled, each object only up to the largest its declared
// format can hold, and its buffer grows with the fragments that really came.
#pragma once
#include <windows.h>
#include <vector>
#include "platform/asfstream/AsfHeader.h"

class IAsfObjectTarget {
public:
    virtual HRESULT OnObject(WORD stream, DWORD presentationMs, bool key, const BYTE *data, DWORD size) = 0;

protected:
    ~IAsfObjectTarget() = default;
};

class CAsfPacketReader {
public:
    // The packet size and the streams are the header's.
    CAsfPacketReader(const CAsfHeader &header, IAsfObjectTarget *target);

    // One packet of up to the packet size (a shorter one counts as padded).
    // Malformed packets answer an error and change nothing already assembled.
    HRESULT ReadPacket(const BYTE *packet, DWORD size);

    // True when a payload of the packet starts a key-frame object (a place
    // where a client joining a live stream can start; the reader skips the
    // pieces of objects whose start it never saw).
    static bool HoldsKeyObjectStart(const BYTE *packet, DWORD size);

    // Bytes held for objects being assembled.
    size_t HeldBytes() const;

private:
    struct Assembly {
        DWORD limit = 0;  // 0: a stream the header does not declare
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
    IAsfObjectTarget *m_target;
    Assembly m_streams[128];
};
