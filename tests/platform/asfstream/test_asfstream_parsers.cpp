// The parsers of bytes that come from a server, a client or a file: the MJPEG
// frame decoder, the ASF header and packet readers and PRX profile text. Each
// has a table of hostile inputs, the smallest that shows each fault, and a
// short fixed-seed mutation run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>
#include "AsfTestStreams.h"
#include "FuzzLoop.h"
#include "platform/asfstream/AsfHeader.h"
#include "platform/asfstream/AsfObjects.h"
#include "platform/asfstream/AsfPacketReader.h"
#include "platform/asfstream/AsfPacketWriter.h"
#include "platform/asfstream/JpegDecoder.h"
#include "platform/com/ComPtr.h"
#include "platform/wmwriter/JpegEncoder.h"
#include "platform/wmwriter/PrxDocument.h"
#include "platform/wmwriter/WMWriterStandIn.h"

using namespace asftest;

namespace {

const HRESULT kMalformed = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
using Bytes = std::vector<BYTE>;

// A 64x48 frame, upper half red, lower half blue, as the writer encodes it.
Bytes EncodedFrame()
{
    std::vector<BYTE> rgb(64 * 48 * 3);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            BYTE *p = &rgb[(y * 64 + x) * 3];
            p[0] = y < 24 ? 0 : 255;
            p[2] = y < 24 ? 255 : 0;
        }
    CJpegEncoder encoder;
    Bytes out;
    EXPECT_EQ(S_OK, encoder.Encode(rgb.data(), 64 * 3, 64, 48, 3, &out));
    return out;
}

// Where the segment with this marker starts (its 0xff), or 0.
size_t Segment(const Bytes &jpeg, BYTE marker)
{
    for (size_t at = 2; at + 4 <= jpeg.size();) {
        if (jpeg[at + 1] == marker)
            return at;
        if (jpeg[at + 1] == 0xda)
            break;
        at += 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
    }
    return 0;
}

// An 8x8 frame with the encoder's tables, `frameHeaders` frame headers of
// `components` components each (sampled 1x1, quantised by table 0), and a
// scan of all those components over zero bytes: with the chrominance tables
// both the DC difference 0 and the end of block are coded "00", so every
// block decodes, all zero.
Bytes ZeroFrame(const Bytes &good, int frameHeaders, int components)
{
    Bytes out = {0xff, 0xd8};
    for (size_t at = 2; at + 4 <= good.size() && good[at + 1] != 0xda;) {
        const size_t length = 2 + ((good[at + 2] << 8) | good[at + 3]);
        if (good[at + 1] == 0xdb || good[at + 1] == 0xc4)
            out.insert(out.end(), good.begin() + at, good.begin() + at + length);
        at += length;
    }
    for (int f = 0; f < frameHeaders; ++f) {
        const int length = 8 + 3 * components;
        out.insert(out.end(), {0xff, 0xc0, static_cast<BYTE>(length >> 8), static_cast<BYTE>(length), 8, 0, 8,
                               0, 8, static_cast<BYTE>(components)});
        for (int c = 0; c < components; ++c)
            out.insert(out.end(), {static_cast<BYTE>(c + 1), 0x11, 0});
    }
    const int scanned = frameHeaders * components;
    const int length = 6 + 2 * scanned;
    out.insert(out.end(), {0xff, 0xda, static_cast<BYTE>(length >> 8), static_cast<BYTE>(length),
                           static_cast<BYTE>(scanned)});
    for (int c = 0; c < scanned; ++c)
        out.insert(out.end(), {static_cast<BYTE>(c % components + 1), 0x11});
    out.insert(out.end(), {0, 63, 0});
    out.insert(out.end(), static_cast<size_t>(scanned) + 64, 0);
    out.insert(out.end(), {0xff, 0xd9});
    return out;
}

// A frame that declares a large picture must be refused before a row is
// written: its output is given room for a small one only.
HRESULT Decode(const Bytes &jpeg, int width, int height, std::vector<BYTE> *rgb = nullptr)
{
    std::vector<BYTE> local;
    std::vector<BYTE> &out = rgb ? *rgb : local;
    out.assign(64 * 48 * 3, 0);
    CJpegDecoder decoder;
    return decoder.Decode(jpeg.data(), jpeg.size(), out.data(), width * 3, width, height);
}

// The frame with its frame header's size replaced.
Bytes Resized(Bytes jpeg, int width, int height)
{
    const size_t sof = Segment(jpeg, 0xc0);
    jpeg[sof + 5] = static_cast<BYTE>(height >> 8);
    jpeg[sof + 6] = static_cast<BYTE>(height);
    jpeg[sof + 7] = static_cast<BYTE>(width >> 8);
    jpeg[sof + 8] = static_cast<BYTE>(width);
    return jpeg;
}

// A header as a server sends it, read back as the reader reads it.
CAsfHeader ReadBack(const std::vector<AsfStreamInfo> &streams)
{
    const Bytes bytes = StreamHeader(streams);
    CAsfHeader in;
    size_t used = 0;
    EXPECT_EQ(S_OK, in.Parse(bytes.data(), bytes.size(), &used));
    return in;
}

struct Payload {
    BYTE stream;
    DWORD objectSize;
    DWORD offset;
    DWORD length;
};

// One packet of several payloads (WORD lengths, DWORD offsets, object number
// and replicated length as BYTEs), each payload's data a run of its stream
// number; padded to the packet size.
Bytes Packet(const std::vector<Payload> &payloads, DWORD packetSize = 8192)
{
    Bytes p;
    auto add = [&p](const void *v, size_t n) {
        p.insert(p.end(), static_cast<const BYTE *>(v), static_cast<const BYTE *>(v) + n);
    };
    p.push_back(0x01);  // several payloads, no other length fields
    p.push_back(0x1d);  // replicated length BYTE, offset DWORD, object number BYTE
    const DWORD sendTime = 0;
    const WORD duration = 0;
    add(&sendTime, 4);
    add(&duration, 2);
    p.push_back(static_cast<BYTE>(0x80 | payloads.size()));  // WORD payload lengths
    for (const Payload &x : payloads) {
        p.push_back(static_cast<BYTE>(0x80 | x.stream));
        p.push_back(0);  // object number
        add(&x.offset, 4);
        p.push_back(8);
        add(&x.objectSize, 4);
        const DWORD time = 0;
        add(&time, 4);
        const WORD length = static_cast<WORD>(x.length);
        add(&length, 2);
        p.insert(p.end(), x.length, x.stream);
    }
    p.resize(packetSize, 0);
    return p;
}

class Objects : public IAsfObjectTarget {
public:
    HRESULT OnObject(WORD stream, DWORD, bool, const BYTE *data, DWORD size) override
    {
        got.push_back({stream, Bytes(data, data + size)});
        return S_OK;
    }
    std::vector<std::pair<WORD, Bytes>> got;
};

}  // namespace

TEST(JpegDecoder, RefusesFramesTheConversionCannotTake)
{
    const Bytes good = EncodedFrame();
    std::vector<BYTE> rgb;
    ASSERT_EQ(S_OK, Decode(good, 64, 48, &rgb));
    EXPECT_GT(rgb[(10 * 64 + 32) * 3 + 2], 200) << "the upper half is red";
    EXPECT_GT(rgb[(40 * 64 + 32) * 3 + 0], 200) << "the lower half is blue";

    const size_t sof = Segment(good, 0xc0);
    ASSERT_NE(0u, sof);
    ASSERT_EQ(S_OK, Decode(ZeroFrame(good, 1, 3), 8, 8)) << "the smallest frame of all-zero blocks decodes";
    ASSERT_EQ(S_OK, Decode(ZeroFrame(good, 1, 1), 8, 8)) << "so does a grey one";

    struct Case {
        const char *what;
        Bytes frame;
        int width, height;
    };
    const Case cases[] = {
        {"two frame headers", ZeroFrame(good, 2, 3), 8, 8},
        {"85 frame headers: 255 components", ZeroFrame(good, 85, 3), 8, 8},
        {"two components", ZeroFrame(good, 1, 2), 8, 8},
        {"four components", ZeroFrame(good, 1, 4), 8, 8},
        {"beyond the side limit", Resized(good, 16384, 16384), 16384, 16384},
        {"beyond the pixel limit", Resized(good, 3840, 2161), 3840, 2161},
        {"a large frame from a few bytes", Resized(good, 3840, 2160), 3840, 2160},
        {"no frame header", Bytes(good.begin(), good.begin() + sof), 64, 48},
    };
    for (const Case &c : cases) {
        CJpegDecoder decoder;
        std::vector<BYTE> out(64 * 48 * 3);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(kMalformed,
                  decoder.Decode(c.frame.data(), c.frame.size(), out.data(), c.width * 3, c.width, c.height))
            << c.what;
        // Refused before any memory or work is spent on the picture it
        // declares (a picture that large took seconds and gigabytes).
        EXPECT_EQ(0u, decoder.HeldBytes()) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
    }
}

TEST(AsfHeader, LargestObjectIsWhatTheDeclaredFormatHolds)
{
    struct Case {
        const char *what;
        AsfStreamInfo stream;
        DWORD largest;
    };
    const Case cases[] = {
        {"MJPEG 64x48", VideoStream(1, 64, 48, kMjpg), 64 * 48 * 3 + 65536},
        {"RGB24 64x48 top-down", VideoStream(1, 64, -48, BI_RGB), 64 * 48 * 3},
        {"MJPEG 16384x16384", VideoStream(1, 16384, 16384, kMjpg), 0},
        {"MJPEG 7680x1080", VideoStream(1, 7680, 1080, kMjpg), 7680 * 1080 * 3 + 65536},
        {"MJPEG 8192x4096", VideoStream(1, 8192, 4096, kMjpg), 0},
        {"MJPEG of no width", VideoStream(1, 0, 48, kMjpg), 0},
        {"audio of 0xFFFFFFFF bytes a second", AudioStream(2, 44100, 4, 0xFFFFFFFF), 44100 * 4},
        {"audio whose every rate is 0xFFFFFFFF", AudioStream(2, 0xFFFFFFFF, 0xFFFF, 0xFFFFFFFF),
         asf::kMaxAudioSecond},
        {"audio of no rate", AudioStream(2, 0, 0, 0), 65536},
    };
    for (const Case &c : cases) {
        // As the reader gets it: written into a header and read back.
        const CAsfHeader header = ReadBack({c.stream});
        ASSERT_EQ(1u, header.streams.size()) << c.what;
        EXPECT_EQ(c.largest, AsfLargestObject(header.streams[0])) << c.what;
    }
}

TEST(AsfPacketReader, HoldsMemoryOnlyForDeclaredStreamsAndTheDataThatCame)
{
    const CAsfHeader header = ReadBack({VideoStream(1, 64, 48, kMjpg)});
    const DWORD largest = 64 * 48 * 3 + 65536;
    std::vector<Payload> eightStreams;
    for (BYTE n = 1; n <= 8; ++n)
        eightStreams.push_back({n, 64u << 20, 0, 900});
    struct Case {
        const char *what;
        Bytes packet;
        size_t heldAtMost;
    };
    const Case cases[] = {
        {"eight streams of 64 MB objects", Packet(eightStreams), 0},
        {"an undeclared stream", Packet({{9, 1000, 0, 500}}), 0},
        {"an object larger than the stream's frames", Packet({{1, largest + 1, 0, 500}}), 0},
        {"the first fragment of a large frame", Packet({{1, largest, 0, 1000}}), 4096},
    };
    for (const Case &c : cases) {
        Objects objects;
        CAsfPacketReader reader(header, &objects);
        EXPECT_EQ(S_OK, reader.ReadPacket(c.packet.data(), static_cast<DWORD>(c.packet.size()))) << c.what;
        EXPECT_LE(reader.HeldBytes(), c.heldAtMost) << c.what;
        EXPECT_TRUE(objects.got.empty()) << c.what;
    }

    // Objects of the declared stream are still put together whole.
    Objects objects;
    CAsfPacketReader reader(header, &objects);
    const Bytes first = Packet({{1, 3000, 0, 1000}, {9, 10, 0, 10}});
    const Bytes second = Packet({{1, 3000, 1000, 2000}});
    ASSERT_EQ(S_OK, reader.ReadPacket(first.data(), 8192));
    ASSERT_EQ(S_OK, reader.ReadPacket(second.data(), 8192));
    ASSERT_EQ(1u, objects.got.size());
    EXPECT_EQ(1, objects.got[0].first);
    EXPECT_EQ(Bytes(3000, 1), objects.got[0].second);
}

TEST(PrxNumber, TakesAsciiDigitsOnly)
{
    struct Case {
        const wchar_t *text;
        bool ok;
        ULONGLONG value;
    };
    const Case cases[] = {
        {L"300000", true, 300000},
        {L"0x1F", true, 31},
        {L"0xff", true, 255},
        {L"0x\xFF11", false, 0},  // full-width one
        {L"\xFF11\xFF12", false, 0},
        {L"0x\xFF41", false, 0},  // full-width a
        {L"\x0663", false, 0},    // Arabic-Indic three
        {L"0x", false, 0},
        {L"0xg", false, 0},
        {L"18446744073709551616", false, 0},
        {L"", false, 0},
    };
    for (const Case &c : cases) {
        const std::wstring text = c.text;
        ULONGLONG value = 0;
        EXPECT_EQ(c.ok, PrxNumber(&text, &value)) << static_cast<int>(text.empty() ? 0 : text.back());
        if (c.ok) {
            EXPECT_EQ(c.value, value);
        }
    }
}

// Short fixed-seed runs: every input is parsed and answered, none crashes.

TEST(HostileInputRuns, JpegDecoder)
{
    const Bytes good = EncodedFrame();
    Bytes restart = good;  // with a restart interval segment before the frame header
    const BYTE dri[] = {0xff, 0xdd, 0, 4, 0, 2};
    restart.insert(restart.begin() + 2, dri, dri + sizeof dri);
    std::vector<BYTE> rgb(64 * 48 * 3);
    CJpegDecoder decoder;
    int decoded = 0;
    const size_t n = jovfuzz::Run({good, restart, ZeroFrame(good, 1, 3), ZeroFrame(good, 1, 1)}, 3000, 39, [&](const uint8_t *p, size_t size) {
        int width = 0, height = 0;
        if (FAILED(CJpegDecoder::ReadSize(p, size, &width, &height)) || width * height > 64 * 48) {
            width = 64;
            height = 48;
        }
        if (decoder.Decode(p, size, rgb.data(), width * 3, width, height) == S_OK)
            ++decoded;
    });
    EXPECT_GE(decoded, 3) << "the seeds decode";
    EXPECT_EQ(3004u, n);
}

TEST(HostileInputRuns, AsfHeader)
{
    CAsfHeader h;
    h.packetSize = 8192;
    h.streams = {VideoStream(1, 64, 48, kMjpg), AudioStream(2, 44100, 4, 176400)};
    AsfAttribute a;
    a.name = L"splitter";
    a.type = WMT_TYPE_DWORD;
    a.value = {3, 0, 0, 0};
    h.attributes = {a};
    const Bytes both = h.Build();
    h.streams.resize(1);
    h.attributes.clear();
    const Bytes video = h.Build();
    jovfuzz::Run({both, video}, 3000, 39, [](const uint8_t *p, size_t size) {
        CAsfHeader header;
        size_t used = 0;
        if (header.Parse(p, size, &used) == S_OK) {
            EXPECT_LE(used, size);
            for (const AsfStreamInfo &s : header.streams)
                EXPECT_LE(AsfLargestObject(s), 64u * 1024 * 1024);
        }
    });
}

TEST(HostileInputRuns, AsfPacketReader)
{
    const CAsfHeader header = ReadBack({VideoStream(1, 64, 48, kMjpg), AudioStream(2, 44100, 4, 176400)});
    // Packets as the writer makes them: a frame over several packets, sound.
    PacketCollector collect;
    CAsfPacketWriter writer(1024, &collect);
    const Bytes frame = EncodedFrame();
    writer.WriteObject(1, 0, true, frame.data(), static_cast<DWORD>(frame.size()));
    const Bytes sound(700, 0x55);
    writer.WriteObject(2, 0, true, sound.data(), static_cast<DWORD>(sound.size()));
    writer.Flush();
    ASSERT_GE(collect.packets.size(), 2u);
    CAsfHeader small = header;
    small.packetSize = 1024;
    Objects objects;
    CAsfPacketReader reader(small, &objects);
    jovfuzz::Run(collect.packets, 3000, 39, [&](const uint8_t *p, size_t size) {
        if (size > 1024)
            size = 1024;
        reader.ReadPacket(p, static_cast<DWORD>(size));
        CAsfPacketReader::HoldsKeyObjectStart(p, static_cast<DWORD>(size));
        EXPECT_LE(reader.HeldBytes(), 2u * (64 * 48 * 3 + 65536 + 44100 * 4));
        objects.got.clear();
    });
}

TEST(HostileInputRuns, PrxProfileText)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const std::wstring seed =
        L"<?xml version=\"1.0\"?><profile version=\"589824\" name=\"t\">"
        L"<streamconfig majortype=\"{73646976-0000-0010-8000-00AA00389B71}\" streamnumber=\"1\" "
        L"streamname=\"Video1\" inputname=\"Video409\" bitrate=\"0x493E0\" bufferwindow=\"5000\">"
        L"<wmmediatype subtype=\"{33564D57-0000-0010-8000-00AA00389B71}\" bfixedsizesamples=\"0\" "
        L"btemporalcompression=\"1\" lsamplesize=\"0\"><videoinfoheader dwbitrate=\"300000\" "
        L"dwbiterrorrate=\"0\" avgtimeperframe=\"1000000\"><rcsource left=\"0\" top=\"0\" right=\"64\" "
        L"bottom=\"48\"/><rctarget left=\"0\" top=\"0\" right=\"64\" bottom=\"48\"/>"
        L"<bitmapinfoheader biwidth=\"64\" biheight=\"48\" biplanes=\"1\" bibitcount=\"24\" "
        L"bicompression=\"WMV3\" "
        L"bisizeimage=\"0\"/></videoinfoheader></wmmediatype></streamconfig></profile>";
    const Bytes bytes(reinterpret_cast<const BYTE *>(seed.c_str()),
                      reinterpret_cast<const BYTE *>(seed.c_str() + seed.size()));
    ComPtr<IWMProfileManager> manager;
    ASSERT_EQ(S_OK, JovWMCreateProfileManager(&manager));
    {
        ComPtr<IWMProfile> profile;
        ASSERT_EQ(S_OK, manager->LoadProfileByData(seed.c_str(), &profile)) << "the seed loads";
    }
    jovfuzz::Run({bytes}, 3000, 39, [&](const uint8_t *p, size_t size) {
        std::wstring text(size / sizeof(wchar_t), L'\0');
        memcpy(&text[0], p, text.size() * sizeof(wchar_t));
        text = text.c_str();  // up to the first null, as a caller's string ends
        CPrxDocument document;
        document.Parse(text.c_str());
        ComPtr<IWMProfile> profile;
        manager->LoadProfileByData(text.c_str(), &profile);
    });
    manager.Reset();
    CoUninitialize();
}
