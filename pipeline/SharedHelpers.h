// Free helpers shared by the control module and the filter library: rectangle
// arithmetic for the renderers, video format block conversion, pin and graph
// utilities, byte-stream sub-type detection from the registry, the warning box,
// the named tick heartbeat and the OpenGL stereo pixel-format probe.
#pragma once
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <cstddef>
#include "platform/dshowbase/streams.h"

// Rectangles. A rectangle is empty when left >= right or top >= bottom.
void SwapRects(RECT *a, RECT *b);
bool RectIsEmpty(const RECT &r);
RECT *MakeRect(RECT *out, LONG left, LONG top, LONG right, LONG bottom);
// Moves r sideways, width kept, so that it reaches both sides of column split;
// returns split - 1.
LONG ShiftRectToSplitX(RECT *r, LONG split);
// An empty rectangle counts as no limit: two non-empty ones give their
// intersection (all zero when disjoint), one empty gives the other.
void IntersectRectsOrEither(RECT *out, const RECT &a, const RECT &b);
// Per flagged axis: when a's span is not degenerate and one of its edges lies
// strictly inside b's span, both get the common span; otherwise both stay.
void IntersectRectPair(RECT *a, RECT *b, bool clipHorizontally, bool clipVertically);
// Window rows to the frame buffer's bottom-up rows (and back).
void FlipRectVertically(RECT *out, const RECT &r, const RECT &frame);
void ZeroBytes(void *buffer, size_t count);

// Media types and pins.
// 1 when the pin's category equals the given one (GUID_NULL matches any pin),
// 0 when it differs or the pin does not report one, E_POINTER for a null pin.
int PinHasCategory(IPin *pin, REFGUID category);
// The n-th pin (from 0) of the direction and category, with a reference added;
// S_OK with a null pin when there is none.
HRESULT FindPinByCategory(IBaseFilter *filter, IPin **pin, PIN_DIRECTION direction, int n, REFGUID category);
// Copies the n-th media type the pin offers.
HRESULT GetPinMediaType(IPin *pin, int n, CMediaType *mt);
// The first offered video type whose bitmap header is width x height; when none
// is, answers E_FAIL and leaves the first offered type in mt.
HRESULT FindPinVideoMediaTypeBySize(IPin *pin, LONG width, LONG height, CMediaType *mt);
// Convert the format block in place between VIDEOINFOHEADER and
// VIDEOINFOHEADER2. Other format types are left alone (S_OK); a block too short
// for its header answers E_FAIL and leaves the type as it was.
HRESULT ConvertVideoInfoToVideoInfo2(AM_MEDIA_TYPE *mt);
HRESULT ConvertVideoInfo2ToVideoInfo(AM_MEDIA_TYPE *mt);

// Byte-stream recognition as DirectShow's file source does it: the check-bytes
// entries under HKCR\Media Type\{MEDIATYPE_Stream}. True with MEDIATYPE_Stream
// and the registered sub type when one matches the stream.
bool DetectStreamSubtypeFromRegistry(IStream *stream, GUID *majorType, GUID *subType, LONGLONG baseOffset);
// One check-bytes value ("offset,cb,mask,val" groups) against the stream, all
// offsets counted from baseOffset. True only when every group matches.
bool MatchCheckBytes(IStream *stream, const char *pattern, LONGLONG baseOffset);

// Graph building.
// From *startIndex on (counting the pins of that direction), the first pin with
// no peer, with a reference added, and its index written back.
HRESULT FindUnconnectedPin(IBaseFilter *filter, PIN_DIRECTION direction, int *startIndex, IPin **pin);
HRESULT ConnectFilters(IGraphBuilder *graph, IBaseFilter *upstream, IBaseFilter *downstream);
HRESULT DisconnectOutputPins(IFilterGraph *graph, IBaseFilter *filter);
// Renders every output pin without a peer; S_OK when at least one render
// succeeded. With strict set, the first failure undoes all output connections.
HRESULT RenderOutputPins(IGraphBuilder *graph, IBaseFilter *filter, bool strict);
HRESULT RemoveFilterFromGraph(IFilterGraph *graph, IBaseFilter *filter);
// Success means the capture filter has a crossbar upstream.
HRESULT FindCaptureCrossbars(ICaptureGraphBuilder2 *builder, IBaseFilter *captureFilter);

// Warning box: printf-style text in a task-modal box with the warning icon.
void ShowErrorMessage(const char *format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
// Where the warning box's text goes instead of a message box (tests, services);
// null restores the box. Returns the previous sink.
typedef void (*ErrorMessageSink)(const char *text, UINT style);
ErrorMessageSink SetErrorMessageSink(ErrorMessageSink sink);

// Named 4-byte heartbeat holding a GetTickCount value. The writer keeps the
// mapping handle and view in the caller's slots and creates them on first use.
HRESULT WriteTickHeartbeat(HANDLE *mappingSlot, void **viewSlot, const char *name);
// 1 when the stored tick is more than thresholdMs away from now (stale), 0 when
// fresh, E_FAIL when no such heartbeat exists.
HRESULT ReadTickHeartbeat(const char *name, DWORD thresholdMs);

bool CanPresentToWindow(HWND window);

// Sets a double-buffered stereo OpenGL pixel format on the context and reports
// which of the two the driver granted; true when either was.
bool ProbeStereoPixelFormat(HDC dc, bool enable, bool *stereoGranted, bool *doubleBufferGranted);
bool ProbeWindowStereoPixelFormat(HWND window, bool enable, bool *stereoGranted, bool *doubleBufferGranted);

// Waits up to ms for a message sent to a window of this thread and answers
// every one that came. A thread that owns windows calls this while it waits
// for a thread that may be sending to those windows.
void AnswerSentMessages(DWORD ms);
// Takes the lock, answering sent messages while another thread holds it.
void LockAnsweringSentMessages(CCritSec *lock);

class CAnsweringAutoLock {
public:
    explicit CAnsweringAutoLock(CCritSec *lock) : m_pLock(lock) { LockAnsweringSentMessages(lock); }
    ~CAnsweringAutoLock() { m_pLock->Unlock(); }
    CAnsweringAutoLock(const CAnsweringAutoLock &) = delete;
    CAnsweringAutoLock &operator=(const CAnsweringAutoLock &) = delete;

private:
    CCritSec *m_pLock;
};
