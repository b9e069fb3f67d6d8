// The Windows Media writer stand-in (IWMWriter, IWMWriterAdvanced2,
// IWMHeaderInfo): takes a profile, one input per profile stream, and writes
// every sample it is given as one ASF media object (video as MJPEG, audio as
// PCM) into
// fixed-size packets that go to each of its sinks. File-level attributes set
// before writing begins go into the header.
#pragma once
#include <memory>
#include <vector>
#include "platform/wmwriter/JovWMHeaderInfoNoMarkers.h"
#include "platform/asfstream/AsfHeader.h"
#include "platform/asfstream/AsfPacketWriter.h"
#include "platform/wmwriter/JovNSSBuffer.h"
#include "platform/wmwriter/JovWMStreamConfig.h"
#include "platform/wmwriter/JpegEncoder.h"
#include "platform/wmwriter/WMWriterInterfaces.h"

class CJovWMWriter : public IWMWriter,
                     public IWMWriterAdvanced2,
                     public CJovWMHeaderInfoNoMarkers,
                     private IAsfPacketTarget {
public:
    static CJovWMWriter *Create();  // one reference

    // Packet size for streams whose objects are small, and for large frames.
    static constexpr DWORD kSmallPacketSize = 8192;
    static constexpr DWORD kLargePacketSize = 32768;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IWMWriter
    STDMETHODIMP SetProfileByID(REFGUID guidProfile) override;
    STDMETHODIMP SetProfile(IWMProfile *pProfile) override;
    STDMETHODIMP SetOutputFilename(const WCHAR *pwszFilename) override;
    STDMETHODIMP GetInputCount(DWORD *pcInputs) override;
    STDMETHODIMP GetInputProps(DWORD dwInputNum, IWMInputMediaProps **ppInput) override;
    STDMETHODIMP SetInputProps(DWORD dwInputNum, IWMInputMediaProps *pInput) override;
    STDMETHODIMP GetInputFormatCount(DWORD dwInputNumber, DWORD *pcFormats) override;
    STDMETHODIMP GetInputFormat(DWORD dwInputNumber, DWORD dwFormatNumber,
                                IWMInputMediaProps **pProps) override;
    STDMETHODIMP BeginWriting() override;
    STDMETHODIMP EndWriting() override;
    STDMETHODIMP AllocateSample(DWORD dwSampleSize, INSSBuffer **ppSample) override;
    STDMETHODIMP WriteSample(DWORD dwInputNum, QWORD cnsSampleTime, DWORD dwFlags,
                             INSSBuffer *pSample) override;
    STDMETHODIMP Flush() override;
    // IWMWriterAdvanced
    STDMETHODIMP GetSinkCount(DWORD *pcSinks) override;
    STDMETHODIMP GetSink(DWORD dwSinkNum, IWMWriterSink **ppSink) override;
    STDMETHODIMP AddSink(IWMWriterSink *pSink) override;
    STDMETHODIMP RemoveSink(IWMWriterSink *pSink) override;
    STDMETHODIMP WriteStreamSample(WORD wStreamNum, QWORD cnsSampleTime, DWORD msSampleSendTime,
                                   QWORD cnsSampleDuration, DWORD dwFlags, INSSBuffer *pSample) override;
    STDMETHODIMP SetLiveSource(BOOL fIsLiveSource) override;
    STDMETHODIMP IsRealTime(BOOL *pfRealTime) override;
    STDMETHODIMP GetWriterTime(QWORD *pCurrentTime) override;
    STDMETHODIMP GetStatistics(WORD wStreamNum, WM_WRITER_STATISTICS *pStats) override;
    STDMETHODIMP SetSyncTolerance(DWORD msWindow) override;
    STDMETHODIMP GetSyncTolerance(DWORD *pmsWindow) override;
    // IWMWriterAdvanced2
    STDMETHODIMP GetInputSetting(DWORD dwInputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE *pType, BYTE *pValue,
                                 WORD *pcbLength) override;
    STDMETHODIMP SetInputSetting(DWORD dwInputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type,
                                 const BYTE *pValue, WORD cbLength) override;
    // IWMHeaderInfo: attributes (markers and scripts in the base)
    STDMETHODIMP GetAttributeCount(WORD stream_num, WORD *attributes) override;
    STDMETHODIMP GetAttributeByIndex(WORD index, WORD *stream_num, WCHAR *name, WORD *name_len,
                                     WMT_ATTR_DATATYPE *type, BYTE *value, WORD *length) override;
    STDMETHODIMP GetAttributeByName(WORD *stream_num, LPCWSTR name, WMT_ATTR_DATATYPE *type, BYTE *value,
                                    WORD *length) override;
    STDMETHODIMP SetAttribute(WORD stream_num, LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE *value,
                              WORD length) override;

    bool IsWriting();

private:
    CJovWMWriter();
    virtual ~CJovWMWriter();

    struct Input {
        WORD number = 0;
        CJovWMStreamConfig *props = nullptr;  // the input's type (held)
        DWORD bitrate = 0;
        // Video frames are stored as MJPEG (see BeginWriting).
        bool encode = false;
        bool bottomUp = false;
        int width = 0;
        int rows = 0;
        int bytesPerPixel = 0;
        DWORD stride = 0;
    };
    HRESULT OnPacket(const BYTE *packet, DWORD size) override;
    HRESULT WriteObject(size_t input, QWORD time, QWORD duration, INSSBuffer *sample);
    HRESULT SendHeader(bool fileSinksOnly);
    // The header's packet count, sizes and durations as the packets out so
    // far make them, the broadcast flag cleared.
    void SetHeaderCounts();
    // Hands the file sinks the header as it now stands, once packets went
    // out since the last one.
    HRESULT Checkpoint();
    void ReleaseInputs();
    void ReleaseSinks();
    static HRESULT CheckInputType(const WM_MEDIA_TYPE &mt);
    static HRESULT DefaultInputType(CJovWMStreamConfig *profileStream, CJovWMStreamConfig **ppInput);

    volatile LONG m_cRef = 1;
    CRITICAL_SECTION m_csWriter;  // guards everything below
    std::vector<Input> m_inputs;
    std::vector<IWMWriterSink *> m_sinks;  // held
    IWMWriterSink *m_fileSink = nullptr;   // the one SetOutputFilename made (also in m_sinks)
    std::vector<AsfAttribute> m_attributes;
    bool m_live = false;
    bool m_writing = false;
    DWORD m_syncTolerance = 3000;
    CAsfHeader m_header;
    std::unique_ptr<CAsfPacketWriter> m_packets;
    CJovNSSBufferSlot m_unit;
    QWORD m_endTime = 0;  // end of the latest sample, 100 ns
    QWORD m_bytes = 0;
    // Media time between checkpoints, in 100 ns units.
    static constexpr QWORD kCheckpointTime = 10000000;
    QWORD m_nextCheckpoint = 0;      // media time
    QWORD m_checkpointPackets = 0;  // packets the file's header counts
    CJpegEncoder m_jpeg;
    std::vector<BYTE> m_encoded;  // one frame, reused
};
