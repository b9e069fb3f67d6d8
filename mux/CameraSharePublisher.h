// The camera owner's side of camera sharing: publishes the output media type,
// every delivered frame and a heartbeat in named page-file mappings that
// multiplexers in other processes read. One publisher serves one streaming
// run of the output pin; Close (or destruction) lets go of every mapping.
// Used only from the output pin's worker thread.
#pragma once
#include <windows.h>
#include <strmif.h>

class CCameraSharePublisher {
public:
    CCameraSharePublisher() = default;
    ~CCameraSharePublisher() { Close(); }
    CCameraSharePublisher(const CCameraSharePublisher &) = delete;
    CCameraSharePublisher &operator=(const CCameraSharePublisher &) = delete;

    // Writes the record size and the record. E_FAIL when a mapping cannot be
    // made or an existing one (still held by another process from an older
    // run) is too small: nothing is written then.
    HRESULT PublishMediaType(const AM_MEDIA_TYPE &mt);
    // Copies the sample's data into the data mapping, then counts the frame
    // in the mapping's closing stamp and stamps the heartbeat. The data
    // mapping is made at the first sample with its length and the stamp,
    // rounded up to whole pages; when a later sample is longer, or the
    // mapping found is an older, smaller one that another process still
    // holds, it is made anew at each frame until it fits: nothing is written
    // past a mapping, and the heartbeat still tells readers that the owner
    // lives.
    HRESULT PublishSample(IMediaSample *sample);
    void Close();

    // The real size of the data view (0 when none), for tests.
    SIZE_T DataViewSize() const { return m_dataSize; }

private:
    struct View {
        HANDLE mapping = nullptr;
        BYTE *bits = nullptr;
        SIZE_T size = 0;  // what is really mapped
    };
    // Creates (or opens an existing) mapping of at least size bytes and maps
    // it for writing.
    static HRESULT Create(const char *name, DWORD size, View *view);
    static void Release(View *view);
    // Bytes of a data mapping for frames of length bytes and the stamp.
    static DWORD DataObjectSize(LONG length);

    View m_sizeView;
    View m_typeView;
    View m_dataView;
    SIZE_T m_dataSize = 0;
    HANDLE m_ticksMapping = nullptr;
    void *m_ticksView = nullptr;
};
