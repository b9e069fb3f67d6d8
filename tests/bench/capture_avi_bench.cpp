// Records the camera kit's two 640x480 heads through the player control to an
// AVI file while the control previews them, for a given time (default two
// minutes), then counts the frames in the file against the clock: how many
// frames the recording holds, how many 30 frames a second would give over the
// same time, and what the heads delivered. A program to run by hand, not a
// test: it prints, it does not judge. Three minutes of uncompressed 640x480
// frames pass 2 GiB: the file goes on in AVIX forms.
//   capture_avi_bench.exe [seconds] [output.avi]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FakeCameraKit.h"
#include "KitStereoCamera.h"
#include "JovMediaPlayerX/AviInfoReader.h"
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"
#include "mux/MuxCameraSettings.h"
#include "platform/axhost/AxDispatchCall.h"
#include "platform/axhost/AxHost.h"
#include "tools/jovplay/PlaybackGraph.h"

namespace {

// Records both heads of the camera kit through the player control into an AVI file for a set time,
// then reads that file back and prints how many frames it holds. main sets up the fake camera
// session and hosts the control in a popup window. It calls the control's capture method by
// dispatch id, pumps messages for the recording time, then calls the close method. CountFrames
// then walks the RIFF forms of the file on its own, with no AVI library, while CAviInfoReader
// reads the stereo INFO entry.
constexpr DISPID kClose = 10;
constexpr DISPID kOpenDSFileCapture = 80;
constexpr double kFrameRate = 30.0;

// Filled in by CountFrames; bytes is the whole file size, not just the movi data.
struct FrameCount {
    unsigned long long video = 0;  // video chunks in every movi list
    unsigned long long bytes = 0;
    int forms = 0;  // RIFF forms (AVI and AVIX)
};

// Copies four bytes into a DWORD without needing aligned memory; RIFF sizes are little-endian, as
// on the Windows host.
DWORD Dword(const BYTE *p)
{
    DWORD v;
    memcpy(&v, p, 4);
    return v;
}

// Succeeds only when all size bytes were read, so a header cut short at the end of the file counts
// as a failure.
bool ReadAt(HANDLE f, ULONGLONG at, void *buffer, DWORD size)
{
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(at);
    DWORD got = 0;
    return SetFilePointerEx(f, to, nullptr, FILE_BEGIN) && ReadFile(f, buffer, size, &got, nullptr) &&
           got == size;
}

// Walks the file's RIFF forms and counts the video chunks of their movi lists.
bool CountFrames(const std::string &path, FrameCount *count)
{
    // Write sharing lets the file open even if another handle still has it open for writing.
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    GetFileSizeEx(f, &size);
    count->bytes = static_cast<ULONGLONG>(size.QuadPart);
    ULONGLONG form = 0;
    BYTE h[12];
    // Stops at the first header that is not RIFF, at a short read, or when fewer than 12 bytes
    // remain for a form header.
    while (form + 12 <= count->bytes && ReadAt(f, form, h, 12) && memcmp(h, "RIFF", 4) == 0) {
        ++count->forms;
        // The RIFF size excludes its own 8-byte header: a form at 0 with size 100 ends at 108.
        const ULONGLONG formEnd = form + 8 + Dword(h + 4);
        for (ULONGLONG at = form + 12; at + 12 <= formEnd;) {
            if (!ReadAt(f, at, h, 12))
                break;
            const DWORD chunk = Dword(h + 4);
            // Only movi lists are entered; hdrl, idx1 and other chunks are skipped whole by the
            // outer step.
            if (memcmp(h, "LIST", 4) == 0 && memcmp(h + 8, "movi", 4) == 0) {
                const ULONGLONG moviEnd = at + 8 + chunk;
                for (ULONGLONG c = at + 12; c + 8 <= moviEnd;) {
                    BYTE ch[8];
                    if (!ReadAt(f, c, ch, 8))
                        break;
                    const DWORD n = Dword(ch + 4);
                    // A chunk id ending in "db" or "dc" is video: "00dc" counts, "01wb" does not.
                    if (ch[2] == 'd' && (ch[3] == 'b' || ch[3] == 'c'))
                        ++count->video;
                    // Odd-sized chunks carry one pad byte: a chunk of size 5 advances 8 + 5 + 1 =
                    // 14 bytes.
                    c += 8ull + n + (n & 1);
                }
            }
            at += 8ull + chunk + (chunk & 1);
        }
        // The next AVIX form starts at this form's padded end.
        form = formEnd + (formEnd & 1);
    }
    CloseHandle(f);
    // False when the file holds no RIFF form at all.
    return count->forms > 0;
}

}  // namespace

int main(int argc, char **argv)
{
    // atof yields 0 for a non-numeric argument, which gives a recording of no time.
    const double seconds = argc > 1 ? atof(argv[1]) : 120.0;
    char full[MAX_PATH];
    GetFullPathNameA(argc > 2 ? argv[2] : "capture_bench.avi", MAX_PATH, full, nullptr);
    const std::string path = full;

    OleInitialize(nullptr);
    if (!EnsureFakeCamRegistered()) {
        printf("camera kit not registered\n");
        return 1;
    }
    FakeCameraSession session;
    if (!UseKitHeadsAsStereoCamera(session, 0xC02010, 0x1040D0)) {
        printf("camera kit heads not found\n");
        return 1;
    }
    session.SetFormats(kFakeCamLeft, {{kFakeCamRGB24, 640, 480}});
    session.SetFormats(kFakeCamRight, {{kFakeCamRGB24, 640, 480}});

    HWND parent = CreateWindowExA(0, "STATIC", "capture bench", WS_POPUP | WS_VISIBLE, 100, 100, 640, 480,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    CAxHost host;
    auto *control = new CJovMediaPlayerXCtrl();
    RECT rc = {0, 0, 640, 480};
    HRESULT hr = host.Attach(parent, rc, static_cast<IDispatch *>(control));
    control->Release();
    if (SUCCEEDED(hr))
        hr = host.DoVerb(OLEIVERB_INPLACEACTIVATE);
    jovplay::Pump(500);
    // Removes the file of any earlier run, so a stale file cannot be counted.
    DeleteFileA(path.c_str());

    // Delivery counters are cumulative, so the values taken before the capture are subtracted
    // afterwards.
    const LONG leftBefore = session.Block()->state[kFakeCamLeft].framesDelivered;
    const LONG rightBefore = session.Block()->state[kFakeCamRight].framesDelivered;
    VARIANT r;
    VariantInit(&r);
    LARGE_INTEGER frequency, start, stop;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    AxCallMethod(host.Dispatch(), kOpenDSFileCapture,
                 {AxArgStr(""), AxArgStr(""), AxArgStr(""), AxArgStr(path.c_str())}, &r);
    // The method's HRESULT comes back in the result VARIANT's lVal.
    if (r.lVal != S_OK) {
        printf("OpenDSFileCapture answered 0x%08lX\n", static_cast<unsigned long>(r.lVal));
        return 1;
    }
    jovplay::Pump(static_cast<DWORD>(seconds * 1000));
    AxCallMethod(host.Dispatch(), kClose, {}, &r);
    QueryPerformanceCounter(&stop);
    // The time spans both method calls, so it is slightly longer than the pump time alone.
    const double elapsed = static_cast<double>(stop.QuadPart - start.QuadPart) / frequency.QuadPart;
    const LONG leftFrames = session.Block()->state[kFakeCamLeft].framesDelivered - leftBefore;
    const LONG rightFrames = session.Block()->state[kFakeCamRight].framesDelivered - rightBefore;
    host.Destroy();
    DestroyWindow(parent);

    FrameCount count;
    if (!CountFrames(path, &count)) {
        printf("cannot read %s\n", path.c_str());
        return 1;
    }
    std::string splt;
    const std::wstring wide(path.begin(), path.end());
    const HRESULT info = CAviInfoReader::ReadValue(wide.c_str(), "SPLT", &splt);
    // For example, 120.5 s at 30 frames a second gives 3615 expected frames.
    const double expected = elapsed * kFrameRate;
    printf("recorded %.2f s (from the open to the close) of two 640x480 heads while previewing\n", elapsed);
    printf("frames in the file: %llu in %d RIFF form(s), %.1f MB\n", count.video, count.forms,
           count.bytes / (1024.0 * 1024.0));
    printf("frames at %.0f a second over that time: %.0f (file holds %.1f%%, %.2f frames a second)\n",
           kFrameRate, expected, 100.0 * count.video / expected, count.video / elapsed);
    printf("frames the heads delivered: left %ld, right %ld\n", static_cast<long>(leftFrames),
           static_cast<long>(rightFrames));
    // The head that delivered fewer frames bounds the number of frames that can be recorded. The
    // missing count is clamped to zero when the file holds more frames than that.
    const long delivered = leftFrames < rightFrames ? leftFrames : rightFrames;
    printf("delivered frames missing from the file: %lld\n",
           count.video >= static_cast<unsigned long long>(delivered)
               ? 0LL
               : static_cast<long long>(delivered) - static_cast<long long>(count.video));
    printf("stereo INFO \"SPLT\": %s\n", info == S_OK ? splt.c_str() : "(not written)");
    printf("decode it on the host to check it: ffmpeg -v error -i <the file> -f null -\n");
    OleUninitialize();
    return 0;
}
