// The control's capture and broadcast members: the stereo camera recorded to
// an AVI or Windows Media file, or served over HTTP, while its preview stays
// in the control's window; the camera's sound device; the Windows Media
// profile; and the site lock every member that writes files, opens a port,
// writes the machine-wide registry or fetches from a host-given URL passes.
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

#include <dshow.h>
#include <uuids.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "common/DeadlineCall.h"
#include "common/UrlAllowList.h"
#include "common/WebRead.h"
#include "filters/stereorenderer/IJovStereoRenderer.h"
#include "mux/IJovDuvoMuxSource.h"
#include "pipeline/GraphHelpers.h"
#include "pipeline/PinHelpers.h"
#include "pipeline/StereoFormats.h"
#include "platform/avimux/JovAviMux.h"
#include "platform/com/ComPtr.h"
#include "platform/filewriter/JovFileWriter.h"
#include "platform/propbag/MediaPropertyBag.h"
#include "platform/netsink/WMNetworkSinkStandIn.h"
#include "platform/tee/InfTee.h"
#include "platform/wmwriter/WMWriterStandIn.h"

namespace {

// Whether the writer can open its file. The writers open it only once the
// graph runs, and the platform's graph may start its filters after Run has
// answered, where an open that fails never reaches the answer: the file is
// opened here first as the writers open it (for writing, shared for
// reading), and removed again when it was not there before.
HRESULT CanWriteFile(const std::wstring &name)
{
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        return e ? HRESULT_FROM_WIN32(e) : E_FAIL;
    }
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(file);
    if (!existed)
        DeleteFileW(name.c_str());
    return S_OK;
}

constexpr char kCameraKeyFormat[] = "Software\\%s\\Camera";
constexpr char kMakerKey[] = "Quendara";
constexpr char kAudioSourceValue[] = "AudioSource";
constexpr DWORD kMaxAudioSourceBytes = 260;
constexpr size_t kMaxOutputPath = MAX_PATH - 1;
// Clients one broadcast serves at once.
constexpr DWORD kMaxBroadcastClients = 2;

// Names that open a device instead of a file, in any folder and with any
// extension.
constexpr const char *kDeviceNames[] = {
    "con",  "prn",  "aux",  "nul",  "conin$", "conout$", "clock$", "com1", "com2",
    "com3", "com4", "com5", "com6", "com7",   "com8",    "com9",   "lpt1", "lpt2",
    "lpt3", "lpt4", "lpt5", "lpt6", "lpt7",   "lpt8",    "lpt9",
};

std::wstring Widen(const std::string &s)
{
    if (s.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

std::string Narrow(const wchar_t *w, size_t chars)
{
    if (!w || !chars)
        return std::string();
    const int n = WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(chars), nullptr, 0, nullptr, nullptr);
    std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, 0, w, static_cast<int>(chars), &s[0], n, nullptr, nullptr);
    return s;
}

bool IsDeviceName(const std::string &component)
{
    std::string base;
    for (char c : component) {
        if (c == '.' || c == ':')
            break;
        base += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    while (!base.empty() && base.back() == ' ')
        base.pop_back();
    for (const char *d : kDeviceNames)
        if (base == d)
            return true;
    return false;
}

HRESULT AddNamedFilter(IGraphBuilder *graph, IBaseFilter *filter, const wchar_t *name)
{
    return graph && filter ? graph->AddFilter(filter, name) : E_POINTER;
}

// The filter's first pin of a direction.
HRESULT FirstPin(IBaseFilter *filter, PIN_DIRECTION direction, IPin **pin)
{
    *pin = nullptr;
    if (!filter)
        return E_POINTER;
    HRESULT hr = FindPinByCategory(filter, pin, direction, 0, GUID_NULL);
    return SUCCEEDED(hr) && *pin ? S_OK : E_FAIL;
}

// The filter's first output (input) pin that is not connected yet.
HRESULT FreePin(IBaseFilter *filter, PIN_DIRECTION direction, IPin **pin)
{
    *pin = nullptr;
    ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(&pins)))
        return E_FAIL;
    IPin *p = nullptr;
    while (pins->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        IPin *peer = nullptr;
        if (SUCCEEDED(p->QueryDirection(&d)) && d == direction &&
            p->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED) {
            *pin = p;
            return S_OK;
        }
        if (peer)
            peer->Release();
        p->Release();
    }
    return E_FAIL;
}

}  // namespace

// ---- the site lock

HRESULT CJovMediaPlayerXCtrl::CheckSiteAllows()
{
    IOleClientSite *site = ClientSite();
    if (!site)
        return S_OK;
    ComPtr<IMoniker> document;
    // A host that shows no document has no container moniker: a desktop program.
    if (FAILED(site->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, &document)) || !document)
        return S_OK;
    ComPtr<IBindCtx> bind;
    LPOLESTR name = nullptr;
    std::string url;
    if (SUCCEEDED(CreateBindCtx(0, &bind)) &&
        SUCCEEDED(document->GetDisplayName(bind.Get(), nullptr, &name)) && name) {
        // A page named with characters the 8-bit text cannot hold is no page of ours.
        bool plain = true;
        for (const wchar_t *p = name; *p; ++p)
            plain = plain && *p > 0x20 && *p < 0x7f;
        if (plain)
            url = Narrow(name, wcslen(name));
    }
    if (name)
        CoTaskMemFree(name);
    // A document whose location cannot be read is not trusted either.
    return !url.empty() && IsAllowedSiteUrl(url.c_str()) ? S_OK : E_ACCESSDENIED;
}

// ---- automation members

long CJovMediaPlayerXCtrl::OpenWMEHttpHost(std::string audio, long port, std::string profile)
{
    const HRESULT allowed = CheckSiteAllows();
    if (FAILED(allowed))
        return allowed;
    Close();
    return BuildCaptureGraphWM(audio, port, std::string(), true, profile, !audio.empty(), 0, 0);
}

long CJovMediaPlayerXCtrl::OpenWMEWebHost(long port, std::string profile, long, double, long width,
                                          long height, AxBool hasSound, AxBool)
{
    const HRESULT allowed = CheckSiteAllows();
    if (FAILED(allowed))
        return allowed;
    Close();
    return BuildCaptureGraphWM(std::string(), port, std::string(), true, profile, static_cast<bool>(hasSound),
                               width, height);
}

long CJovMediaPlayerXCtrl::OpenWMEFileCapture(std::string audio, std::string profile, std::string output)
{
    const HRESULT allowed = CheckSiteAllows();
    if (FAILED(allowed))
        return allowed;
    Close();
    return BuildCaptureGraphWM(audio, 0, output, true, profile, !audio.empty(), 0, 0);
}

long CJovMediaPlayerXCtrl::OpenWMEFileCapture2(std::string output, std::string audio, std::string profile,
                                               long, double, long width, long height, AxBool hasSound, AxBool)
{
    const HRESULT allowed = CheckSiteAllows();
    if (FAILED(allowed))
        return allowed;
    Close();
    return BuildCaptureGraphWM(audio, 0, output, true, profile, static_cast<bool>(hasSound), width, height);
}

long CJovMediaPlayerXCtrl::OpenDSFileCapture(std::string audio, std::string audioCompressor,
                                             std::string videoCompressor, std::string output)
{
    const HRESULT allowed = CheckSiteAllows();
    if (FAILED(allowed))
        return allowed;
    Close();
    return BuildCaptureGraphAVI(audio, audioCompressor, videoCompressor, output, !audio.empty(), true, -1,
                                -1.0, 0, 0);
}

// Kept for hosts that call it; it records nothing.
long CJovMediaPlayerXCtrl::OpenDSFileCapture2(std::string, std::string, std::string, std::string, long,
                                              double, long, long, AxBool, AxBool)
{
    return S_OK;
}

// Conferencing is not offered; the members stay for the hosts' wrappers.
long CJovMediaPlayerXCtrl::ConferenceConnect(std::string, long, std::string) { return E_FAIL; }
long CJovMediaPlayerXCtrl::ConferenceDuvoCameraSingle(std::string, long, double, std::string, long,
                                                      std::string)
{
    return E_FAIL;
}
long CJovMediaPlayerXCtrl::ConferenceDuvoCamera(std::string, std::string, short, double, std::string, long,
                                                std::string)
{
    return E_FAIL;
}

// ---- helpers

void CJovMediaPlayerXCtrl::ReadCameraAudioSource(std::string &name)
{
    char path[64];
    snprintf(path, sizeof path, kCameraKeyFormat, kMakerKey);
    HKEY key = nullptr;
    // The 32-bit view, where the desktop programs keep their camera values.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_READ | KEY_WRITE | KEY_WOW64_32KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    char value[kMaxAudioSourceBytes + 1] = {};
    DWORD type = 0, size = kMaxAudioSourceBytes;
    if (RegQueryValueExA(key, kAudioSourceValue, nullptr, &type, reinterpret_cast<BYTE *>(value), &size) ==
            ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && size <= kMaxAudioSourceBytes)
        name.assign(value, strnlen(value, size));
    RegCloseKey(key);
}

std::string CJovMediaPlayerXCtrl::LoadWMProfile(const std::string &location)
{
    if (location.empty())
        return std::string();
    std::vector<BYTE> bytes;
    bool read = false;
    const std::wstring wide = Widen(location);
    // Only network locations go through the URL moniker; a plain path is a
    // file. A server may accept and then never answer: the read runs on a
    // worker under the open's deadline, into bytes of its own that are taken
    // only when it came back in time.
    if (location.find("://") != std::string::npos) {
        auto fetched = std::make_shared<std::vector<BYTE>>();
        const auto stop = std::make_shared<jov::WebReadStop>();
        const HRESULT hr = jov::CallWithDeadline(
            [wide, fetched, stop]() -> HRESULT {
                if (jov::IsWebLocation(wide.c_str())) {
                    // A web read is stopped at the same deadline (its own
                    // limit is the backstop), follows redirects only within
                    // the allowed sites, and refuses a profile larger than
                    // any real one as soon as the server announces it.
                    return jov::ReadWebBytes(wide.c_str(), jov::kDecoderAnswerMs + jov::kWebReadBackstopMs,
                                             kMaxProfileBytes, fetched.get(), stop.get());
                }
                ComPtr<IStream> stream;
                if (FAILED(URLOpenBlockingStreamW(nullptr, wide.c_str(), &stream, 0, nullptr)) || !stream)
                    return E_FAIL;
                STATSTG stat{};
                // The size is the server's word: a profile larger than any real
                // one is refused rather than read into memory.
                if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > kMaxProfileBytes)
                    return E_FAIL;
                fetched->resize(static_cast<size_t>(stat.cbSize.QuadPart));
                ULONG got = 0;
                ULONG total = 0;
                while (total < fetched->size() &&
                       SUCCEEDED(stream->Read(fetched->data() + total, static_cast<ULONG>(fetched->size() - total),
                                              &got)) &&
                       got > 0)
                    total += got;
                fetched->resize(total);
                return S_OK;
            },
            jov::kDecoderAnswerMs);
        if (hr == jov::kNoAnswerInTime)
            stop->Stop();
        if (hr == S_OK) {
            bytes.swap(*fetched);
            read = true;
        }
    }
    if (!read) {
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return std::string();
        LARGE_INTEGER size{};
        if (GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
            static_cast<ULONGLONG>(size.QuadPart) <= kMaxProfileBytes) {
            bytes.resize(static_cast<size_t>(size.QuadPart));
            DWORD got = 0;
            if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr))
                got = 0;
            bytes.resize(got);
        }
        CloseHandle(file);
    }
    size_t chars = bytes.size() / sizeof(wchar_t);
    const wchar_t *text = reinterpret_cast<const wchar_t *>(bytes.data());
    if (chars && text[0] == 0xFEFF) {
        ++text;
        --chars;
    }
    return Narrow(text, wcsnlen(text, chars));
}

HRESULT CJovMediaPlayerXCtrl::CheckOutputPath(const std::string &path)
{
    if (path.empty() || path.size() > kMaxOutputPath)
        return E_INVALIDARG;
    // The Win32 device namespaces are no place for a recording.
    if (path.compare(0, 4, "\\\\.\\") == 0 || path.compare(0, 4, "\\\\?\\") == 0 ||
        path.find("://") != std::string::npos)
        return E_INVALIDARG;
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // A colon only after a drive letter: elsewhere it names a stream.
        if (c < 0x20 || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|' ||
            (c == ':' && i != 1))
            return E_INVALIDARG;
    }
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = path.size();
        if (IsDeviceName(path.substr(start, end - start)))
            return E_INVALIDARG;
        start = end + 1;
    }
    char full[MAX_PATH];
    char *file = nullptr;
    const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, &file);
    if (n == 0 || n >= MAX_PATH || !file || !*file)
        return E_INVALIDARG;  // no file name (a folder)
    const std::string folder(full, static_cast<size_t>(file - full));
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    const DWORD existing = GetFileAttributesA(full);
    if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY))
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CJovMediaPlayerXCtrl::WriteAviStereoInfo(IBaseFilter *aviMux)
{
    ComPtr<IPersistMediaPropertyBag> persist;
    HRESULT hr = aviMux->QueryInterface(IID_IPersistMediaPropertyBag,
                                        reinterpret_cast<void **>(persist.GetAddressOf()));
    if (SUCCEEDED(hr))
        hr = persist->InitNew();
    ComPtr<IMediaPropertyBag> bag;
    if (SUCCEEDED(hr))
        hr = CreateMediaPropertyBag(&bag);
    if (FAILED(hr))
        return hr;
    GUID mode = GUID_NULL;
    if (m_mux && SUCCEEDED(m_mux->GetOutputMode(&mode)) && !IsEqualGUID(mode, GUID_NULL)) {
        WCHAR text[40];
        StringFromGUID2(StereoOutputToLayoutGuid(mode), text, 40);
        VARIANT value;
        VariantInit(&value);
        V_VT(&value) = VT_BSTR;
        V_BSTR(&value) = SysAllocString(text);
        hr = V_BSTR(&value) ? bag->Write(L"INFO/SPLT", &value) : E_OUTOFMEMORY;
        VariantClear(&value);
        if (FAILED(hr))
            return hr;
    }
    // The bag's values go into the mux (Load: from the bag into the object),
    // which writes them as the INFO list of the file's header.
    return persist->Load(bag.Get(), nullptr);
}

void CJovMediaPlayerXCtrl::StopCaptureSource()
{
    // The graph stops its sinks first; a mux that still takes frames once it
    // has written its index (Wine's did) writes them behind it. With the
    // camera stopped first no frame is on its way when the mux finishes.
    if (!m_recording)
        return;
    ComPtr<IBaseFilter> camera;
    if (m_mux &&
        SUCCEEDED(m_mux->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(camera.GetAddressOf()))))
        camera->Stop();
}

void CJovMediaPlayerXCtrl::ReleaseCapture()
{
    m_recording = false;
    if (m_networkSink) {
        m_networkSink->Close();
        SafeRelease(m_networkSink);
    }
}

// ---- graph builders

HRESULT CJovMediaPlayerXCtrl::BuildCaptureGraphAVI(const std::string &audio,
                                                   const std::string &audioCompressor,
                                                   const std::string &videoCompressor,
                                                   const std::string &output, bool sound, bool stereo,
                                                   long outputMode, double frameRate, long width, long height)
{
    std::string audioName = audio;
    if (sound && audioName.empty())
        ReadCameraAudioSource(audioName);
    const bool withSound = sound && !audioName.empty();
    CloseGraph();
    m_playState = 3;
    // A name no file can have fails before any camera is opened.
    if (FAILED(CheckOutputPath(output))) {
        CloseGraph();
        return E_FAIL;
    }

    ComPtr<IBaseFilter> muxFilter, tee, videoCompressorFilter, audioSource, audioCompressorFilter, aviMux,
        writer;
    ComPtr<IPin> muxOut, teeIn, teeOut, videoIn, videoOut, audioOut, audioIn, audioCompOut, rendererIn, aviIn,
        aviOut, writerIn;
    ComPtr<IConfigAviMux> configMux;
    ComPtr<IConfigInterleaving> interleaving;
    ComPtr<IFileSinkFilter> sink;
    auto fail = [this]() -> HRESULT {
        CloseGraph();
        return E_FAIL;
    };

    if (FAILED(CreateGraphWithCaptureBuilder(&CreateSystemFilterGraph)))
        return fail();
    if (FAILED(
            AddMuxSource(m_graph, &muxFilter, &m_mux, true, stereo, outputMode, frameRate, width, height)) ||
        FAILED(FirstPin(muxFilter.Get(), PINDIR_OUTPUT, &muxOut)))
        return fail();
    if (FAILED(CreateInfTee(&tee)) || FAILED(AddNamedFilter(m_graph, tee.Get(), L"Video Splitter")) ||
        FAILED(FirstPin(tee.Get(), PINDIR_INPUT, &teeIn)))
        return fail();
    if (!videoCompressor.empty() &&
        (FAILED(AddFilterByMonikerName(videoCompressor.c_str(), m_graph, &videoCompressorFilter,
                                       "Video Compressor")) ||
         FAILED(FirstPin(videoCompressorFilter.Get(), PINDIR_INPUT, &videoIn)) ||
         FAILED(FirstPin(videoCompressorFilter.Get(), PINDIR_OUTPUT, &videoOut))))
        return fail();
    if (withSound) {
        if (FAILED(AddFilterByMonikerName(audioName.c_str(), m_graph, &audioSource, "Audio Source")) ||
            FAILED(FirstPin(audioSource.Get(), PINDIR_OUTPUT, &audioOut)))
            return fail();
        if (!audioCompressor.empty() &&
            (FAILED(AddFilterByMonikerName(audioCompressor.c_str(), m_graph, &audioCompressorFilter,
                                           "Audio Compressor")) ||
             FAILED(FirstPin(audioCompressorFilter.Get(), PINDIR_INPUT, &audioIn)) ||
             FAILED(FirstPin(audioCompressorFilter.Get(), PINDIR_OUTPUT, &audioCompOut))))
            return fail();
    }
    if (FAILED(AddStereoRenderer(m_graph, &m_rendererFilter, &m_jov)) ||
        FAILED(FirstPin(m_rendererFilter, PINDIR_INPUT, &rendererIn)))
        return fail();
    // The platform's mux only where it takes the property bag (and with it
    // sound and files past 2 GiB), otherwise the project's own.
    if (FAILED(CreateAviMux(&aviMux)) || FAILED(AddNamedFilter(m_graph, aviMux.Get(), L"AVI Multiplexer")) ||
        FAILED(
            aviMux->QueryInterface(IID_IConfigAviMux, reinterpret_cast<void **>(configMux.GetAddressOf()))) ||
        FAILED(aviMux->QueryInterface(IID_IConfigInterleaving,
                                      reinterpret_cast<void **>(interleaving.GetAddressOf()))) ||
        FAILED(FirstPin(aviMux.Get(), PINDIR_INPUT, &aviIn)) ||
        FAILED(FirstPin(aviMux.Get(), PINDIR_OUTPUT, &aviOut)))
        return fail();
    if (FAILED(CreateFileWriter(&writer)) || FAILED(AddNamedFilter(m_graph, writer.Get(), L"File Writer")) ||
        FAILED(writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(sink.GetAddressOf()))) ||
        FAILED(FirstPin(writer.Get(), PINDIR_INPUT, &writerIn)))
        return fail();

    m_mux->SetAnalyseFrames(1);
    m_jov->SetUseMuxSource(0);

    const std::wstring file = Widen(output);
    if (FAILED(sink->SetFileName(file.c_str(), nullptr)))
        return fail();

    if (FAILED(m_graph->Connect(muxOut.Get(), teeIn.Get())))
        return fail();
    if (FAILED(FreePin(tee.Get(), PINDIR_OUTPUT, &teeOut)))
        return fail();
    if (videoCompressorFilter) {
        if (FAILED(m_graph->Connect(teeOut.Get(), videoIn.Get())) ||
            FAILED(m_graph->Connect(videoOut.Get(), aviIn.Get())))
            return fail();
    } else if (FAILED(m_graph->Connect(teeOut.Get(), aviIn.Get()))) {
        return fail();
    }
    ComPtr<IPin> previewOut;
    if (FAILED(FreePin(tee.Get(), PINDIR_OUTPUT, &previewOut)) ||
        FAILED(m_graph->Connect(previewOut.Get(), rendererIn.Get())))
        return fail();

    if (FAILED(WriteAviStereoInfo(aviMux.Get())))
        return fail();

    if (withSound) {
        ComPtr<IPin> aviAudioIn;
        if (FAILED(FreePin(aviMux.Get(), PINDIR_INPUT, &aviAudioIn)))
            return fail();
        if (audioCompressorFilter) {
            if (FAILED(m_graph->Connect(audioOut.Get(), audioIn.Get())) ||
                FAILED(m_graph->Connect(audioCompOut.Get(), aviAudioIn.Get())))
                return fail();
        } else if (FAILED(m_graph->Connect(audioOut.Get(), aviAudioIn.Get()))) {
            return fail();
        }
    }

    configMux->SetOutputCompatibilityIndex(FALSE);
    configMux->SetMasterStream(withSound ? 1 : 0);
    interleaving->put_Mode(INTERLEAVE_CAPTURE);
    if (FAILED(m_graph->Connect(aviOut.Get(), writerIn.Get())))
        return fail();
    // A file the writer cannot open is the writer's error, not a recording.
    const HRESULT open = CanWriteFile(file);
    if (FAILED(open)) {
        fail();
        return open;
    }

    AttachGraphInterfaces();
    m_liveSource = 1;
    m_playState = 0;
    m_recording = true;
    const HRESULT hr = Play();
    if (FAILED(hr))
        fail();  // nothing half-built stays; the answer is Play's own
    return hr;
}

HRESULT CJovMediaPlayerXCtrl::BuildCaptureGraphWM(const std::string &audio, long port,
                                                  const std::string &output, bool profileIsFile,
                                                  const std::string &profile, bool sound, long, long)
{
    std::string audioName = audio;
    if (sound && audioName.empty())
        ReadCameraAudioSource(audioName);
    const bool withSound = sound && !audioName.empty();
    CloseGraph();
    if (!output.empty() && FAILED(CheckOutputPath(output)))
        return E_FAIL;

    ComPtr<IBaseFilter> muxFilter, audioSource, audioTee, videoTee, encoder;
    ComPtr<IPin> muxOut, audioOut, audioTeeIn, videoTeeIn, videoTeeOut, rendererIn, encoderIn;
    ComPtr<IWMProfileManager> manager;
    ComPtr<IWMProfileManager2> manager2;
    ComPtr<IWMProfile> wmProfile;
    ComPtr<IServiceProvider> services;
    ComPtr<IWMWriterAdvanced2> writer;
    ComPtr<IWMHeaderInfo> header;
    ComPtr<IConfigAsfWriter> config;
    ComPtr<IFileSinkFilter> sink;
    auto fail = [this]() -> HRESULT {
        CloseGraph();
        return E_FAIL;
    };

    if (FAILED(CreateGraphWithCaptureBuilder(&CreateSystemFilterGraph)))
        return fail();
    if (FAILED(AddMuxSource(m_graph, &muxFilter, &m_mux, true, true, -1, -1.0, 0, 0)))
        return fail();
    m_playState = 3;

    if (FAILED(JovWMCreateProfileManager(&manager)) ||
        FAILED(manager->QueryInterface(IID_IWMProfileManager2,
                                       reinterpret_cast<void **>(manager2.GetAddressOf()))))
        return fail();
    // A profile text shorter than this is no profile (a missing file reads empty).
    constexpr size_t kMinProfileChars = 20;
    const std::string text = profileIsFile ? LoadWMProfile(profile) : profile;
    if (text.size() < kMinProfileChars)
        return fail();
    const std::wstring wideText = Widen(text);
    if (FAILED(manager2->LoadProfileByData(wideText.c_str(), &wmProfile)))
        return fail();

    if (FAILED(FirstPin(muxFilter.Get(), PINDIR_OUTPUT, &muxOut)))
        return fail();
    if (withSound &&
        (FAILED(AddFilterByMonikerName(audioName.c_str(), m_graph, &audioSource, "Audio Source")) ||
         FAILED(FirstPin(audioSource.Get(), PINDIR_OUTPUT, &audioOut)) || FAILED(CreateInfTee(&audioTee)) ||
         FAILED(AddNamedFilter(m_graph, audioTee.Get(), L"Audio Splitter")) ||
         FAILED(FirstPin(audioTee.Get(), PINDIR_INPUT, &audioTeeIn))))
        return fail();
    if (FAILED(CreateInfTee(&videoTee)) ||
        FAILED(AddNamedFilter(m_graph, videoTee.Get(), L"Video Splitter")) ||
        FAILED(FirstPin(videoTee.Get(), PINDIR_INPUT, &videoTeeIn)))
        return fail();
    if (FAILED(AddStereoRenderer(m_graph, &m_rendererFilter, &m_jov)) ||
        FAILED(FirstPin(m_rendererFilter, PINDIR_INPUT, &rendererIn)))
        return fail();

    if (FAILED(JovCreateWMAsfWriterFilter(&encoder)) ||
        FAILED(AddNamedFilter(m_graph, encoder.Get(), L"Encoder")) ||
        FAILED(encoder->QueryInterface(IID_IServiceProvider,
                                       reinterpret_cast<void **>(services.GetAddressOf()))) ||
        FAILED(services->QueryService(IID_IWMWriterAdvanced2, IID_IWMWriterAdvanced2,
                                      reinterpret_cast<void **>(writer.GetAddressOf()))))
        return fail();
    encoder->QueryInterface(IID_IWMHeaderInfo, reinterpret_cast<void **>(header.GetAddressOf()));
    if (FAILED(encoder->QueryInterface(IID_IConfigAsfWriter,
                                       reinterpret_cast<void **>(config.GetAddressOf()))) ||
        FAILED(encoder->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void **>(sink.GetAddressOf()))))
        return fail();

    m_mux->SetAnalyseFrames(1);
    ApplySplitter();
    m_jov->SetUseMuxSource(0);

    if (FAILED(config->ConfigureFilterUsingProfile(wmProfile.Get())) ||
        FAILED(FirstPin(encoder.Get(), PINDIR_INPUT, &encoderIn)))
        return fail();

    if (!output.empty()) {
        const std::wstring file = Widen(output);
        if (FAILED(sink->SetFileName(file.c_str(), nullptr)))
            return fail();
    } else {
        // The writer wants a file name before its sinks can change; the file
        // sink then goes, so that the writer only serves the network.
        WCHAR folder[MAX_PATH + 1] = L"";
        const DWORD n = GetTempPathW(MAX_PATH, folder);
        std::wstring temp = n > 0 && n < MAX_PATH ? std::wstring(folder, n) : std::wstring(L".\\");
        temp += L"temp.asf";
        if (FAILED(sink->SetFileName(temp.c_str(), nullptr)) || FAILED(writer->RemoveSink(nullptr)))
            return fail();
    }

    if (port > 0) {
        ComPtr<IWMAddressAccess2> access;
        DWORD portNumber = static_cast<DWORD>(port);
        if (FAILED(JovWMCreateWriterNetworkSink(&m_networkSink)) ||
            FAILED(m_networkSink->SetNetworkProtocol(WMT_PROTOCOL_HTTP)) ||
            FAILED(writer->AddSink(m_networkSink)) || FAILED(writer->SetLiveSource(TRUE)) ||
            FAILED(m_networkSink->Open(&portNumber)) ||
            FAILED(m_networkSink->SetMaximumClients(kMaxBroadcastClients)) ||
            FAILED(m_networkSink->QueryInterface(IID_IWMAddressAccess2,
                                                 reinterpret_cast<void **>(access.GetAddressOf()))))
            return fail();
        // No address restrictions: every entry of both lists goes.
        for (WM_AETYPE list : {WM_AETYPE_EXCLUDE, WM_AETYPE_INCLUDE}) {
            DWORD count = 0;
            while (SUCCEEDED(access->GetAccessEntryCount(list, &count)) && count > 0)
                if (FAILED(access->RemoveAccessEntry(list, 0)))
                    return fail();
        }
    }

    if (FAILED(m_graph->Connect(muxOut.Get(), videoTeeIn.Get())) ||
        FAILED(FreePin(videoTee.Get(), PINDIR_OUTPUT, &videoTeeOut)) ||
        FAILED(m_graph->Connect(videoTeeOut.Get(), rendererIn.Get())) ||
        FAILED(ConnectFilters(m_graph, videoTee.Get(), encoder.Get())))
        return fail();
    if (withSound && (FAILED(m_graph->Connect(audioOut.Get(), audioTeeIn.Get())) ||
                      FAILED(ConnectFilters(m_graph, audioTee.Get(), encoder.Get()))))
        return fail();

    GUID mode = GUID_NULL;
    if (header && SUCCEEDED(m_mux->GetOutputMode(&mode)) && !IsEqualGUID(mode, GUID_NULL)) {
        const DWORD layout = static_cast<DWORD>(StereoLayoutGuidToIndex(StereoOutputToLayoutGuid(mode)));
        if (FAILED(header->SetAttribute(0, L"splitter", WMT_TYPE_DWORD,
                                        reinterpret_cast<const BYTE *>(&layout), sizeof layout)))
            return fail();
    }
    if (!output.empty()) {
        // A file the writer cannot open is the writer's error, not a recording.
        const HRESULT open = CanWriteFile(Widen(output));
        if (FAILED(open)) {
            fail();
            return open;
        }
    }

    AttachGraphInterfaces();
    m_liveSource = 1;
    m_playState = 0;
    m_recording = true;
    const HRESULT hr = Play();
    if (FAILED(hr))
        fail();  // nothing half-built stays; the answer is Play's own
    return hr;
}
