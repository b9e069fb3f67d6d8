/*
 * Builds profiles from PRX text. The text is parsed into an element tree, the root must be a
 * profile element, and each streamconfig child becomes a stream configuration. Each stream's media
 * type is assembled as raw VIDEOINFOHEADER or WAVEFORMATEX bytes. Small readers range-check every
 * numeric attribute and refuse out-of-range values rather than trim them, and any refusal fails
 * the load with ERROR_INVALID_DATA as an HRESULT. Streams enter the profile through its AddStream,
 * which copies them, so each temporary configuration is released afterwards. Empty profiles can
 * also be made; system profiles and saving are not offered.
 */
#include "platform/wmwriter/JovWMProfileManager.h"

#include <uuids.h>
#include <amvideo.h>
#include <mmreg.h>
#include <new>
#include "platform/wmwriter/JovWMProfile.h"
#include "platform/wmwriter/PrxDocument.h"

namespace {

// Returned for text that parses but does not describe a usable profile.
const HRESULT kMalformed = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Bounds on what a profile may ask for; a larger value is refused, not trimmed.
constexpr ULONGLONG kMaxDimension = 16384;
constexpr size_t kMaxCodecData = 1024;

// A numeric attribute within [0, limit]; absent gives fallback.
bool Number(const PrxElement *e, const wchar_t *name, ULONGLONG limit, ULONGLONG fallback, ULONGLONG *value)
{
    // An absent or empty attribute gives the fallback and succeeds. Text PrxNumber cannot read
    // fails, as does a value over the limit. For example, streamnumber uses limit 127 and fallback
    // 0, so "200" fails, while a missing one yields 0, which ReadStream then refuses.
    const std::wstring *text = e ? e->Attribute(name) : nullptr;
    if (!text || text->empty()) {
        *value = fallback;
        return true;
    }
    return PrxNumber(text, value) && *value <= limit;
}

// A signed one (bitmap heights may be negative).
bool Signed(const PrxElement *e, const wchar_t *name, LONG *value)
{
    // Absent or empty gives 0. A leading minus is stripped and the rest is read as unsigned, with
    // the magnitude capped at kMaxDimension. So "-480" gives -480 and "20000" fails. This same
    // bound also covers rectangle edges and pels-per-meter values.
    const std::wstring *text = e ? e->Attribute(name) : nullptr;
    *value = 0;
    if (!text || text->empty())
        return true;
    std::wstring digits = *text;
    bool negative = false;
    if (digits[0] == L'-') {
        negative = true;
        digits.erase(0, 1);
    }
    ULONGLONG v = 0;
    if (!PrxNumber(&digits, &v) || v > kMaxDimension)
        return false;
    *value = negative ? -static_cast<LONG>(v) : static_cast<LONG>(v);
    return true;
}

// bicompression is written as a FOURCC ("WMV3") or as a number.
bool Compression(const std::wstring *text, DWORD *value)
{
    *value = BI_RGB;
    if (!text || text->empty())
        return true;
    ULONGLONG v = 0;
    // Text that reads as a number is taken whole, provided it fits in 32 bits.
    if (PrxNumber(text, &v)) {
        if (v > 0xffffffffULL)
            return false;
        *value = static_cast<DWORD>(v);
        return true;
    }
    // Otherwise it must be exactly four characters, each at most 0x7f. They are packed with the
    // first character in the lowest byte, so "WMV3" gives 'W' | 'M'<<8 | 'V'<<16 | '3'<<24.
    if (text->size() != 4)
        return false;
    DWORD code = 0;
    for (int i = 3; i >= 0; --i) {
        if ((*text)[i] > 0x7f)
            return false;
        code = (code << 8) | static_cast<BYTE>((*text)[i]);
    }
    *value = code;
    return true;
}

bool HexBytes(const std::wstring *text, std::vector<BYTE> *out)
{
    // An absent attribute gives no bytes. The text must have even length and at most kMaxCodecData
    // bytes, that is 2048 characters. Each pair of characters is read as a hex byte through
    // PrxNumber with a 0x prefix, and any pair that cannot be read fails the whole value.
    out->clear();
    if (!text)
        return true;
    if (text->size() % 2 || text->size() / 2 > kMaxCodecData)
        return false;
    for (size_t i = 0; i < text->size(); i += 2) {
        const std::wstring pair = L"0x" + text->substr(i, 2);
        ULONGLONG v = 0;
        if (!PrxNumber(&pair, &v))
            return false;
        out->push_back(static_cast<BYTE>(v));
    }
    return true;
}

bool ReadRect(const PrxElement *e, RECT *r)
{
    *r = {};
    // A missing rectangle element gives all zeros. Each edge that is present goes through Signed,
    // so edges may be negative within kMaxDimension.
    if (!e)
        return true;
    return Signed(e, L"left", &r->left) && Signed(e, L"top", &r->top) && Signed(e, L"right", &r->right) &&
           Signed(e, L"bottom", &r->bottom);
}

HRESULT VideoFormat(const PrxElement *vih, std::vector<BYTE> *format)
{
    // Fills a VIDEOINFOHEADER in place and copies its bytes out; the caller passes a non-null
    // element. The bitmapinfoheader child is required. Width may not be negative, while height may
    // be. biplanes may be at most 1 and defaults to 1, and bibitcount is capped at 64. biSize is
    // set here, not read.
    VIDEOINFOHEADER v = {};
    ULONGLONG n = 0;
    if (!Number(vih, L"dwbitrate", 0xffffffffULL, 0, &n))
        return kMalformed;
    v.dwBitRate = static_cast<DWORD>(n);
    if (!Number(vih, L"dwbiterrorrate", 0xffffffffULL, 0, &n))
        return kMalformed;
    v.dwBitErrorRate = static_cast<DWORD>(n);
    if (!Number(vih, L"avgtimeperframe", 0x7fffffffffffffffULL, 0, &n))
        return kMalformed;
    v.AvgTimePerFrame = static_cast<REFERENCE_TIME>(n);
    if (!ReadRect(vih->Child(L"rcsource"), &v.rcSource) || !ReadRect(vih->Child(L"rctarget"), &v.rcTarget))
        return kMalformed;
    const PrxElement *bmi = vih->Child(L"bitmapinfoheader");
    if (!bmi)
        return kMalformed;
    BITMAPINFOHEADER &b = v.bmiHeader;
    b.biSize = sizeof(BITMAPINFOHEADER);
    if (!Signed(bmi, L"biwidth", &b.biWidth) || !Signed(bmi, L"biheight", &b.biHeight) || b.biWidth < 0)
        return kMalformed;
    if (!Number(bmi, L"biplanes", 1, 1, &n))
        return kMalformed;
    b.biPlanes = static_cast<WORD>(n);
    if (!Number(bmi, L"bibitcount", 64, 0, &n))
        return kMalformed;
    b.biBitCount = static_cast<WORD>(n);
    if (!Compression(bmi->Attribute(L"bicompression"), &b.biCompression))
        return kMalformed;
    if (!Number(bmi, L"bisizeimage", 0xffffffffULL, 0, &n))
        return kMalformed;
    b.biSizeImage = static_cast<DWORD>(n);
    LONG ppm = 0;
    if (!Signed(bmi, L"bixpelspermeter", &ppm))
        return kMalformed;
    b.biXPelsPerMeter = ppm;
    if (!Signed(bmi, L"biypelspermeter", &ppm))
        return kMalformed;
    b.biYPelsPerMeter = ppm;
    // The output is exactly sizeof(VIDEOINFOHEADER) bytes, with no palette or extra data after it.
    format->assign(reinterpret_cast<const BYTE *>(&v), reinterpret_cast<const BYTE *>(&v) + sizeof v);
    return S_OK;
}

HRESULT AudioFormat(const PrxElement *wfx, std::vector<BYTE> *format)
{
    // Each field has its own cap, such as at most 64 channels and 1,000,000 samples per second.
    // Missing fields are 0.
    WAVEFORMATEX w = {};
    ULONGLONG n = 0;
    if (!Number(wfx, L"wformattag", 0xffff, 0, &n))
        return kMalformed;
    w.wFormatTag = static_cast<WORD>(n);
    if (!Number(wfx, L"nchannels", 64, 0, &n))
        return kMalformed;
    w.nChannels = static_cast<WORD>(n);
    if (!Number(wfx, L"nsamplespersec", 1000000, 0, &n))
        return kMalformed;
    w.nSamplesPerSec = static_cast<DWORD>(n);
    if (!Number(wfx, L"navgbytespersec", 0xffffffffULL, 0, &n))
        return kMalformed;
    w.nAvgBytesPerSec = static_cast<DWORD>(n);
    if (!Number(wfx, L"nblockalign", 0xffff, 0, &n))
        return kMalformed;
    w.nBlockAlign = static_cast<WORD>(n);
    if (!Number(wfx, L"wbitspersample", 64, 0, &n))
        return kMalformed;
    w.wBitsPerSample = static_cast<WORD>(n);
    std::vector<BYTE> extra;
    if (!HexBytes(wfx->Attribute(L"codecdata"), &extra))
        return kMalformed;
    // cbSize counts the codec bytes appended after the structure. HexBytes caps them at 1024, so
    // the cast to WORD cannot wrap.
    w.cbSize = static_cast<WORD>(extra.size());
    format->assign(reinterpret_cast<const BYTE *>(&w), reinterpret_cast<const BYTE *>(&w) + sizeof w);
    format->insert(format->end(), extra.begin(), extra.end());
    return S_OK;
}

HRESULT ReadStream(const PrxElement *sc, CJovWMProfile *profile)
{
    // Reads one streamconfig element into a temporary configuration and hands it to the profile.
    // majortype must parse as a GUID, and streamnumber must be 1 to 127.
    GUID major = GUID_NULL;
    ULONGLONG number = 0, bitrate = 0, window = 0;
    if (!PrxGuid(sc->Attribute(L"majortype"), &major) || !Number(sc, L"streamnumber", 127, 0, &number) ||
        number == 0 || !Number(sc, L"bitrate", 0xffffffffULL, 0, &bitrate) ||
        !Number(sc, L"bufferwindow", 0xffffffffULL, 0, &window))
        return kMalformed;
    CJovWMStreamConfig *config = CJovWMStreamConfig::Create(major);
    if (!config)
        return E_OUTOFMEMORY;
    HRESULT hr = config->SetStreamNumber(static_cast<WORD>(number));
    const std::wstring *name = sc->Attribute(L"streamname");
    const std::wstring *input = sc->Attribute(L"inputname");
    if (SUCCEEDED(hr))
        hr = config->SetStreamName(name ? name->c_str() : L"");
    if (SUCCEEDED(hr))
        hr = config->SetConnectionName(input ? input->c_str() : L"");
    // Both values were bounded to 32 bits above, and these setters accept any DWORD.
    config->SetBitrate(static_cast<DWORD>(bitrate));
    config->SetBufferWindow(static_cast<DWORD>(window));
    // Without a wmmediatype child, the stream keeps only the major type set when it was created.
    const PrxElement *mt = sc->Child(L"wmmediatype");
    if (SUCCEEDED(hr) && mt) {
        WM_MEDIA_TYPE type = {};
        type.majortype = major;
        std::vector<BYTE> format;
        ULONGLONG fixed = 0, temporal = 0, sampleSize = 0;
        // A bad subtype or flag sets hr, but the fields below are still filled in. The hr check
        // that follows keeps them from being used.
        if (!PrxGuid(mt->Attribute(L"subtype"), &type.subtype) ||
            !Number(mt, L"bfixedsizesamples", 1, 0, &fixed) ||
            !Number(mt, L"btemporalcompression", 1, 0, &temporal) ||
            !Number(mt, L"lsamplesize", 0xffffffffULL, 0, &sampleSize))
            hr = kMalformed;
        type.bFixedSizeSamples = fixed != 0;
        type.bTemporalCompression = temporal != 0;
        type.lSampleSize = static_cast<ULONG>(sampleSize);
        if (SUCCEEDED(hr)) {
            // With neither format child, the format stays empty and formattype keeps its zero
            // value, giving a media type with no format block.
            if (const PrxElement *vih = mt->Child(L"videoinfoheader")) {
                type.formattype = FORMAT_VideoInfo;
                hr = VideoFormat(vih, &format);
            } else if (const PrxElement *wfx = mt->Child(L"waveformatex")) {
                type.formattype = FORMAT_WaveFormatEx;
                hr = AudioFormat(wfx, &format);
            }
        }
        if (SUCCEEDED(hr)) {
            type.cbFormat = static_cast<ULONG>(format.size());
            // SetMediaType copies the format bytes into the configuration, so the local vector may
            // go away when this block ends.
            type.pbFormat = format.empty() ? nullptr : format.data();
            hr = config->SetMediaType(&type);
        }
    }
    if (SUCCEEDED(hr))
        hr = profile->AddStream(config);
    config->Release();
    return hr;
}

}  // namespace

CJovWMProfileManager *CJovWMProfileManager::Create() { return new (std::nothrow) CJovWMProfileManager(); }

STDMETHODIMP CJovWMProfileManager::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    // All three identities return the same pointer, since IWMProfileManager2 derives from
    // IWMProfileManager.
    if (riid == IID_IUnknown || riid == IID_IWMProfileManager || riid == IID_IWMProfileManager2) {
        *ppv = static_cast<IWMProfileManager2 *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CJovWMProfileManager::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CJovWMProfileManager::Release()
{
    const LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0)
        delete this;
    return n;
}

STDMETHODIMP CJovWMProfileManager::CreateEmptyProfile(WMT_VERSION, IWMProfile **ppProfile)
{
    // The requested version is ignored, and the new profile reports 9.0 from GetVersion.
    if (!ppProfile)
        return E_POINTER;
    *ppProfile = CJovWMProfile::Create();
    return *ppProfile ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CJovWMProfileManager::LoadProfileByID(REFGUID, IWMProfile **ppProfile)
{
    if (ppProfile)
        *ppProfile = nullptr;
    return E_NOTIMPL;  // no system profiles here
}

STDMETHODIMP CJovWMProfileManager::LoadProfileByData(const WCHAR *pwszProfile, IWMProfile **ppProfile)
{
    if (!pwszProfile || !ppProfile)
        return E_POINTER;
    *ppProfile = nullptr;
    CPrxDocument doc;
    HRESULT hr = doc.Parse(pwszProfile);
    if (FAILED(hr))
        return hr;
    const PrxElement *root = doc.Root();
    // The root name is compared without regard to case, and so are the child names below.
    if (_wcsicmp(root->name.c_str(), L"profile") != 0)
        return kMalformed;
    CJovWMProfile *profile = CJovWMProfile::Create();
    if (!profile)
        return E_OUTOFMEMORY;
    const std::wstring *name = root->Attribute(L"name");
    const std::wstring *description = root->Attribute(L"description");
    profile->SetName(name ? name->c_str() : L"");
    profile->SetDescription(description ? description->c_str() : L"");
    // Children other than streamconfig are skipped. The first stream that fails ends the loop, and
    // its error is returned.
    for (const auto &child : root->children) {
        if (_wcsicmp(child->name.c_str(), L"streamconfig") != 0)
            continue;
        hr = ReadStream(child.get(), profile);
        if (FAILED(hr))
            break;
    }
    DWORD count = 0;
    if (SUCCEEDED(hr) && (FAILED(profile->GetStreamCount(&count)) || count == 0))
        hr = kMalformed;  // a profile without streams records nothing
    if (FAILED(hr)) {
        // Releasing the only reference frees the partly filled profile.
        profile->Release();
        return hr;
    }
    *ppProfile = profile;
    return S_OK;
}

STDMETHODIMP CJovWMProfileManager::SaveProfile(IWMProfile *, WCHAR *, DWORD *) { return E_NOTIMPL; }

STDMETHODIMP CJovWMProfileManager::GetSystemProfileCount(DWORD *pcProfiles)
{
    if (!pcProfiles)
        return E_POINTER;
    *pcProfiles = 0;
    return S_OK;
}

STDMETHODIMP CJovWMProfileManager::LoadSystemProfile(DWORD, IWMProfile **ppProfile)
{
    if (ppProfile)
        *ppProfile = nullptr;
    return E_INVALIDARG;
}

STDMETHODIMP CJovWMProfileManager::GetSystemProfileVersion(WMT_VERSION *version)
{
    if (!version)
        return E_POINTER;
    *version = static_cast<WMT_VERSION>(m_version);
    return S_OK;
}

STDMETHODIMP CJovWMProfileManager::SetSystemProfileVersion(WMT_VERSION version)
{
    InterlockedExchange(&m_version, version);
    return S_OK;
}
