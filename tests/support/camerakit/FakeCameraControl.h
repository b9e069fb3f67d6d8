// The camera test kit's control block: one named shared-memory block per test
// session through which a test chooses what each fake camera head draws, which
// formats it offers and how it answers kernel-streaming property requests, and
// in which every head records each IKsPropertySet call it gets. The fake heads
// live in jovfakecam.dll (registered with regsvr32, so any process can bind
// them); a test and every process it starts share one session, named by the
// environment variable JOV_FAKECAM_SESSION, which child processes inherit.
#pragma once
#include <windows.h>
#include <strmif.h>
#include <uuids.h>
#include <vfwmsgs.h>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Class ids of the kit's filters.
// {5C1E7A30-7D2B-4E0C-9A61-3F0B7C2D1A01}
static const GUID CLSID_JovFakeCameraLeft = {
    0x5c1e7a30, 0x7d2b, 0x4e0c, {0x9a, 0x61, 0x3f, 0x0b, 0x7c, 0x2d, 0x1a, 0x01}};
// {5C1E7A30-7D2B-4E0C-9A61-3F0B7C2D1A02}
static const GUID CLSID_JovFakeCameraRight = {
    0x5c1e7a30, 0x7d2b, 0x4e0c, {0x9a, 0x61, 0x3f, 0x0b, 0x7c, 0x2d, 0x1a, 0x02}};
// {5C1E7A30-7D2B-4E0C-9A61-3F0B7C2D1A03}
static const GUID CLSID_JovFakeMicrophone = {
    0x5c1e7a30, 0x7d2b, 0x4e0c, {0x9a, 0x61, 0x3f, 0x0b, 0x7c, 0x2d, 0x1a, 0x03}};
// {5C1E7A30-7D2B-4E0C-9A61-3F0B7C2D1A04}
static const GUID CLSID_JovFakeVideoCompressor = {
    0x5c1e7a30, 0x7d2b, 0x4e0c, {0x9a, 0x61, 0x3f, 0x0b, 0x7c, 0x2d, 0x1a, 0x04}};

// Property sets the heads know by default (the stereo camera's private
// alignment set, and the exposure-step set that no head of this system serves).
// {D6A1FA78-359D-438B-B628-9844F0A2AEB4}
static const GUID kFakeCamAlignmentSet = {
    0xd6a1fa78, 0x359d, 0x438b, {0xb6, 0x28, 0x98, 0x44, 0xf0, 0xa2, 0xae, 0xb4}};
// {85548EFB-86C8-4E57-B2FA-802B1B86C2AA}
static const GUID kFakeCamExposureStepSet = {
    0x85548efb, 0x86c8, 0x4e57, {0xb2, 0xfa, 0x80, 0x2b, 0x1b, 0x86, 0xc2, 0xaa}};

constexpr int kFakeCamHeadCount = 2;
constexpr int kFakeCamLeft = 0;   // device path carries "pid_2751"
constexpr int kFakeCamRight = 1;  // device path carries "pid_2750"

// What the kit registers: instance names (they appear in the moniker display
// names) and friendly names.
struct FakeCamDeviceName {
    const GUID *clsid;
    const wchar_t *instance;
    const wchar_t *friendlyName;
};
constexpr FakeCamDeviceName kFakeCamHeads[kFakeCamHeadCount] = {
    {&CLSID_JovFakeCameraLeft, L"usb#vid_0ac8&pid_2751&mi_00#jovfakecam-left", L"Jov Fake Camera Left"},
    {&CLSID_JovFakeCameraRight, L"usb#vid_0ac8&pid_2750&mi_00#jovfakecam-right", L"Jov Fake Camera Right"},
};
// The microphone's instance name carries one of the names that camera
// detection looks for in audio capture devices.
constexpr FakeCamDeviceName kFakeCamMicrophone = {
    &CLSID_JovFakeMicrophone, L"USB Qel Audio Device (jovfakecam)", L"Jov Fake Microphone"};
// A video compressor that keeps the frames as they are: none of the system's
// encodes here.
constexpr FakeCamDeviceName kFakeCamVideoCompressor = {
    &CLSID_JovFakeVideoCompressor, L"jovfakecam-compressor", L"Jov Fake Video Compressor"};
// {860BB310-5D01-11D0-BD3B-00A0C911CE86}, {33D9A762-90C8-11D0-BD43-00A0C911CE86}
constexpr GUID kFakeCamVideoInputCategory = {
    0x860bb310, 0x5d01, 0x11d0, {0xbd, 0x3b, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86}};
constexpr GUID kFakeCamAudioInputCategory = {
    0x33d9a762, 0x90c8, 0x11d0, {0xbd, 0x43, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86}};
// {33D9A760-90C8-11D0-BD43-00A0C911CE86}
constexpr GUID kFakeCamVideoCompressorCategory = {
    0x33d9a760, 0x90c8, 0x11d0, {0xbd, 0x43, 0x00, 0xa0, 0xc9, 0x11, 0xce, 0x86}};

// What a head draws. Colours are 0x00RRGGBB.
enum FakeCamPattern : LONG {
    kFakeCamSolid = 0,   // every pixel `colour`
    kFakeCamGrey = 1,    // every pixel the grey level `grey` (exposure tests)
    kFakeCamTarget = 2,  // `background` with the calibration target (see FakeCameraPattern.h)
};

// How a head fails while it streams, as a camera pulled out or broken
// mid-stream does.
enum FakeCamFault : LONG {
    kFakeCamWorking = 0,
    // The next frame fails: the head delivers end of stream and reports
    // EC_ERRORABORT with `faultResult` (a head whose transfers stopped).
    kFakeCamBroken = 1,
    // The head reports EC_DEVICE_LOST (the filter, 0) and delivers nothing
    // more, without an end of stream (a camera unplugged); until it is back,
    // a connection attempt fails with `faultResult`.
    kFakeCamUnplugged = 2,
};

// Offered media subtypes.
enum FakeCamSubtype : LONG { kFakeCamRGB24 = 0, kFakeCamRGB32 = 1, kFakeCamYUY2 = 2 };

struct FakeCamFormat {
    LONG subtype;  // FakeCamSubtype
    LONG width;
    LONG height;  // negative: rows top-down
};

// One property item of a head's table. A get answers `value`; a set stores the
// value it is given (when inside [minValue, maxValue], else E_INVALIDARG).
// A failure result, when set, is answered instead and nothing changes.
struct FakeCamPropertyItem {
    GUID set;
    ULONG id;
    LONG value;
    LONG minValue;
    LONG maxValue;
    HRESULT getResult;  // S_OK, or the failure to answer
    HRESULT setResult;
    LONG readBackFixed;  // non-zero: a get answers readBackValue whatever was set
    LONG readBackValue;
};

constexpr int kFakeCamMaxFormats = 16;
constexpr int kFakeCamMaxItems = 32;

struct FakeCamHeadConfig {
    LONG pattern;  // FakeCamPattern
    DWORD colour;
    DWORD background;
    LONG grey;
    LONG targetX;  // target centre in picture pixels (x right, y down from the top row)
    LONG targetY;
    LONG targetSide;    // 0: half the picture height
    LONG targetBorder;  // 0: side / 16, at least 2
    LONG stampCounter;  // non-zero: the frame counter in the top-left pixels
    LONGLONG frameDuration;
    LONG formatCount;
    FakeCamFormat formats[kFakeCamMaxFormats];
    LONG itemCount;
    FakeCamPropertyItem items[kFakeCamMaxItems];
    // Failure answered by a connection attempt when the head is busy.
    HRESULT busyResult;
    LONG fault;  // FakeCamFault
    HRESULT faultResult;
    // Bit n set: the offered type of formats[n] states an image size of half
    // its frame, as a driver with a mistake in its format list does; frames
    // are drawn at their real size all the same.
    LONG shortImageTypes;
};

// State a head publishes for tests.
struct FakeCamHeadState {
    volatile LONG generation;  // bumped by every config change
    volatile LONG framesDelivered;
    volatile LONG holderProcessId;  // the process holding the head, 0 when free
    volatile LONG busyRefusals;     // connections refused because another process held it
    volatile LONG instances;        // live filter objects of this head
    volatile LONG faultsReported;   // EC_ERRORABORT or EC_DEVICE_LOST sent for a fault
};

enum FakeCamCallKind : LONG { kFakeCamGet = 1, kFakeCamSet = 2, kFakeCamQuerySupported = 3 };

// One IKsPropertySet call as a head received and answered it.
struct FakeCamPropertyCall {
    volatile LONG complete;  // the record is written
    LONG head;
    LONG kind;  // FakeCamCallKind
    GUID set;
    ULONG id;
    ULONG instanceSize;
    ULONG dataSize;
    LONG value;  // the value set, or the value answered to a get
    HRESULT result;
    ULONG returned;  // bytes reported back by a get
    DWORD processId;
    BYTE instance[16];  // the first bytes of the instance data
    BYTE data[40];      // the first bytes of the property data (as given to a set, as answered by a get)
};

constexpr int kFakeCamMaxCalls = 2048;
constexpr DWORD kFakeCamMagic = 0x4D414346;  // "FCAM"

struct FakeCamControlBlock {
    DWORD magic;
    DWORD size;
    FakeCamHeadConfig heads[kFakeCamHeadCount];
    FakeCamHeadState state[kFakeCamHeadCount];
    volatile LONG microphoneBuffers;
    volatile LONG compressorFrames;  // frames the kit's video compressor passed
    volatile LONG callCount;         // calls made; only the first kFakeCamMaxCalls are kept
    FakeCamPropertyCall calls[kFakeCamMaxCalls];
};

constexpr const char *kFakeCamSessionVariable = "JOV_FAKECAM_SESSION";

// The session this process belongs to ("default" when none is set).
inline std::string FakeCamSessionName()
{
    char name[64] = "";
    DWORD n = GetEnvironmentVariableA(kFakeCamSessionVariable, name, sizeof name);
    if (n == 0 || n >= sizeof name)
        return "default";
    return name;
}

inline std::string FakeCamObjectName(const std::string &session, const char *what)
{
    return "JovFakeCam." + session + "." + what;
}

// The head as the kit ships it: a 640 x 480 camera offering RGB24, RGB32 and
// YUY2 at three sizes, drawing a solid colour (left red, right blue) at 30
// frames a second, serving the alignment set as the system's camera driver
// does (items 0, 1, 2; the denominator reads back 100) and not the
// exposure-step set.
inline void FakeCamDefaultHead(int head, FakeCamHeadConfig *c)
{
    memset(c, 0, sizeof *c);
    c->pattern = kFakeCamSolid;
    c->colour = head == kFakeCamLeft ? 0xFF0000 : 0x0000FF;
    c->background = 0x000000;
    c->grey = 128;
    c->frameDuration = 333333;
    static constexpr FakeCamFormat kFormats[] = {
        {kFakeCamRGB24, 640, 480},  {kFakeCamRGB32, 640, 480},  {kFakeCamYUY2, 640, 480},
        {kFakeCamRGB24, 320, 240},  {kFakeCamRGB32, 320, 240},  {kFakeCamYUY2, 320, 240},
        {kFakeCamRGB24, 1280, 720}, {kFakeCamRGB32, 1280, 720}, {kFakeCamYUY2, 1280, 720},
    };
    c->formatCount = sizeof kFormats / sizeof kFormats[0];
    memcpy(c->formats, kFormats, sizeof kFormats);
    // Like the camera driver, the heads take any value (no range check);
    // a test sets ranges where it wants them.
    for (ULONG id = 0; id < 3; ++id) {
        FakeCamPropertyItem &it = c->items[c->itemCount++];
        it.set = kFakeCamAlignmentSet;
        it.id = id;
        it.minValue = LONG_MIN;
        it.maxValue = LONG_MAX;
    }
    // The denominator is recomputed by the camera after every write.
    c->items[2].value = 100;
    c->items[2].readBackFixed = 1;
    c->items[2].readBackValue = 100;
    c->busyResult = HRESULT_FROM_WIN32(ERROR_BUSY);
    c->fault = kFakeCamWorking;
    c->faultResult = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
}

inline void FakeCamInitBlock(FakeCamControlBlock *b)
{
    memset(b, 0, sizeof *b);
    for (int h = 0; h < kFakeCamHeadCount; ++h)
        FakeCamDefaultHead(h, &b->heads[h]);
    b->size = sizeof *b;
    MemoryBarrier();
    b->magic = kFakeCamMagic;
}

// Opens (creating and initialising when needed) the session's block. The
// mapping lives while any process holds it.
inline FakeCamControlBlock *FakeCamOpenBlock(const std::string &session, HANDLE *mapping)
{
    *mapping = nullptr;
    HANDLE guard = CreateMutexA(nullptr, FALSE, FakeCamObjectName(session, "Init").c_str());
    if (!guard)
        return nullptr;
    WaitForSingleObject(guard, INFINITE);
    FakeCamControlBlock *block = nullptr;
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  sizeof(FakeCamControlBlock), FakeCamObjectName(session, "Control").c_str());
    if (m) {
        block = static_cast<FakeCamControlBlock *>(
            MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(FakeCamControlBlock)));
        if (block && (block->magic != kFakeCamMagic || block->size != sizeof *block))
            FakeCamInitBlock(block);
        if (!block)
            CloseHandle(m);
        else
            *mapping = m;
    }
    ReleaseMutex(guard);
    CloseHandle(guard);
    return block;
}

// Looks an item up in a head's table: the item, or null with the failure a
// camera answers (an unknown set or an unknown id in a known set).
inline FakeCamPropertyItem *FakeCamFindItem(FakeCamHeadConfig *c, REFGUID set, ULONG id, HRESULT *missing)
{
    bool setKnown = false;
    LONG n = c->itemCount < kFakeCamMaxItems ? c->itemCount : kFakeCamMaxItems;
    for (LONG i = 0; i < n; ++i) {
        if (!IsEqualGUID(c->items[i].set, set))
            continue;
        setKnown = true;
        if (c->items[i].id == id)
            return &c->items[i];
    }
    *missing = setKnown ? E_PROP_ID_UNSUPPORTED : E_PROP_SET_UNSUPPORTED;
    return nullptr;
}

// The test side: joins the session named in the environment or starts one of
// its own (named after this process, and set in the environment so that the
// processes it starts join it). Holding the object keeps the block alive.
class FakeCameraSession {
public:
    FakeCameraSession()
    {
        char name[64] = "";
        DWORD n = GetEnvironmentVariableA(kFakeCamSessionVariable, name, sizeof name);
        if (n == 0 || n >= sizeof name) {
            snprintf(name, sizeof name, "p%lu", GetCurrentProcessId());
            SetEnvironmentVariableA(kFakeCamSessionVariable, name);
        }
        m_session = name;
        m_block = FakeCamOpenBlock(m_session, &m_mapping);
    }
    ~FakeCameraSession()
    {
        if (m_block)
            UnmapViewOfFile(m_block);
        if (m_mapping)
            CloseHandle(m_mapping);
    }
    FakeCameraSession(const FakeCameraSession &) = delete;
    FakeCameraSession &operator=(const FakeCameraSession &) = delete;

    bool Ready() const { return m_block != nullptr; }
    const std::string &Name() const { return m_session; }
    FakeCamControlBlock *Block() { return m_block; }

    // Edits a head's configuration; the head picks the change up at its next frame.
    template <class F> void Configure(int head, F edit)
    {
        edit(m_block->heads[head]);
        MemoryBarrier();
        InterlockedIncrement(&m_block->state[head].generation);
    }
    void ResetHeads()
    {
        for (int h = 0; h < kFakeCamHeadCount; ++h)
            Configure(h, [h](FakeCamHeadConfig &c) { FakeCamDefaultHead(h, &c); });
    }
    void SetSolid(int head, DWORD rgb)
    {
        Configure(head, [rgb](FakeCamHeadConfig &c) {
            c.pattern = kFakeCamSolid;
            c.colour = rgb;
        });
    }
    void SetGrey(int head, LONG level)
    {
        Configure(head, [level](FakeCamHeadConfig &c) {
            c.pattern = kFakeCamGrey;
            c.grey = level;
        });
    }
    // The target of both heads: the left head's centre at (x, y), the right
    // head's at (x - dx, y - dy), so that left minus right is (dx, dy).
    void SetTargetPair(LONG x, LONG y, LONG dx, LONG dy, LONG side = 0)
    {
        for (int h = 0; h < kFakeCamHeadCount; ++h)
            Configure(h, [&](FakeCamHeadConfig &c) {
                c.pattern = kFakeCamTarget;
                c.targetX = h == kFakeCamLeft ? x : x - dx;
                c.targetY = h == kFakeCamLeft ? y : y - dy;
                c.targetSide = side;
            });
    }
    // Formats whose offered types state half their frame's size (bits by index).
    void SetShortImageTypes(int head, LONG bits)
    {
        Configure(head, [bits](FakeCamHeadConfig &c) { c.shortImageTypes = bits; });
    }
    void SetFormats(int head, std::initializer_list<FakeCamFormat> formats)
    {
        Configure(head, [&](FakeCamHeadConfig &c) {
            c.formatCount = 0;
            for (const auto &f : formats)
                if (c.formatCount < kFakeCamMaxFormats)
                    c.formats[c.formatCount++] = f;
        });
    }
    // Adds or replaces an item of a head's property table.
    void SetItem(int head, const FakeCamPropertyItem &item)
    {
        Configure(head, [&](FakeCamHeadConfig &c) {
            HRESULT missing;
            if (FakeCamPropertyItem *it = FakeCamFindItem(&c, item.set, item.id, &missing))
                *it = item;
            else if (c.itemCount < kFakeCamMaxItems)
                c.items[c.itemCount++] = item;
        });
    }
    // Removes every item of a property set from a head's table.
    void DropSet(int head, REFGUID set)
    {
        Configure(head, [&](FakeCamHeadConfig &c) {
            LONG kept = 0;
            for (LONG i = 0; i < c.itemCount; ++i)
                if (!IsEqualGUID(c.items[i].set, set))
                    c.items[kept++] = c.items[i];
            c.itemCount = kept;
        });
    }
    // The current value of an item in a head's table, or `otherwise`.
    LONG ItemValue(int head, REFGUID set, ULONG id, LONG otherwise = -999999)
    {
        HRESULT missing;
        FakeCamPropertyItem *it = FakeCamFindItem(&m_block->heads[head], set, id, &missing);
        return it ? it->value : otherwise;
    }

    // The head fails from its next frame on (or works again with kFakeCamWorking).
    void SetFault(int head, FakeCamFault fault)
    {
        Configure(head, [fault](FakeCamHeadConfig &c) { c.fault = fault; });
    }

    std::vector<FakeCamPropertyCall> Calls() const
    {
        std::vector<FakeCamPropertyCall> calls;
        LONG n = m_block->callCount;
        if (n > kFakeCamMaxCalls)
            n = kFakeCamMaxCalls;
        for (LONG i = 0; i < n; ++i) {
            MemoryBarrier();
            if (m_block->calls[i].complete)
                calls.push_back(m_block->calls[i]);
        }
        return calls;
    }
    // Only while no head is being called.
    void ClearCalls()
    {
        memset(m_block->calls, 0, sizeof m_block->calls);
        InterlockedExchange(&m_block->callCount, 0);
    }

    LONG FramesDelivered(int head) const { return m_block->state[head].framesDelivered; }
    DWORD Holder(int head) const { return static_cast<DWORD>(m_block->state[head].holderProcessId); }
    LONG Instances(int head) const { return m_block->state[head].instances; }
    LONG BusyRefusals(int head) const { return m_block->state[head].busyRefusals; }
    LONG FaultsReported(int head) const { return m_block->state[head].faultsReported; }
    LONG CompressorFrames() const { return m_block->compressorFrames; }

private:
    std::string m_session;
    HANDLE m_mapping = nullptr;
    FakeCamControlBlock *m_block = nullptr;
};
