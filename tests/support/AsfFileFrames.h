// What the project's own Windows Media writer put in an ASF file, read with the
// project's own header and packet readers and JPEG decoder, not with Wine's
// reader (which drops frames when the machine is loaded). Works on a file that
// is still being written too: the packets written so far are read, a packet
// cut short at the end is left for later.
#pragma once
#include <windows.h>
#include <dshow.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/asfstream/AsfHeader.h"
#include "platform/asfstream/AsfPacketReader.h"
#include "platform/asfstream/JpegDecoder.h"

struct AsfFileFrames {
    HRESULT hr = E_FAIL;  // S_OK when the header and every whole packet read
    size_t videoFrames = 0;
    size_t soundObjects = 0;
    // Of those, the ones whole within the packets the header counts: what a
    // reader that trusts the header (the platform's) can play.
    size_t countedVideoFrames = 0;
    size_t countedSoundObjects = 0;
    int width = 0;
    int height = 0;
    std::vector<BYTE> lastFrame;  // the last video frame decoded, BGR top-down rows of width * 3
};

namespace asffileframes {

class Collector : public IAsfObjectTarget {
public:
    Collector(const CAsfHeader &header, AsfFileFrames &out, bool decodeLast)
        : m_header(header), m_out(out), m_decodeLast(decodeLast)
    {
    }
    HRESULT OnObject(WORD stream, DWORD, bool, const BYTE *data, DWORD size) override
    {
        const AsfStreamInfo *info = m_header.FindStream(stream);
        if (!info)
            return S_OK;
        if (info->majortype == MEDIATYPE_Audio) {
            ++m_out.soundObjects;
            return S_OK;
        }
        ++m_out.videoFrames;
        if (m_decodeLast)
            m_last.assign(data, data + size);
        return S_OK;
    }
    const std::vector<BYTE> &Last() const { return m_last; }

private:
    const CAsfHeader &m_header;
    AsfFileFrames &m_out;
    bool m_decodeLast;
    std::vector<BYTE> m_last;
};

}  // namespace asffileframes

inline AsfFileFrames ReadAsfFileFrames(const std::string &path, bool decodeLast)
{
    AsfFileFrames out;
    std::ifstream in(path, std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CAsfHeader header;
    size_t used = 0;
    out.hr = bytes.empty() ? E_FAIL : header.Parse(bytes.data(), bytes.size(), &used);
    if (out.hr != S_OK || header.packetSize == 0)
        return out;
    for (const AsfStreamInfo &s : header.streams)
        if (s.majortype == MEDIATYPE_Video && s.format.size() >= sizeof(VIDEOINFOHEADER)) {
            const auto *vih = reinterpret_cast<const VIDEOINFOHEADER *>(s.format.data());
            out.width = vih->bmiHeader.biWidth;
            out.height = std::abs(vih->bmiHeader.biHeight);
        }
    asffileframes::Collector collector(header, out, decodeLast);
    CAsfPacketReader reader(header, &collector);
    ULONGLONG packet = 0;
    for (size_t at = used; bytes.size() - at >= header.packetSize; at += header.packetSize, ++packet) {
        if (packet == header.packetCount) {
            out.countedVideoFrames = out.videoFrames;
            out.countedSoundObjects = out.soundObjects;
        }
        const HRESULT hr = reader.ReadPacket(bytes.data() + at, header.packetSize);
        if (FAILED(hr)) {
            out.hr = hr;
            return out;
        }
    }
    if (packet <= header.packetCount) {  // every packet written is counted
        out.countedVideoFrames = out.videoFrames;
        out.countedSoundObjects = out.soundObjects;
    }
    if (decodeLast && !collector.Last().empty() && out.width > 0 && out.height > 0) {
        out.lastFrame.resize(static_cast<size_t>(out.width) * out.height * 3);
        CJpegDecoder decoder;
        if (FAILED(decoder.Decode(collector.Last().data(), collector.Last().size(), out.lastFrame.data(),
                                  out.width * 3, out.width, out.height)))
            out.lastFrame.clear();
    }
    return out;
}
