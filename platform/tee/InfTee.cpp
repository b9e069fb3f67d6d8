/*
 * Runs a tee filter that owns one input pin and a growing list of output pins, and keeps one
 * unconnected output at the end of that list. The input pin calls Deliver and the Deliver*
 * notifications. These walk the outputs by index through OutputAt, so m_csPins is held only for
 * each look-up, and each output copies the sample into its own allocator's buffer. SampleSize
 * tells the outputs how large those buffers must be. Pins are created in the constructor and
 * OnOutputConnected and deleted only in the destructor.
 */
#include "platform/tee/InfTee.h"

#include <new>
#include <string>

#include "platform/tee/InfTeeInputPin.h"
#include "platform/tee/InfTeeOutputPin.h"

CInfTee::CInfTee(LPUNKNOWN outer, HRESULT *phr)
    : CBaseFilter("Infinite Pin Tee", outer, &m_csFilter, CLSID_JovInfTee, phr)
{
    HRESULT hr = S_OK;
    m_input = new (std::nothrow) CInfTeeInputPin(this, &hr);
    if (!m_input) {
        if (phr)
            *phr = E_OUTOFMEMORY;
        return;
    }
    // The pin object exists even when its construction failed, so it stays in m_input for the
    // destructor to delete.
    if (FAILED(hr)) {
        if (phr)
            *phr = hr;
        return;
    }
    // With no outputs yet, this creates "Output1", the tee's first free output.
    hr = OnOutputConnected();
    if (FAILED(hr) && phr)
        *phr = hr;
}

CInfTee::~CInfTee()
{
    // The tee owns every pin it created, and nothing else here deletes them.
    for (CInfTeeOutputPin *pin : m_outputs)
        delete pin;
    delete m_input;
}

int CInfTee::GetPinCount()
{
    CAutoLock lock(&m_csPins);
    // The input is pin 0, so three outputs give a count of 4.
    return 1 + static_cast<int>(m_outputs.size());
}

CBasePin *CInfTee::GetPin(int n)
{
    CAutoLock lock(&m_csPins);
    if (n == 0)
        return m_input;
    // Outputs are pins 1 through size: with two outputs, n = 2 maps to m_outputs[1] and n = 3 is
    // out of range.
    if (n < 0 || n > static_cast<int>(m_outputs.size()))
        return nullptr;
    return m_outputs[static_cast<size_t>(n - 1)];
}

HRESULT CInfTee::OnOutputConnected()
{
    CAutoLock lock(&m_csPins);
    for (CInfTeeOutputPin *pin : m_outputs)
        if (!pin->IsConnected())
            return S_OK;  // a free output is still there
    // Names come from the count: after Output1 and Output2 exist and are connected, the new pin is
    // Output3.
    const std::wstring name = L"Output" + std::to_wstring(m_outputs.size() + 1);
    HRESULT hr = S_OK;
    CInfTeeOutputPin *pin = new (std::nothrow) CInfTeeOutputPin(this, &hr, name.c_str());
    if (!pin)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete pin;
        return hr;
    }
    try {
        m_outputs.push_back(pin);
    } catch (...) {
        delete pin;
        return E_OUTOFMEMORY;
    }
    // Marks the pin set as changed so that enumerators over the tee's pins see the new output.
    IncrementPinVersion();
    return S_OK;
}

bool CInfTee::OutputsAccept(const CMediaType *mt)
{
    for (size_t i = 0; CInfTeeOutputPin *pin = OutputAt(i); ++i) {
        IPin *peer = pin->GetConnected();
        // Unconnected outputs impose nothing, and a single refusing peer rejects the type for the
        // whole tee.
        if (peer && peer->QueryAccept(mt) != S_OK)
            return false;
    }
    return true;
}

CInfTeeOutputPin *CInfTee::OutputAt(size_t i)
{
    CAutoLock lock(&m_csPins);
    return i < m_outputs.size() ? m_outputs[i] : nullptr;
}

template <class Call> void CInfTee::ForEachConnectedOutput(Call call)
{
    for (size_t i = 0; CInfTeeOutputPin *pin = OutputAt(i); ++i)
        if (pin->IsConnected())
            call(pin);
}

// Every delivery walks the outputs one look-up at a time and holds no lock
// while a branch takes the sample: a branch may keep it (a paused renderer
// holds its first frame until it runs, a full allocator waits for a free
// buffer), and the graph asks for the tee's pins while starting it. Outputs
// are only ever added, and deleted with the tee, so a pin once seen stays.
HRESULT CInfTee::Deliver(IMediaSample *sample, const AM_SAMPLE2_PROPERTIES &props)
{
    int tried = 0;
    int failed = 0;
    HRESULT last = S_OK;
    for (size_t i = 0; CInfTeeOutputPin *pin = OutputAt(i); ++i) {
        if (!pin->IsConnected() || !pin->Healthy())
            continue;
        ++tried;
        const HRESULT hr = pin->DeliverCopy(sample, props);
        if (FAILED(hr)) {
            ++failed;
            last = hr;
        }
    }
    // Only a total failure goes upstream. With three connected, healthy outputs of which two fail,
    // the result is S_OK; when all three fail, the last failure is returned.
    return tried > 0 && failed == tried ? last : S_OK;
}

HRESULT CInfTee::DeliverEndOfStream()
{
    ForEachConnectedOutput([](CInfTeeOutputPin *pin) { pin->DeliverEndOfStream(); });
    return S_OK;
}

HRESULT CInfTee::DeliverBeginFlush()
{
    ForEachConnectedOutput([](CInfTeeOutputPin *pin) { pin->DeliverBeginFlush(); });
    return S_OK;
}

HRESULT CInfTee::DeliverEndFlush()
{
    ForEachConnectedOutput([](CInfTeeOutputPin *pin) { pin->DeliverEndFlush(); });
    return S_OK;
}

HRESULT CInfTee::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    ForEachConnectedOutput([&](CInfTeeOutputPin *pin) { pin->DeliverNewSegment(start, stop, rate); });
    return S_OK;
}

long CInfTee::SampleSize()
{
    // The upstream buffer size comes first, so each branch gets buffers as large as any sample the
    // input can receive.
    const long upstream = m_input->UpstreamBufferSize();
    if (upstream > 0)
        return upstream;
    const CMediaType &mt = m_input->CurrentMediaType();
    if (mt.lSampleSize > 0)
        return static_cast<long>(mt.lSampleSize);
    if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        const BITMAPINFOHEADER &bih = reinterpret_cast<const VIDEOINFOHEADER *>(mt.pbFormat)->bmiHeader;
        if (bih.biSizeImage > 0)
            return static_cast<long>(bih.biSizeImage);
        // Rows are padded to whole 32-bit words: a width of 641 at 24 bits gives (15384 + 31) / 32
        // * 4 = 1924 bytes per row, and 480 rows give 923520 bytes. A negative height marks a
        // top-down image, so only its magnitude counts.
        const LONGLONG stride = ((static_cast<LONGLONG>(bih.biWidth) * bih.biBitCount + 31) / 32) * 4;
        const LONGLONG rows = bih.biHeight < 0 ? -static_cast<LONGLONG>(bih.biHeight) : bih.biHeight;
        const LONGLONG size = stride * rows;
        // A size that does not fit a positive long is dropped, which leaves 0 and makes the
        // outputs' DecideBufferSize return VFW_E_SIZENOTSET.
        if (size > 0 && size < 0x7FFFFFFF)
            return static_cast<long>(size);
    }
    return 0;
}

HRESULT CreateInfTee(IBaseFilter **filter)
{
    if (!filter)
        return E_POINTER;
    *filter = nullptr;
    // The registered system tee is preferred, and the project's own is built only when that
    // creation fails.
    if (SUCCEEDED(CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void **>(filter))))
        return S_OK;
    HRESULT hr = S_OK;
    CInfTee *tee = new (std::nothrow) CInfTee(nullptr, &hr);
    if (!tee)
        return E_OUTOFMEMORY;
    // The temporary reference keeps the tee alive through QueryInterface. Releasing it leaves only
    // the caller's reference, or frees the tee when construction or the query failed.
    tee->NonDelegatingAddRef();
    if (SUCCEEDED(hr))
        hr = tee->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(filter));
    tee->NonDelegatingRelease();
    return hr;
}
