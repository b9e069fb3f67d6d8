/*
 * Builds the fake microphone filter and its single capture pin. The pin offers one PCM type and
 * fills each 100 ms buffer of 4,410 samples with a 440 Hz sine at amplitude 8,000. Buffer n starts
 * at sample n x 4,410, so the tone runs on without breaks from buffer to buffer. Each delivered
 * buffer is counted in the shared control block.
 */
#include "FakeMicrophone.h"
#include <cmath>
#include <mmreg.h>
#include <new>

CFakeMicrophone::CFakeMicrophone(LPUNKNOWN outer, HRESULT *phr)
    : CFakeLiveSource(TEXT("Fake microphone"), outer, CLSID_JovFakeMicrophone, phr)
{
    // The pin adds itself to the filter's pins, which the filter's destructor deletes; only failed
    // allocation is reported here.
    if (!new (std::nothrow) CFakeMicrophoneStream(phr, this) && phr)
        *phr = E_OUTOFMEMORY;
}

CUnknown *CALLBACK CFakeMicrophone::Create(LPUNKNOWN outer, HRESULT *phr)
{
    return new (std::nothrow) CFakeMicrophone(outer, phr);
}

CFakeMicrophoneStream::CFakeMicrophoneStream(HRESULT *phr, CFakeMicrophone *filter)
    : CFakeLiveStream(TEXT("Fake microphone capture pin"), phr, filter, L"Capture"), m_mic(filter)
{
}

HRESULT CFakeMicrophoneStream::GetMediaType(CMediaType *mt)
{
    mt->InitMediaType();
    auto *wfx = reinterpret_cast<WAVEFORMATEX *>(mt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (!wfx)
        return E_OUTOFMEMORY;
    wfx->wFormatTag = WAVE_FORMAT_PCM;
    wfx->nChannels = 1;
    wfx->nSamplesPerSec = kRate;
    wfx->wBitsPerSample = 16;
    wfx->nBlockAlign = 2;
    wfx->nAvgBytesPerSec = kRate * 2;
    wfx->cbSize = 0;
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(&MEDIASUBTYPE_PCM);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    mt->SetSampleSize(2);
    mt->SetTemporalCompression(FALSE);
    return S_OK;
}

HRESULT CFakeMicrophoneStream::DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request)
{
    // 4,410 samples of 2 bytes, 8,820 bytes per buffer.
    return RequestBuffers(allocator, request, kSamplesPerBuffer * 2);
}

HRESULT CFakeMicrophoneStream::FillNext(IMediaSample *sample, LONGLONG n)
{
    BYTE *data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || !data || sample->GetSize() < kSamplesPerBuffer * 2)
        return E_FAIL;
    auto *pcm = reinterpret_cast<short *>(data);
    // The phase advance per sample, in radians.
    const double step = 2.0 * 3.14159265358979323846 * 440.0 / kRate;
    const LONGLONG first = n * kSamplesPerBuffer;
    for (LONG i = 0; i < kSamplesPerBuffer; ++i)
        pcm[i] = static_cast<short>(8000.0 * std::sin(step * static_cast<double>((first + i) % kRate)));
    sample->SetActualDataLength(kSamplesPerBuffer * 2);
    return S_OK;
}

void CFakeMicrophoneStream::OnDelivered() { InterlockedIncrement(&LiveFilter()->Block()->microphoneBuffers); }
