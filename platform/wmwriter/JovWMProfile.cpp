#include "platform/wmwriter/JovWMProfile.h"

#include <new>

namespace {

// Scoped holder for the critical section, so every return path inside a locked method leaves it.
class Lock {
public:
    explicit Lock(CRITICAL_SECTION *cs) : m_cs(cs) { EnterCriticalSection(cs); }
    ~Lock() { LeaveCriticalSection(m_cs); }

private:
    CRITICAL_SECTION *m_cs;
};

}  // namespace

CJovWMProfile *CJovWMProfile::Create() { return new (std::nothrow) CJovWMProfile(); }

// Drops the reference held for each stored stream, then deletes the lock, which no thread may
// still be using at this point.
CJovWMProfile::~CJovWMProfile()
{
    for (CJovWMStreamConfig *s : m_streams)
        s->Release();
    DeleteCriticalSection(&m_csStreams);
}

STDMETHODIMP CJovWMProfile::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IWMProfile) {
        *ppv = static_cast<IWMProfile *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CJovWMProfile::AddRef() { return InterlockedIncrement(&m_cRef); }

STDMETHODIMP_(ULONG) CJovWMProfile::Release()
{
    const LONG n = InterlockedDecrement(&m_cRef);
    if (n == 0)
        delete this;
    return n;
}

// Linear search by stream number that returns the vector position or -1. Callers hold m_csStreams
// so the list cannot change during the search.
int CJovWMProfile::IndexOf(WORD number) const
{
    for (size_t i = 0; i < m_streams.size(); ++i) {
        WORD n = 0;
        m_streams[i]->GetStreamNumber(&n);
        if (n == number)
            return static_cast<int>(i);
    }
    return -1;
}

// Works only through the interface, so a configuration from any implementation can be copied. A
// failure on the stream number, the names or the media type releases the partial copy and returns
// that error. A failed bitrate or buffer-window read is skipped, and the copy keeps its default.
HRESULT CJovWMProfile::CopyConfig(IWMStreamConfig *pConfig, CJovWMStreamConfig **ppCopy)
{
    *ppCopy = nullptr;
    if (!pConfig)
        return E_POINTER;
    GUID type = GUID_NULL;
    WORD number = 0;
    HRESULT hr = pConfig->GetStreamType(&type);
    if (SUCCEEDED(hr))
        hr = pConfig->GetStreamNumber(&number);
    if (FAILED(hr))
        return hr;
    CJovWMStreamConfig *copy = CJovWMStreamConfig::Create(type);
    if (!copy)
        return E_OUTOFMEMORY;
    // SetStreamNumber refuses 0 and anything above 127, so such a source fails the whole copy here
    // with NS_E_INVALID_STREAM.
    hr = copy->SetStreamNumber(number);
    WORD cch = 0;
    std::wstring text;
    // Two-call read: the first call asks only for the length in characters, and a length of 0 or 1
    // holds at most the terminator, giving an empty name. The second call fills the buffer, and
    // the result is cut at the first null so the terminator is not kept.
    auto readName = [&](auto getter) {
        cch = 0;
        text.clear();
        if (SUCCEEDED((pConfig->*getter)(nullptr, &cch)) && cch > 1) {
            text.assign(cch, L'\0');
            if (SUCCEEDED((pConfig->*getter)(&text[0], &cch)))
                text.resize(wcsnlen(text.c_str(), text.size()));
            else
                text.clear();
        }
        return text;
    };
    if (SUCCEEDED(hr))
        hr = copy->SetStreamName(readName(&IWMStreamConfig::GetStreamName).c_str());
    if (SUCCEEDED(hr))
        hr = copy->SetConnectionName(readName(&IWMStreamConfig::GetConnectionName).c_str());
    DWORD value = 0;
    if (SUCCEEDED(hr) && SUCCEEDED(pConfig->GetBitrate(&value)))
        copy->SetBitrate(value);
    if (SUCCEEDED(hr) && SUCCEEDED(pConfig->GetBufferWindow(&value)))
        copy->SetBufferWindow(value);
    IWMMediaProps *props = nullptr;
    if (SUCCEEDED(hr) &&
        SUCCEEDED(pConfig->QueryInterface(IID_IWMMediaProps, reinterpret_cast<void **>(&props)))) {
        DWORD cb = 0;
        // A size below sizeof(WM_MEDIA_TYPE) leaves the copy with the media type it was created
        // with. The source writes the format block after the structure in this same buffer.
        // SetMediaType copies those bytes, so the buffer may go away when this block ends.
        if (SUCCEEDED(props->GetMediaType(nullptr, &cb)) && cb >= sizeof(WM_MEDIA_TYPE)) {
            std::vector<BYTE> buffer(cb);
            WM_MEDIA_TYPE *mt = reinterpret_cast<WM_MEDIA_TYPE *>(buffer.data());
            hr = props->GetMediaType(mt, &cb);
            // SetMediaType refuses a media type whose major type differs from the stream type read
            // above, and that fails the copy.
            if (SUCCEEDED(hr))
                hr = copy->SetMediaType(mt);
        }
        props->Release();
    }
    if (FAILED(hr)) {
        copy->Release();
        return hr;
    }
    *ppCopy = copy;
    return S_OK;
}

// IWMProfile

STDMETHODIMP CJovWMProfile::GetVersion(WMT_VERSION *pdwVersion)
{
    if (!pdwVersion)
        return E_POINTER;
    *pdwVersion = WMT_VER_9_0;
    return S_OK;
}

STDMETHODIMP CJovWMProfile::GetName(WCHAR *pwszName, DWORD *pcchName)
{
    Lock lock(&m_csStreams);
    return JovCopyName(m_name, pwszName, pcchName);
}

STDMETHODIMP CJovWMProfile::SetName(const WCHAR *pwszName)
{
    if (!pwszName)
        return E_POINTER;
    Lock lock(&m_csStreams);
    m_name = pwszName;
    return S_OK;
}

STDMETHODIMP CJovWMProfile::GetDescription(WCHAR *pwszDescription, DWORD *pcchDescription)
{
    Lock lock(&m_csStreams);
    return JovCopyName(m_description, pwszDescription, pcchDescription);
}

STDMETHODIMP CJovWMProfile::SetDescription(const WCHAR *pwszDescription)
{
    if (!pwszDescription)
        return E_POINTER;
    Lock lock(&m_csStreams);
    m_description = pwszDescription;
    return S_OK;
}

STDMETHODIMP CJovWMProfile::GetStreamCount(DWORD *pcStreams)
{
    if (!pcStreams)
        return E_POINTER;
    Lock lock(&m_csStreams);
    *pcStreams = static_cast<DWORD>(m_streams.size());
    return S_OK;
}

STDMETHODIMP CJovWMProfile::GetStream(DWORD dwStreamIndex, IWMStreamConfig **ppConfig)
{
    if (!ppConfig)
        return E_POINTER;
    *ppConfig = nullptr;
    Lock lock(&m_csStreams);
    if (dwStreamIndex >= m_streams.size())
        return E_INVALIDARG;
    // A clone goes out, not the stored object, so the caller's changes reach the profile only
    // through ReconfigStream.
    CJovWMStreamConfig *copy = m_streams[dwStreamIndex]->Clone();
    if (!copy)
        return E_OUTOFMEMORY;
    *ppConfig = copy;
    return S_OK;
}

STDMETHODIMP CJovWMProfile::GetStreamByNumber(WORD wStreamNum, IWMStreamConfig **ppConfig)
{
    if (!ppConfig)
        return E_POINTER;
    *ppConfig = nullptr;
    Lock lock(&m_csStreams);
    const int i = IndexOf(wStreamNum);
    if (i < 0)
        return NS_E_INVALID_STREAM;
    // GetStream enters the same critical section again. The thread that holds a critical section
    // may re-enter it, so this does not block.
    return GetStream(static_cast<DWORD>(i), ppConfig);
}

STDMETHODIMP CJovWMProfile::RemoveStream(IWMStreamConfig *pConfig)
{
    if (!pConfig)
        return E_POINTER;
    WORD number = 0;
    HRESULT hr = pConfig->GetStreamNumber(&number);
    if (FAILED(hr))
        return hr;
    return RemoveStreamByNumber(number);
}

STDMETHODIMP CJovWMProfile::RemoveStreamByNumber(WORD wStreamNum)
{
    Lock lock(&m_csStreams);
    const int i = IndexOf(wStreamNum);
    if (i < 0)
        return NS_E_INVALID_STREAM;
    m_streams[i]->Release();
    m_streams.erase(m_streams.begin() + i);
    return S_OK;
}

STDMETHODIMP CJovWMProfile::AddStream(IWMStreamConfig *pConfig)
{
    CJovWMStreamConfig *copy = nullptr;
    HRESULT hr = CopyConfig(pConfig, &copy);
    if (FAILED(hr))
        return hr;
    WORD number = 0;
    copy->GetStreamNumber(&number);
    Lock lock(&m_csStreams);
    // A number already present is refused, which keeps numbers unique so IndexOf finds at most one
    // entry.
    if (number == 0 || IndexOf(number) >= 0) {
        copy->Release();
        return NS_E_INVALID_STREAM;
    }
    m_streams.push_back(copy);
    return S_OK;
}

STDMETHODIMP CJovWMProfile::ReconfigStream(IWMStreamConfig *pConfig)
{
    CJovWMStreamConfig *copy = nullptr;
    HRESULT hr = CopyConfig(pConfig, &copy);
    if (FAILED(hr))
        return hr;
    WORD number = 0;
    copy->GetStreamNumber(&number);
    Lock lock(&m_csStreams);
    const int i = IndexOf(number);
    if (i < 0) {
        copy->Release();
        return NS_E_INVALID_STREAM;
    }
    m_streams[i]->Release();
    // The new copy takes the old one's position, so stream order is kept.
    m_streams[i] = copy;
    return S_OK;
}

STDMETHODIMP CJovWMProfile::CreateNewStream(REFGUID guidStreamType, IWMStreamConfig **ppConfig)
{
    if (!ppConfig)
        return E_POINTER;
    *ppConfig = nullptr;
    // Only video and audio can be created. The new configuration is not part of the profile until
    // the caller passes it to AddStream.
    if (guidStreamType != WMMEDIATYPE_Video && guidStreamType != WMMEDIATYPE_Audio)
        return NS_E_INVALID_STREAM;
    CJovWMStreamConfig *c = CJovWMStreamConfig::Create(guidStreamType);
    if (!c)
        return E_OUTOFMEMORY;
    *ppConfig = c;
    return S_OK;
}

// Mutual exclusion (several bitrates of one content) is not made by this writer.
STDMETHODIMP CJovWMProfile::GetMutualExclusionCount(DWORD *pcME)
{
    if (!pcME)
        return E_POINTER;
    *pcME = 0;
    return S_OK;
}

STDMETHODIMP CJovWMProfile::GetMutualExclusion(DWORD, IWMMutualExclusion **ppME)
{
    if (ppME)
        *ppME = nullptr;
    return E_INVALIDARG;
}

STDMETHODIMP CJovWMProfile::RemoveMutualExclusion(IWMMutualExclusion *) { return E_INVALIDARG; }

STDMETHODIMP CJovWMProfile::AddMutualExclusion(IWMMutualExclusion *) { return E_NOTIMPL; }

STDMETHODIMP CJovWMProfile::CreateNewMutualExclusion(IWMMutualExclusion **ppME)
{
    if (ppME)
        *ppME = nullptr;
    return E_NOTIMPL;
}
