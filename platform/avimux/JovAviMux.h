// An AVI multiplexer filter: one video and one sound input, one stream
// output that writes the file through its downstream pin's IStream (the file
// writer's), with OpenDML indexes for files of any length and the INFO list
// of its media property bag in the header. Stands in for the platform's AVI
// mux where that one cannot take what a capture graph needs (see README.md).
#pragma once
#include "platform/dshowbase/streams.h"

#include "platform/avimux/AviFileWriter.h"

class CJovAviMux;

// {5B1E4B0C-7A55-4C52-9E0B-2B7C9D1E6A31}
static const GUID CLSID_JovAviMux = {
    0x5b1e4b0c, 0x7a55, 0x4c52, {0x9e, 0x0b, 0x2b, 0x7c, 0x9d, 0x1e, 0x6a, 0x31}};

class CJovAviMuxInputPin : public CBaseInputPin {
public:
    CJovAviMuxInputPin(CJovAviMux *mux, CCritSec *lock, HRESULT *phr, LPCWSTR name,
                       CAviFileWriter::Stream stream);

    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT GetMediaType(int position, CMediaType *mt) override;
    STDMETHODIMP Receive(IMediaSample *sample) override;
    STDMETHODIMP EndOfStream() override;

    CAviFileWriter::Stream Stream() const { return m_stream; }
    // The connection's frames need no other frame to be drawn (no temporal
    // compression, or a format without it): each is a key frame.
    bool EveryFrameKey() const;

private:
    CJovAviMux *m_mux;
    CAviFileWriter::Stream m_stream;
};

class CJovAviMuxOutputPin : public CBaseOutputPin, public IAviByteSink {
public:
    CJovAviMuxOutputPin(CJovAviMux *mux, CCritSec *lock, HRESULT *phr);

    HRESULT CheckMediaType(const CMediaType *mt) override;
    HRESULT GetMediaType(int position, CMediaType *mt) override;
    HRESULT CheckConnect(IPin *pin) override;
    HRESULT CompleteConnect(IPin *pin) override;
    HRESULT BreakConnect() override;
    HRESULT DecideBufferSize(IMemAllocator *allocator, ALLOCATOR_PROPERTIES *request) override;

    bool HasStream() const { return m_stream != nullptr; }
    // IAviByteSink: through the downstream pin's IStream.
    HRESULT WriteAt(ULONGLONG offset, const void *data, ULONG size) override;
    HRESULT Flush() override;

private:
    IStream *m_stream = nullptr;
};

class CJovAviMux : public CBaseFilter,
                   public IPersistMediaPropertyBag,
                   public IMediaSeeking,
                   public IAMFilterMiscFlags,
                   public IConfigAviMux,
                   public IConfigInterleaving {
public:
    CJovAviMux(LPUNKNOWN outer, HRESULT *phr, const AviWriterLimits &limits = AviWriterLimits());
    ~CJovAviMux() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // CBaseFilter
    int GetPinCount() override { return 3; }
    CBasePin *GetPin(int n) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // IPersist (through IPersistMediaPropertyBag)
    STDMETHODIMP GetClassID(CLSID *clsid) override { return CBaseFilter::GetClassID(clsid); }
    // IPersistMediaPropertyBag: "INFO/xxxx" text values for the INFO list.
    STDMETHODIMP InitNew() override;
    STDMETHODIMP Load(IMediaPropertyBag *bag, IErrorLog *log) override;
    STDMETHODIMP Save(IMediaPropertyBag *bag, BOOL clearDirty, BOOL saveAll) override;

    // IAMFilterMiscFlags: no renderer; the file writer after it completes.
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return 0; }

    // IConfigAviMux
    STDMETHODIMP SetMasterStream(LONG stream) override;
    STDMETHODIMP GetMasterStream(LONG *stream) override;
    STDMETHODIMP SetOutputCompatibilityIndex(BOOL oldIndex) override;
    STDMETHODIMP GetOutputCompatibilityIndex(BOOL *oldIndex) override;
    // IConfigInterleaving: chunks are written as they arrive, whatever the mode.
    STDMETHODIMP put_Mode(InterleavingMode mode) override;
    STDMETHODIMP get_Mode(InterleavingMode *mode) override;
    STDMETHODIMP put_Interleaving(const REFERENCE_TIME *interleave, const REFERENCE_TIME *preroll) override;
    STDMETHODIMP get_Interleaving(REFERENCE_TIME *interleave, REFERENCE_TIME *preroll) override;

    // IMediaSeeking: the recording's progress (media time written so far).
    STDMETHODIMP GetCapabilities(DWORD *caps) override;
    STDMETHODIMP CheckCapabilities(DWORD *caps) override;
    STDMETHODIMP IsFormatSupported(const GUID *format) override;
    STDMETHODIMP QueryPreferredFormat(GUID *format) override;
    STDMETHODIMP GetTimeFormat(GUID *format) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID *format) override;
    STDMETHODIMP SetTimeFormat(const GUID *format) override;
    STDMETHODIMP GetDuration(LONGLONG *duration) override;
    STDMETHODIMP GetStopPosition(LONGLONG *stop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG *current) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG *target, const GUID *targetFormat, LONGLONG source,
                                   const GUID *sourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG *current, DWORD currentFlags, LONGLONG *stop,
                              DWORD stopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG *current, LONGLONG *stop) override;
    STDMETHODIMP GetAvailable(LONGLONG *earliest, LONGLONG *latest) override;
    STDMETHODIMP SetRate(double rate) override;
    STDMETHODIMP GetRate(double *rate) override;
    STDMETHODIMP GetPreroll(LONGLONG *preroll) override;

    // For the pins.
    HRESULT WriteSample(CJovAviMuxInputPin *pin, IMediaSample *sample);
    void OnEndOfStream(CJovAviMuxInputPin *pin);

private:
    // Closes the file once (the index and the final header); reports a failure.
    HRESULT FinishFile();
    void ReportFault(HRESULT hr);

    CCritSec m_csFilter;  // state, connections, settings
    CCritSec m_csWrite;   // the writer and the file
    CJovAviMuxInputPin m_video;
    CJovAviMuxInputPin m_audio;
    CJovAviMuxOutputPin m_output;
    CAviFileWriter m_writer;
    CAviFileWriter::InfoValues m_info;
    LONG m_masterStream = -1;
    BOOL m_oldIndex = TRUE;
    InterleavingMode m_mode = INTERLEAVE_CAPTURE;
    REFERENCE_TIME m_interleave = 10000000;
    REFERENCE_TIME m_preroll = 0;
    volatile LONG m_faultReported = 0;
    bool m_ended[CAviFileWriter::kStreams] = {};  // under the write lock
    bool m_endSent = false;
};

// The platform's AVI mux when it takes a media property bag (the system's on
// Windows, which also takes sound and writes OpenDML files), otherwise
// CJovAviMux.
HRESULT CreateAviMux(IBaseFilter **filter);
