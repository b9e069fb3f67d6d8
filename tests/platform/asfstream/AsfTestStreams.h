// Streams and packets as a server or a file declares and carries them, for the
// tests of the ASF pieces and of the reader and the sink that use them.
#pragma once
#include <windows.h>
#include <vector>
#include "platform/asfstream/AsfHeader.h"
#include "platform/asfstream/AsfPacketWriter.h"

#include <uuids.h>
#include <amvideo.h>
#include <mmreg.h>

namespace asftest {

constexpr DWORD kMjpg = MAKEFOURCC('M', 'J', 'P', 'G');

inline AsfStreamInfo VideoStream(WORD number, LONG width, LONG height, DWORD compression)
{
    AsfStreamInfo s;
    s.number = number;
    s.majortype = MEDIATYPE_Video;
    s.formattype = FORMAT_VideoInfo;
    s.subtype = compression == kMjpg ? MEDIASUBTYPE_MJPG : MEDIASUBTYPE_RGB24;
    s.format.assign(sizeof(VIDEOINFOHEADER), 0);
    auto *vih = reinterpret_cast<VIDEOINFOHEADER *>(s.format.data());
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biCompression = compression;
    return s;
}

// Two channels of 16-bit PCM at the given rates.
inline AsfStreamInfo AudioStream(WORD number, DWORD samplesPerSec, WORD blockAlign, DWORD avgBytesPerSec)
{
    AsfStreamInfo s;
    s.number = number;
    s.majortype = MEDIATYPE_Audio;
    s.formattype = FORMAT_WaveFormatEx;
    s.subtype = MEDIASUBTYPE_PCM;
    const WAVEFORMATEX w = {WAVE_FORMAT_PCM, 2, samplesPerSec, avgBytesPerSec, blockAlign, 16, 0};
    s.format.assign(reinterpret_cast<const BYTE *>(&w), reinterpret_cast<const BYTE *>(&w) + sizeof w);
    return s;
}

// A live stream's header of 8 KB packets with these streams, as a server sends it.
inline std::vector<BYTE> StreamHeader(const std::vector<AsfStreamInfo> &streams)
{
    CAsfHeader h;
    h.packetSize = 8192;
    h.broadcast = true;
    h.streams = streams;
    return h.Build();
}

// Keeps every packet the writer makes.
struct PacketCollector : IAsfPacketTarget {
    HRESULT OnPacket(const BYTE *p, DWORD size) override
    {
        packets.emplace_back(p, p + size);
        return S_OK;
    }
    std::vector<std::vector<BYTE>> packets;
};

}  // namespace asftest
