/*
 * Renders stereo video in a DirectShow graph on a dedicated, time-critical draw thread. The
 * streaming thread only replaces the held sample and signals an event. The draw thread then feeds
 * that sample through the splitter chosen by input layout, and on into the bridge's sample
 * renderer chosen by output mode and draw library. A multiplexer source found in the graph may
 * supply the samples instead of the pin. m_csSplitter guards the splitter and the bridge lock
 * guards the renderer: the draw loop holds them for each pass, control calls take them with
 * answering locks, and the loop steps aside for waiting callers while the eye order persists in a
 * registry value.
 */
#include "filters/stereorenderer/JovStereoRenderer.h"

#include "filters/stereorenderer/JovStereoDrawImage.h"
#include "filters/stereorenderer/JovStereoVideo.h"
#include "common/OutParam.h"
#include "pipeline/BaseStereoSampleRenderer.h"
#include "pipeline/BaseStereoSampleSplitter.h"
#include "pipeline/PinHelpers.h"
#include "pipeline/WindowHelpers.h"
#include "pipeline/SeparateStereoSampleSplitter.h"
#include "pipeline/SharedHelpers.h"
#include "pipeline/StereoFormats.h"
#include "pipeline/StereoSampleContainer.h"
#include "pipeline/factory/StereoSampleRendererFactory.h"
#include "pipeline/StereoSampleSplitterFactory.h"

#include <dvdmedia.h>
#include <cstdio>
#include <new>

namespace {

// Buffer count handed to both the image allocator and the input pin.
constexpr LONG kMinBuffers = 10;
// Cap on request-driven passes: at 150 per second each draw owns 1000 / 150, about 6.67 ms, of the
// rate window.
constexpr double kMaxDrawsPerSecond = 150.0;
// A continuously redrawing output restarts its rate window once a pass finds more than 10000 ms
// elapsed, so an old slow stretch cannot leave the count so far behind the clock that later passes
// stop waiting.
constexpr DWORD kRateWindowRestartMs = 10000;
// The longest the draw loop leaves its locks to a waiting caller each pass.
constexpr DWORD kCallerFirstMs = 50;
const char kViewerKeyFormat[] = "Software\\%s\\Viewer";
const char kMaker[] = "Quendara";
const char kLeftFirstValue[] = "LeftFirst";

// Opens the viewer key under HKEY_LOCAL_MACHINE with read and write access, creating it when
// absent; nullptr on any failure, and the caller closes a returned key. Both loading and saving
// the eye order answer E_FAIL when it cannot be opened.
HKEY OpenViewerKey()
{
    char path[128];
    snprintf(path, sizeof(path), kViewerKeyFormat, kMaker);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

}  // namespace

CJovStereoRenderer::CJovStereoRenderer(LPUNKNOWN pUnk, HRESULT *phr)
    : CAMThread(phr), CBaseVideoRenderer(CLSID_JovStereoRenderer, TEXT("stereo renderer"), pUnk, phr),
      m_ImageAllocator(this, TEXT("stereo renderer allocator"), phr, kMinBuffers),
      m_InputPin(this, &m_InterfaceLock, phr, kMinBuffers), m_OutputMode(GUID_StereoOutput_VHalfRL)
{
    // Request, once and quit events are manual-reset, so each stays set until the draw loop resets
    // it; m_hDrawn is auto-reset and releases one waiter per completed draw.
    m_hDrawRequest = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hDrawOnce = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hQuit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hDrawn = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Any failure returns with the later members still null; the destructor checks or deletes each
    // of them, so a half-built filter can still be destroyed.
    if (!m_hDrawRequest || !m_hDrawOnce || !m_hQuit || !m_hDrawn) {
        if (phr)
            *phr = E_OUTOFMEMORY;
        return;
    }
    m_pInputPin = &m_InputPin;
    m_pVideo = new (std::nothrow) CJovStereoVideo(this, &m_InterfaceLock, GetOwner(), phr);
    if (!m_pVideo) {
        if (phr)
            *phr = E_OUTOFMEMORY;
        return;
    }
    m_pDrawImage = new (std::nothrow) CJovStereoDrawImage(m_pVideo);
    if (!m_pDrawImage) {
        if (phr)
            *phr = E_OUTOFMEMORY;
        return;
    }
    // A window failure is reported through phr, but construction goes on.
    HRESULT hr = m_pVideo->PrepareWindow();
    if (FAILED(hr) && phr)
        *phr = hr;
    m_pVideo->SetControlWindowPin(&m_InputPin);
    // The first renderer and splitter are built and the eye order loaded before the draw thread
    // starts, so the thread only starts once everything it uses exists.
    SetOutputMode(m_OutputMode);
    SetInputLayout(GUID_StereoLayout_HRL);
    LoadLeftFirst();
    StartDrawThread();
}

CJovStereoRenderer::~CJovStereoRenderer()
{
    // The draw thread uses everything below: it goes first.
    StopDrawThread();
    // With the thread gone, the held sample, the multiplexer and the source info are released
    // before the renderer, window and splitter go.
    m_CurrentSample.Replace(nullptr);
    ReleaseMuxSource();
    ReleaseSourceInfo();
    if (m_pDrawImage)
        m_pDrawImage->SwapRenderer(nullptr);
    // Saved once more while m_pVideo still holds the flag.
    SaveLeftFirst();
    delete m_pVideo;
    m_pVideo = nullptr;
    delete m_pDrawImage;
    m_pDrawImage = nullptr;
    m_pInputPin = nullptr;
    {
        CAutoLock lock(&m_csSplitter);
        delete m_pSplitter;
        m_pSplitter = nullptr;
    }
    for (HANDLE h : {m_hDrawRequest, m_hDrawOnce, m_hQuit, m_hDrawn}) {
        if (h)
            CloseHandle(h);
    }
}

STDMETHODIMP CJovStereoRenderer::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    // IPushMuxRenderer answers with the same interface pointer as IJovStereoRenderer.
    if (riid == IID_IJovStereoRenderer || riid == IID_IPushMuxRenderer)
        return GetInterface(static_cast<IJovStereoRenderer *>(this), ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages *>(this), ppv);
    // The video interfaces come from the window object, and only once it exists.
    if ((riid == IID_IVideoWindow || riid == IID_IBasicVideo || riid == IID_IBasicVideo2) && m_pVideo)
        return m_pVideo->QueryVideoInterface(riid, ppv);
    return CBaseVideoRenderer::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CJovStereoRenderer::NonDelegatingRelease()
{
    const LONG c = InterlockedDecrement(&m_cRef);
    if (c != 0)
        return static_cast<ULONG>(c);
    // Count pinned at 1 so a Release made during destruction cannot reach zero again and delete a
    // second time.
    m_cRef = 1;
    if (GetCurrentThreadId() == m_dwDrawThreadId) {
        // Destroying here would wait for this very thread; the draw loop ends
        // after this pass and another thread destroys the filter.
        InterlockedExchange(&m_bOrphaned, 1);
        return 0;
    }
    delete this;
    return 0;
}

// Thread entry for a destruction handed off by the draw thread; pv is the filter itself.
DWORD WINAPI CJovStereoRenderer::ReleaseOrphan(LPVOID pv)
{
    delete static_cast<CJovStereoRenderer *>(pv);
    return 0;
}

// ISpecifyPropertyPages

STDMETHODIMP CJovStereoRenderer::GetPages(CAUUID *pPages)
{
    if (!pPages)
        return E_POINTER;
    // One page; the caller frees pElems with CoTaskMemFree. On allocation failure the count goes
    // back to 0 so no caller walks a null array.
    pPages->cElems = 1;
    pPages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pPages->pElems) {
        pPages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pPages->pElems[0] = CLSID_JovStereoRendererPropertyPage;
    return S_OK;
}

// Draw thread

bool CJovStereoRenderer::StartDrawThread()
{
    // An existing thread is kept, so joining a graph while one runs starts no second thread.
    if (ThreadExists())
        return true;
    // A quit left set by an earlier stop would end the new loop at once.
    ResetEvent(m_hQuit);
    if (!Create())
        return false;
    // ThreadProc's first loop answers request 0 with S_OK; any other reply means the thread never
    // reached its draw loop.
    return CallWorker(0) == S_OK;
}

void CJovStereoRenderer::StopDrawThread()
{
    if (!ThreadExists())
        return;
    // The manual-reset quit wakes the main wait as well as any rate-limit or caller-first wait
    // inside a pass.
    SetEvent(m_hQuit);
    // The draw may be waiting on a message sent to a window of this thread
    // (the video window lives here): answer sent messages while waiting.
    while (m_bDrawThreadRunning)
        AnswerSentMessages(10);
    // Close waits for the thread and frees its handle; the id is then cleared so
    // NonDelegatingRelease matches no thread.
    Close();
    m_dwDrawThreadId = 0;
}

DWORD CJovStereoRenderer::ThreadProc()
{
    // Recorded first, so a final Release made on this thread is recognised.
    m_dwDrawThreadId = GetCurrentThreadId();
    InterlockedExchange(&m_bDrawThreadRunning, 1);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    // Start handshake: only request 0 lets the thread reach the draw loop; any other request is
    // refused with E_UNEXPECTED and the wait goes on.
    for (;;) {
        const DWORD request = GetRequest();
        if (request == 0) {
            Reply(S_OK);
            break;
        }
        Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
    DWORD start = GetTickCount();
    double count = 0.0;
    // Asleep until a draw is asked for or the loop must end; the quit event
    // comes first when several are set.
    HANDLE events[3] = {m_hQuit, m_hDrawRequest, m_hDrawOnce};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(3, events, FALSE, INFINITE);
        // A failed wait ends the loop too, as retrying it would spin.
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED)
            break;
        // Set by OnReceiveFirstSample: a new stream counts from zero, otherwise time spent paused
        // would count as draws still owed and the first passes would run past the cap.
        if (InterlockedExchange(&m_bResetRateWindow, 0)) {
            start = GetTickCount();
            count = 0.0;
        }
        if (!LetWaitingCallersGoFirst())
            break;
        // The requests are taken before the draw: one made while it runs
        // (a repaint, a newer sample) brings another pass.
        ResetEvent(m_hDrawRequest);
        ResetEvent(m_hDrawOnce);
        DrawFrame();
        count += 1.0;
        DWORD elapsed = 0;
        // Only the request event is throttled; a repaint on m_hDrawOnce draws at once and leaves
        // elapsed at 0.
        if (woke == WAIT_OBJECT_0 + 1) {
            // Held to the highest draw rate: wait (on the quit event, so a
            // stop is never delayed) until the count fits the time passed.
            elapsed = GetTickCount() - start;
            for (;;) {
                // With count 3, due is 20 ms; at 12 ms elapsed the wait is 20 − 12 + 1 = 9 ms, the
                // +1 covering the dropped fraction.
                const double due = count * 1000.0 / kMaxDrawsPerSecond;
                if (due <= elapsed)
                    break;
                // A set quit ends only this waiting; the outer wait then finds it at once and the
                // loop exits.
                if (WaitForSingleObject(m_hQuit, static_cast<DWORD>(due - elapsed) + 1) == WAIT_OBJECT_0)
                    break;
                elapsed = GetTickCount() - start;
            }
        }
        // After a repaint's pass too: a request made between its wake and
        // the reset above is served by this draw, but it may have been the
        // one that keeps an output drawing continuously.
        if (m_pVideo && m_pVideo->NeedsContinuousRedraw()) {
            // Keeps the loop drawing without a new sample, paced by the rate cap above.
            SetEvent(m_hDrawRequest);
            // elapsed is 0 after a repaint pass, so only throttled passes restart the window.
            if (elapsed > kRateWindowRestartMs) {
                start = GetTickCount();
                count = 0.0;
            }
        }
        if (m_bOrphaned) {
            // The last reference went during this pass: hand the destruction
            // to another thread and touch nothing more here.
            InterlockedExchange(&m_bDrawThreadRunning, 0);
            HANDLE h = CreateThread(nullptr, 0, ReleaseOrphan, this, 0, nullptr);
            if (h)
                CloseHandle(h);
            return 0;
        }
    }
    // Quit is left clear for the next start, and clearing the running flag last lets
    // StopDrawThread move on to Close.
    ResetEvent(m_hQuit);
    InterlockedExchange(&m_bDrawThreadRunning, 0);
    return 0;
}

// A caller waiting for the splitter or the drawing bridge (a setting from
// the window's thread) takes it before the next pass: passes run back to
// back while draws are late, and the caller would otherwise find the lock
// free only between two of them. The loop leaves the locks free for at most
// kCallerFirstMs a pass: a caller that cannot take them then (its thread
// busy elsewhere, perhaps waiting for a draw) never stops the drawing.
// False when the loop must end.
bool CJovStereoRenderer::LetWaitingCallersGoFirst()
{
    // The splitter lock first, then the bridge lock; a missing lock, or one that offers no
    // no-caller event, is skipped.
    for (CCallerFirstLock *lock : {&m_csSplitter, m_pDrawImage ? m_pDrawImage->GetLock() : nullptr}) {
        if (!lock || !lock->NoCallerWaiting())
            continue;
        HANDLE events[2] = {m_hQuit, lock->NoCallerWaiting()};
        // A timeout is not a failure: the pass goes on and draws whether or not the caller got in.
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, kCallerFirstMs);
        if (woke == WAIT_OBJECT_0 || woke == WAIT_FAILED)
            return false;
    }
    return true;
}

HRESULT CJovStereoRenderer::DrawFrame()
{
    // The reference taken just to see whether a source is held is dropped at once, as DrawMuxFrame
    // takes its own.
    if (m_bUseMuxSource) {
        IJovDuvoMuxSource *mux = GetMuxSource();
        if (mux) {
            mux->Release();
            return DrawMuxFrame();
        }
    }
    IMediaSample *sample = nullptr;
    // The caller owns the returned sample and releases it at the end.
    if (FAILED(GetCurrentSample(&sample)))
        return E_FAIL;
    if (!sample)
        return S_OK;
    // A hidden window skips the draw, but the sample stays held for a later pass.
    if (m_pVideo && IsWindowVisible(m_pVideo->GetWindowHWND())) {
        CAutoLock lock(&m_csSplitter);
        if (m_pSplitter) {
            m_pSplitter->SetSample(sample);
            if (m_pVideo->DrawPair(m_pSplitter, false)) {
                // m_nDraws counts pairs that reached the window; m_hDrawn wakes one waiter per
                // such draw.
                InterlockedIncrement(&m_nDraws);
                SetEvent(m_hDrawn);
            }
            // The splitter lets go of the sample right after the draw, so it does not keep one
            // between passes.
            m_pSplitter->ReleaseSamples();
        }
    }
    sample->Release();
    return S_OK;
}

SIZE CJovStereoRenderer::NaturalOutputSize()
{
    // The left view's size is read under the splitter lock, which is released before the bridge
    // lock is taken, so the two are not held together here; {0, 0} with no pair, an empty view or
    // no renderer.
    SIZE view = {0, 0};
    {
        CAnsweringAutoLock splitterLock(&m_csSplitter);
        if (m_pSplitter && m_pSplitter->GetContainer())
            view = m_pSplitter->GetContainer()->GetLeft()->GetOutputSize();
    }
    SIZE out = {0, 0};
    if (view.cx <= 0 || view.cy <= 0 || !m_pDrawImage)
        return out;
    CAnsweringAutoLock bridgeLock(m_pDrawImage->GetLock());
    if (CBaseStereoSampleRenderer *r = m_pDrawImage->GetRenderer())
        r->GetOutputSize(&out, view);
    return out;
}

IJovDuvoMuxSource *CJovStereoRenderer::GetMuxSource()
{
    // Returns an added reference that the caller releases, or nullptr.
    CAutoLock lock(&m_csMux);
    if (m_pMuxSource)
        m_pMuxSource->AddRef();
    return m_pMuxSource;
}

void CJovStereoRenderer::ReleaseMuxSource()
{
    IJovDuvoMuxSource *held;
    {
        // Detached under the lock and released outside it, so the source's Release runs without
        // m_csMux held.
        CAutoLock lock(&m_csMux);
        held = m_pMuxSource;
        m_pMuxSource = nullptr;
    }
    if (held)
        held->Release();
}

HRESULT CJovStereoRenderer::FindMuxSource()
{
    CAutoLock lock(&m_InterfaceLock);
    ReleaseMuxSource();
    if (!m_pGraph)
        return S_OK;
    IJovDuvoMuxSource *mux = nullptr;
    // The first name in kMuxFilterNames that the graph holds ends the search, whether or not that
    // filter offers the interface.
    for (const wchar_t *name : kMuxFilterNames) {
        IBaseFilter *filter = nullptr;
        if (FAILED(m_pGraph->FindFilterByName(name, &filter)) || !filter)
            continue;
        filter->QueryInterface(IID_IJovDuvoMuxSource, reinterpret_cast<void **>(&mux));
        filter->Release();
        break;
    }
    if (!mux)
        return S_OK;
    {
        CAutoLock muxLock(&m_csMux);
        m_pMuxSource = mux;
    }
    // Reset before the mode check: only the direct-source path with a separate layout sets it.
    m_bMuxSeparateSamples = 0;
    // With the direct source off, only the input layout follows the multiplexer's output mode.
    if (!m_bUseMuxSource) {
        // The multiplexer's composed frame arrives through the pin.
        GUID mode = GUID_NULL;
        if (SUCCEEDED(mux->GetOutputMode(&mode)))
            SetInputLayout(StereoOutputToLayoutGuid(mode));
        return S_OK;
    }
    GUID layout = GUID_NULL;
    mux->GetInputLayout(&layout);
    CMediaType left, right;
    mux->GetLeftMediaType(&left);
    mux->GetRightMediaType(&right);
    // Only these two layouts carry one sample per eye; any other arrives as one composed sample
    // typed by the left media type.
    const bool separate = IsEqualGUID(layout, GUID_StereoLayout_Separate) ||
                          IsEqualGUID(layout, GUID_StereoLayout_SeparateInterlaced);
    m_bMuxSeparateSamples = separate ? 1 : 0;
    SetInputLayout(layout);
    CAnsweringAutoLock splitterLock(&m_csSplitter);
    if (!m_pSplitter)
        return S_OK;
    // A splitter that is not the separate kind takes the left type alone.
    if (auto *pair = separate ? dynamic_cast<CSeparateStereoSampleSplitter *>(m_pSplitter) : nullptr)
        pair->SetInputTypes(left, right);
    else
        m_pSplitter->SetInputType(left);
    return S_OK;
}

HRESULT CJovStereoRenderer::DrawMuxFrame()
{
    IJovDuvoMuxSource *mux = GetMuxSource();
    if (!mux)
        return S_OK;
    IMediaSample *left = nullptr, *right = nullptr;
    // A failed get leaves that eye null, and the splitter receives null for it.
    if (FAILED(mux->GetLeftSample(&left)))
        left = nullptr;
    if (m_bMuxSeparateSamples && FAILED(mux->GetRightSample(&right)))
        right = nullptr;
    {
        CAutoLock lock(&m_csSplitter);
        if (m_pSplitter && m_pVideo) {
            // In separate mode each eye's sample goes straight into its half of the pair;
            // otherwise the left sample is split.
            if (m_bMuxSeparateSamples) {
                CStereoSampleContainer *pair = m_pSplitter->GetContainer();
                pair->GetLeft()->SetSample(left);
                pair->GetRight()->SetSample(right);
            } else {
                m_pSplitter->SetSample(left);
            }
            if (m_pVideo->DrawPair(m_pSplitter, false))
                InterlockedIncrement(&m_nDraws);
            m_pSplitter->ReleaseSamples();
        }
    }
    // Released only after the splitter has let go of them.
    if (left)
        left->Release();
    if (right)
        right->Release();
    mux->Release();
    return S_OK;
}

void CJovStereoRenderer::ReleaseSourceInfo()
{
    CAutoLock lock(&m_InterfaceLock);
    if (m_pSourceInfo) {
        m_pSourceInfo->Release();
        m_pSourceInfo = nullptr;
    }
}

bool CJovStereoRenderer::HasCurrentSample() { return !m_CurrentSample.IsEmpty(); }

// IJovStereoRenderer

STDMETHODIMP CJovStereoRenderer::GetCurrentSample(IMediaSample **ppSample)
{
    // E_FAIL for both a null pointer and no held sample; a returned sample carries a reference the
    // caller releases.
    if (!ppSample)
        return E_FAIL;
    *ppSample = m_CurrentSample.Get();
    return *ppSample ? S_OK : E_FAIL;
}

STDMETHODIMP CJovStereoRenderer::GetMediaType(AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_FAIL;
    // Copied under the interface lock, which SetMediaType holds while it replaces m_mtConnection.
    CAutoLock lock(&m_InterfaceLock);
    return CopyMediaType(pmt, &m_mtConnection);
}

STDMETHODIMP CJovStereoRenderer::GetVideoWidth(LONG *pWidth) { return Answer(pWidth, m_nVideoWidth, E_FAIL); }

STDMETHODIMP CJovStereoRenderer::GetVideoHeight(LONG *pHeight)
{
    return Answer(pHeight, m_nVideoHeight, E_FAIL);
}

STDMETHODIMP CJovStereoRenderer::GetLeftFirst(LONG *pLeftFirst)
{
    if (!pLeftFirst || !m_pVideo)
        return E_FAIL;
    // Parity of both flags: a stored value of 0xFFFFFFFF (-1) or a sum past the
    // range must still answer 0 or 1.
    *pLeftFirst = (m_pVideo->GetLeftFirstFlag() ^ m_nFlippedInput) & 1;
    return S_OK;
}

STDMETHODIMP CJovStereoRenderer::SetLeftFirst(LONG leftFirst)
{
    if (!m_pVideo)
        return E_FAIL;
    // With input flipped (1) and order 1 asked, the stored flag is 0, and GetLeftFirst answers 0 ^
    // 1 = 1 again.
    const LONG physical = (m_nFlippedInput ^ leftFirst) & 1;
    if (m_pVideo->GetLeftFirstFlag() != physical) {
        m_pVideo->SetLeftFirstFlag(physical);
        // Redraws only on a change, but saves every time.
        RequestDraw();
    }
    return SaveLeftFirst();
}

HRESULT CJovStereoRenderer::LoadLeftFirst()
{
    HKEY key = OpenViewerKey();
    if (!key)
        return E_FAIL;
    DWORD value = 0, type = 0, size = sizeof(value);
    const LONG rc =
        RegQueryValueExA(key, kLeftFirstValue, nullptr, &type, reinterpret_cast<BYTE *>(&value), &size);
    RegCloseKey(key);
    // A value of another type or size is not an eye order: the default stays.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value))
        return S_OK;
    // A loaded value goes through SetLeftFirst, which also writes it back.
    return SetLeftFirst(static_cast<LONG>(value));
}

HRESULT CJovStereoRenderer::SaveLeftFirst()
{
    LONG leftFirst = 0;
    // Saves the order as callers see it, not the physical flag.
    if (FAILED(GetLeftFirst(&leftFirst)))
        return E_FAIL;
    HKEY key = OpenViewerKey();
    if (!key)
        return E_FAIL;
    DWORD value = static_cast<DWORD>(leftFirst);
    const LONG rc = RegSetValueExA(key, kLeftFirstValue, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                                   sizeof(value));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

void CJovStereoRenderer::RebuildRenderer(REFGUID mode)
{
    const int library = m_pDrawImage->GetDrawLibrary();
    // The device variant is built only in the FullScreen_On state.
    const bool device = m_nFullScreenState == FullScreen_On;
    CBaseStereoSampleRenderer *r = CreateStereoSampleRenderer(mode, library, false, device);
    if (!r) {
        // A mode the factory cannot build falls back to row interlacing, and m_OutputMode records
        // the fallback so later comparisons match the renderer in use; should the fallback fail
        // too, the bridge holds no renderer.
        m_OutputMode = GUID_StereoOutput_RowInterlaced;
        r = CreateStereoSampleRenderer(m_OutputMode, library, false, device);
    }
    m_pDrawImage->SwapRenderer(r);
}

STDMETHODIMP CJovStereoRenderer::SetOutputMode(REFGUID mode)
{
    if (!m_pDrawImage)
        return S_OK;
    // The same mode with a renderer is a no-op; the same mode with none rebuilds.
    if (IsEqualGUID(mode, m_OutputMode) && m_pDrawImage->GetRenderer())
        return S_OK;
    if (!IsEqualGUID(mode, GUID_NULL)) {
        m_OutputMode = mode;
        RebuildRenderer(mode);
    } else {
        // GUID_NULL drops the renderer but keeps m_OutputMode, so that mode can be rebuilt later.
        m_pDrawImage->SwapRenderer(nullptr);
    }
    RequestDraw();
    return S_OK;
}

STDMETHODIMP CJovStereoRenderer::SetDrawLibrary(LONG library)
{
    // The same library keeps its renderer.
    if (m_pDrawImage && m_pDrawImage->SetDrawLibrary(library)) {
        // Rebuilt in the current mode with the new library; with no mode set, any renderer is
        // dropped.
        if (!IsEqualGUID(m_OutputMode, GUID_NULL))
            RebuildRenderer(m_OutputMode);
        else
            m_pDrawImage->SwapRenderer(nullptr);
    }
    // Requested whether or not the library changed.
    RequestDraw();
    return S_OK;
}

STDMETHODIMP CJovStereoRenderer::SetInputLayout(REFGUID layout)
{
    CAutoLock lock(&m_InterfaceLock);
    // A layout the factory does not know gets the HRL splitter.
    CBaseStereoSampleSplitter *splitter = CreateStereoSampleSplitter(layout);
    if (!splitter)
        splitter = CreateStereoSampleSplitter(GUID_StereoLayout_HRL);
    // The new splitter is configured before the swap, while the old one may still be drawing.
    if (splitter && m_mtConnection.IsValid() && m_mtConnection.pbFormat)
        splitter->SetInputType(m_mtConnection);
    {
        CAnsweringAutoLock splitterLock(&m_csSplitter);
        // The Direct3D device thread remakes its textures from the pair drawn
        // last, which lives in the old splitter.
        if (m_pDrawImage)
            m_pDrawImage->ForgetContainer();
        // Deleted under the splitter lock, so no draw pass can be holding the old splitter.
        delete m_pSplitter;
        m_pSplitter = splitter;
    }
    RequestDraw();
    return S_OK;
}

// The bridge's plain settings: a store (and a redraw for those that change
// the placement) or a read back. Neither takes the bridge lock, so neither
// waits for a draw.
template <class Arg, class V>
HRESULT CJovStereoRenderer::SetBridge(bool (CJovStereoDrawImage::*set)(Arg), V value, bool redraw)
{
    if (!m_pDrawImage)
        return E_FAIL;
    (m_pDrawImage->*set)(static_cast<Arg>(value));
    if (redraw)
        RequestDraw();
    return S_OK;
}

template <class R, class Out>
HRESULT CJovStereoRenderer::GetBridge(R (CJovStereoDrawImage::*get)() const, Out *pOut)
{
    if (!m_pDrawImage)
        return E_FAIL;
    return Answer(pOut, (m_pDrawImage->*get)(), E_FAIL);
}

// Runs fn on the current sample renderer under the bridge lock; E_FAIL while
// there is none (a full-screen transition, or after SetOutputMode(GUID_NULL)).
template <class Fn> HRESULT CJovStereoRenderer::WithRenderer(Fn fn)
{
    if (!m_pDrawImage)
        return E_FAIL;
    // fn runs with the bridge lock held, so it must not wait for the draw thread.
    CAnsweringAutoLock lock(m_pDrawImage->GetLock());
    CBaseStereoSampleRenderer *r = m_pDrawImage->GetRenderer();
    if (!r)
        return E_FAIL;
    fn(r);
    return S_OK;
}

// Each use defines a COM setter and getter forwarding to the bridge member of the same name;
// Redraw says whether the setter requests a draw, changed value or not. The two extra corrections
// are stored as float, so setting 0.1 reads back about 0.100000001.
#define JOV_BRIDGE_SETTING(Name, Type, Redraw)                                                               \
    STDMETHODIMP CJovStereoRenderer::Set##Name(Type value)                                                   \
    {                                                                                                        \
        return SetBridge(&CJovStereoDrawImage::Set##Name, value, Redraw);                                    \
    }                                                                                                        \
    STDMETHODIMP CJovStereoRenderer::Get##Name(Type *pValue)                                                 \
    {                                                                                                        \
        return GetBridge(&CJovStereoDrawImage::Get##Name, pValue);                                           \
    }

JOV_BRIDGE_SETTING(Zoom, double, true)
JOV_BRIDGE_SETTING(VerticalCorrection, double, true)
JOV_BRIDGE_SETTING(HorizontalCorrection, double, true)
JOV_BRIDGE_SETTING(ThetaCorrection, double, true)
JOV_BRIDGE_SETTING(BarrelCorrection, double, true)
JOV_BRIDGE_SETTING(ExtraCorrectionA, double, true)
JOV_BRIDGE_SETTING(ExtraCorrectionB, double, true)
JOV_BRIDGE_SETTING(DrawLibraryQuality, LONG, true)
// Colour settings take effect at the next draw, whatever triggers it.
JOV_BRIDGE_SETTING(GammaRed, double, false)
JOV_BRIDGE_SETTING(GammaGreen, double, false)
JOV_BRIDGE_SETTING(GammaBlue, double, false)
JOV_BRIDGE_SETTING(Intensity, double, false)
JOV_BRIDGE_SETTING(ColorTransformType, LONG, false)
#undef JOV_BRIDGE_SETTING

STDMETHODIMP CJovStereoRenderer::GetDrawLibrary(LONG *pLibrary)
{
    // The library has its own setter, as a change there rebuilds the renderer.
    return GetBridge(&CJovStereoDrawImage::GetDrawLibrary, pLibrary);
}

STDMETHODIMP CJovStereoRenderer::GetSourceRectMode(BYTE *pMode)
{
    if (!pMode)
        return E_FAIL;
    // Reads a field of the renderer itself, so it needs the renderer and its lock; E_FAIL while
    // there is none.
    return WithRenderer([&](CBaseStereoSampleRenderer *r) { *pMode = r->m_bUseClipRects ? 1 : 0; });
}

STDMETHODIMP CJovStereoRenderer::SetSourceRectMode(BYTE mode)
{
    return WithRenderer([&](CBaseStereoSampleRenderer *r) { r->m_bUseClipRects = mode != 0; });
}

STDMETHODIMP CJovStereoRenderer::IsStereoOutput(BYTE *pStereo)
{
    if (!pStereo)
        return E_FAIL;
    return WithRenderer([&](CBaseStereoSampleRenderer *r) { *pStereo = r->IsStereoOutput() ? 1 : 0; });
}

STDMETHODIMP CJovStereoRenderer::SetUseMuxSource(short value)
{
    // Any positive value turns it on, zero or negative off; DrawFrame checks it each pass,
    // FindMuxSource at connection.
    m_bUseMuxSource = value > 0 ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CJovStereoRenderer::GetUseMuxSource(short *pValue)
{
    return Answer(pValue, m_bUseMuxSource, E_FAIL);
}

STDMETHODIMP CJovStereoRenderer::SetAuxFlag(short value)
{
    // Same positive rule; while set, ShouldDrawSampleNow draws every sample at once.
    m_bAuxFlag = value > 0 ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CJovStereoRenderer::GetAuxFlag(short *pValue) { return Answer(pValue, m_bAuxFlag, E_FAIL); }

STDMETHODIMP CJovStereoRenderer::SetMediaType(const AM_MEDIA_TYPE *pmt)
{
    if (!pmt)
        return E_FAIL;
    // Wrapped in a CMediaType and handed to the filter's own SetMediaType.
    CMediaType mt(*pmt);
    return SetMediaType(&mt);
}

STDMETHODIMP CJovStereoRenderer::SetCurrentSample(IMediaSample *pSample)
{
    // Without a pin connection, the connection setup runs with no peer: multiplexer, source info
    // and window sizing.
    if (!m_InputPin.IsConnected())
        CompleteConnect(nullptr);
    // No draw is requested here; a Repaint or a later request draws it.
    m_CurrentSample.Replace(pSample);
    return S_OK;
}

STDMETHODIMP CJovStereoRenderer::Repaint()
{
    // One pass on the once event, not rate limited.
    SetEvent(m_hDrawOnce);
    return S_OK;
}

STDMETHODIMP CJovStereoRenderer::GetFlippedInput(LONG *pFlipped)
{
    return Answer(pFlipped, m_nFlippedInput, E_FAIL);
}

STDMETHODIMP CJovStereoRenderer::SetFlippedInput(LONG flipped)
{
    m_nFlippedInput = flipped;
    // The flip is stored first, so the order read here is already under the new flip and
    // SetLeftFirst maps it back to the same physical flag: with flag 1 and new flip 1, the order
    // read is 0, the flag stays 1, nothing redraws and 0 is saved.
    LONG leftFirst = 0;
    if (FAILED(GetLeftFirst(&leftFirst)))
        return E_FAIL;
    SetLeftFirst(leftFirst);
    return S_OK;
}

void CJovStereoRenderer::SetFullScreenState(int state)
{
    if (!m_pDrawImage)
        return;
    // Exchanged first so RebuildRenderer, reached through SetOutputMode, builds for the new state.
    const LONG previous = InterlockedExchange(&m_nFullScreenState, state);
    // Only device output modes change renderer on a transition.
    if (IsDeviceOutputMode(m_OutputMode) && previous != state) {
        if (state < 0) {
            // A negative state drops the renderer; m_OutputMode is kept for rebuilding.
            SetOutputMode(GUID_NULL);
        } else {
            const GUID mode = m_OutputMode;
            // Dropped first so SetOutputMode's same-mode shortcut does not apply and it rebuilds.
            m_pDrawImage->SwapRenderer(nullptr);
            SetOutputMode(mode);
        }
    }
    // Forwarded to whichever renderer the bridge holds now, or none.
    m_pDrawImage->SetFullScreenState(state);
}

// CBaseFilter / CBaseRenderer

CBasePin *CJovStereoRenderer::GetPin(int n)
{
    // A single input pin, at index 0.
    if (n != 0)
        return nullptr;
    m_pInputPin = &m_InputPin;
    return &m_InputPin;
}

STDMETHODIMP CJovStereoRenderer::JoinFilterGraph(IFilterGraph *pGraph, LPCWSTR pName)
{
    // The draw thread lives while the filter is in a graph; on removal it stops before the base
    // class leaves.
    if (pGraph)
        StartDrawThread();
    else
        StopDrawThread();
    return CBaseVideoRenderer::JoinFilterGraph(pGraph, pName);
}

HRESULT CJovStereoRenderer::CheckMediaType(const CMediaType *pmt)
{
    if (!pmt)
        return E_FAIL;
    CMediaType mt(*pmt);
    // Checked on a copy: VideoInfo is converted to VideoInfo2 so one set of checks serves both.
    if (mt.formattype == FORMAT_VideoInfo && FAILED(ConvertVideoInfoToVideoInfo2(&mt)))
        return E_INVALIDARG;
    if (mt.formattype != FORMAT_VideoInfo2 || mt.cbFormat < sizeof(VIDEOINFOHEADER2) || !mt.pbFormat)
        return E_INVALIDARG;
    if (mt.majortype != MEDIATYPE_Video)
        return E_INVALIDARG;
    const auto *vih2 = reinterpret_cast<const VIDEOINFOHEADER2 *>(mt.pbFormat);
    const bool rgb = mt.subtype == MEDIASUBTYPE_RGB32 || mt.subtype == MEDIASUBTYPE_ARGB32 ||
                     mt.subtype == MEDIASUBTYPE_RGB24;
    const WORD bits = vih2->bmiHeader.biBitCount;
    // Only RGB32, ARGB32 or RGB24 with 24 or 32 bits, and progressive; anything else gets
    // E_INVALIDARG.
    if (!rgb || (bits != 24 && bits != 32))
        return E_INVALIDARG;
    if (vih2->dwInterlaceFlags & AMINTERLACE_IsInterlaced)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CJovStereoRenderer::SetMediaType(const CMediaType *pmt)
{
    if (!pmt)
        return E_FAIL;
    CAutoLock lock(&m_InterfaceLock);
    CMediaType mt(*pmt);
    // Stored in VideoInfo form, the reverse of the conversion in CheckMediaType.
    if (mt.formattype == FORMAT_VideoInfo2)
        ConvertVideoInfo2ToVideoInfo(&mt);
    m_mtConnection = mt;
    // The display format is updated only when the block holds a full header.
    if (m_mtConnection.formattype == FORMAT_VideoInfo && m_mtConnection.cbFormat >= sizeof(VIDEOINFOHEADER))
        m_Display.UpdateFormat(reinterpret_cast<VIDEOINFO *>(m_mtConnection.pbFormat));
    if (m_pDrawImage)
        m_pDrawImage->NotifyMediaType(&m_mtConnection);
    m_ImageAllocator.NotifyMediaType(&m_mtConnection);
    // The splitter is told last, under its own lock.
    CAnsweringAutoLock splitterLock(&m_csSplitter);
    if (m_pSplitter)
        m_pSplitter->SetInputType(m_mtConnection);
    return S_OK;
}

HRESULT CJovStereoRenderer::CompleteConnect(IPin *pReceivePin)
{
    CAutoLock lock(&m_InterfaceLock);
    // The base connection runs only with a peer pin.
    if (pReceivePin) {
        HRESULT hr = CBaseVideoRenderer::CompleteConnect(pReceivePin);
        if (FAILED(hr))
            return hr;
        if (m_pDrawImage)
            m_pDrawImage->ResetPaletteVersion();
    }
    FindMuxSource();
    ReadSourceStereoInfo();
    const BITMAPINFOHEADER *bih = GetBitmapInfoHeader(&m_mtConnection);
    // biHeight is negative for a top-down image, so its magnitude is compared.
    const LONG height = bih ? (bih->biHeight < 0 ? -bih->biHeight : bih->biHeight) : 0;
    // Without a header, or with a size unlike the stored one, the window is set up again.
    if (!bih || bih->biWidth != m_nVideoWidth || height != m_nVideoHeight) {
        if (pReceivePin)
            SendNotifyWindow(pReceivePin, m_pVideo->GetWindowHWND());
        m_pDrawImage->SetDrawContext();
        SIZE view = {0, 0};
        {
            CAnsweringAutoLock splitterLock(&m_csSplitter);
            if (m_pSplitter && m_pSplitter->GetContainer())
                view = m_pSplitter->GetContainer()->GetLeft()->GetOutputSize();
        }
        // Ten pixels more than the view, as the control's layout expects.
        m_nVideoWidth = view.cx + 10;
        // A 640 × 480 view gives 650 × 490.
        m_nVideoHeight = view.cy + 10;
        m_pVideo->SetDefaultSourceRect();
        OAHWND owner = 0;
        m_pVideo->get_Owner(&owner);
        // Only an unowned window is sized here.
        if (!owner) {
            m_pVideo->SetDefaultTargetRect();
            m_pVideo->put_Width(m_nVideoWidth);
            m_pVideo->put_Height(m_nVideoHeight);
        }
        m_pVideo->OnVideoSizeChange();
        m_pVideo->ActivateWindow();
    }
    return S_OK;
}

HRESULT CJovStereoRenderer::BreakConnect()
{
    CAutoLock lock(&m_InterfaceLock);
    // Released before the base class breaks the connection.
    m_CurrentSample.Replace(nullptr);
    ReleaseMuxSource();
    ReleaseSourceInfo();
    HRESULT hr = CBaseVideoRenderer::BreakConnect();
    if (FAILED(hr))
        return hr;
    if (m_InputPin.IsConnected()) {
        SendNotifyWindow(m_InputPin.GetConnected(), nullptr);
    }
    m_mtConnection.ResetFormatBuffer();
    return S_OK;
}

HRESULT CJovStereoRenderer::Active()
{
    // Auto show brings up a hidden window before the base class activates, unless the run was
    // aborted.
    if (m_pVideo && m_pVideo->IsAutoShow() && !m_bAbort && !IsWindowVisible(m_pVideo->GetWindowHWND())) {
        SetRepaintStatus(FALSE);
        m_pVideo->PerformanceAlignWindow();
        m_pVideo->DoShowWindow(SW_SHOWNORMAL);
        m_pVideo->DoSetWindowForeground(TRUE);
    }
    return CBaseVideoRenderer::Active();
}

void CJovStereoRenderer::PrepareRender()
{
    // The palette is realised before each render.
    if (m_pVideo)
        m_pVideo->RealisePalette();
}

void CJovStereoRenderer::OnReceiveFirstSample(IMediaSample *pSample)
{
    DoRenderSample(pSample);
    InterlockedExchange(&m_bResetRateWindow, 1);
}

HRESULT CJovStereoRenderer::ShouldDrawSampleNow(IMediaSample *pSample, REFERENCE_TIME *ptrStart,
                                                REFERENCE_TIME *ptrEnd)
{
    // While the flag is set, any sample draws at once, whatever its timestamps.
    if (pSample && m_bAuxFlag)
        return S_OK;
    return CBaseVideoRenderer::ShouldDrawSampleNow(pSample, ptrStart, ptrEnd);
}

HRESULT CJovStereoRenderer::DoRenderSample(IMediaSample *pSample)
{
    // The streaming thread never draws: it stores the sample and wakes the draw thread.
    m_CurrentSample.Replace(pSample);
    RequestDraw();
    return S_OK;
}

HRESULT CJovStereoRenderer::ReadSourceStereoInfo()
{
    CAutoLock lock(&m_InterfaceLock);
    ReleaseSourceInfo();
    if (!m_pGraph)
        return S_OK;
    IEnumFilters *filters = nullptr;
    if (FAILED(m_pGraph->EnumFilters(&filters)) || !filters)
        return S_OK;
    IBaseFilter *f = nullptr;
    // The first filter in enumeration order that offers the interface is kept, and the loop stops
    // there.
    while (!m_pSourceInfo && filters->Next(1, &f, nullptr) == S_OK) {
        f->QueryInterface(IID_IStereoSourceInfo, reinterpret_cast<void **>(&m_pSourceInfo));
        f->Release();
    }
    filters->Release();
    if (!m_pSourceInfo)
        return S_OK;
    short stereo = 0;
    // Only a stereo value of exactly 1 applies the source's settings.
    if (FAILED(m_pSourceInfo->GetIsStereo(&stereo)) || stereo != 1)
        return S_OK;
    GUID layout = GUID_NULL;
    double horizontal = 0, vertical = 0, extraA = 0, extraB = 0, theta = 0;
    // The getters' results are not checked: one that fails leaves its value at 0, and that 0 is
    // stored.
    m_pSourceInfo->GetStereoLayout(&layout);
    m_pSourceInfo->GetHorizontalCorrection(&horizontal);
    m_pSourceInfo->GetVerticalCorrection(&vertical);
    m_pSourceInfo->GetExtraCorrectionA(&extraA);
    m_pSourceInfo->GetExtraCorrectionB(&extraB);
    m_pSourceInfo->GetThetaCorrection(&theta);
    // The corrections are set before the layout.
    SetExtraCorrectionA(extraA);
    SetExtraCorrectionB(extraB);
    SetThetaCorrection(theta);
    SetHorizontalCorrection(horizontal);
    SetVerticalCorrection(vertical);
    SetInputLayout(layout);
    return S_OK;
}
