// The byte layout of an AVI file of one video and one sound stream, of any
// length: RIFF AVI with OpenDML (AVI 2.0) super and standard indexes, RIFF
// AVIX forms past the size limit of a form, the legacy idx1 index for the
// first form and an INFO list right after the header list, where readers
// look for it. No DirectShow here: the mux filter feeds it, the tests drive
// it over memory.
#pragma once
#include <windows.h>
#include <mmreg.h>

#include <string>
#include <utility>
#include <vector>

// Where the file's bytes go.
class IAviByteSink {
public:
    virtual HRESULT WriteAt(ULONGLONG offset, const void *data, ULONG size) = 0;

protected:
    ~IAviByteSink() = default;
};

struct AviWriterLimits {
    // The largest RIFF form, in bytes (AVI 1.0 readers read the first 1 GiB).
    ULONGLONG riffBytes = 1ull << 30;
    // Entries of one standard index chunk (ix00, ix01).
    ULONG entriesPerIndexChunk = 16384;
    // Entries reserved in each stream's super index: standard index chunks
    // the file can hold per stream (at least one per RIFF form).
    ULONG superIndexEntries = 256;
};

class CAviFileWriter {
public:
    enum Stream { kVideo = 0, kAudio = 1, kStreams = 2 };
    using InfoValues = std::vector<std::pair<std::string, std::string>>;  // fourcc, text

    // The longest INFO text and the largest INFO list taken.
    static constexpr size_t kMaxInfoText = 1023;
    static constexpr size_t kMaxInfoList = 60 * 1024;
    // What a file that cannot take another chunk answers.
    static const HRESULT kFileFull;

    explicit CAviFileWriter(const AviWriterLimits &limits = AviWriterLimits());

    // Before Begin. The video stream's format (a BITMAPINFOHEADER with what
    // follows it) and frame time in 100 ns units; the sound stream's
    // WAVEFORMATEX (with its cbSize bytes); the INFO values.
    HRESULT SetVideo(const BITMAPINFOHEADER *format, ULONG formatBytes, LONGLONG frameTime);
    HRESULT SetAudio(const WAVEFORMATEX *format, ULONG formatBytes);
    static HRESULT CheckInfo(const InfoValues &values);
    HRESULT SetInfo(const InfoValues &values);
    // Forgets the streams and values of the last file.
    void Reset();

    // Writes the header (sizes and counts filled in by Finish) and opens the
    // first movi list. The sink must stay until Finish.
    HRESULT Begin(IAviByteSink *sink);
    // One chunk of a stream; a video chunk that is no key frame is marked so
    // in the indexes. A failed write fails every later chunk too.
    HRESULT WriteChunk(Stream stream, const BYTE *data, ULONG size, bool key);
    // Changes the video frame time written into the header (the sound stream
    // as the master: the pictures last as long as the sound).
    void SetVideoFrameTime(LONGLONG frameTime);
    // Closes the last form, writes the indexes and the final header. S_FALSE
    // when no file is open.
    HRESULT Finish();

    bool IsOpen() const { return m_sink != nullptr; }
    bool HasStream(Stream s) const { return m_streams[s].present; }
    ULONGLONG VideoFrames() const { return m_streams[kVideo].ticks; }
    // Media time written so far, in 100 ns units.
    LONGLONG AudioDuration() const;
    LONGLONG Duration() const;
    ULONGLONG BytesWritten() const { return m_pos; }
    int RiffForms() const { return m_riffIndex + 1; }

private:
    struct IndexEntry {
        DWORD offset;  // of the chunk's data, from the form's start
        DWORD size;    // bit 31: not a key frame
    };
    struct SuperEntry {
        ULONGLONG offset;
        DWORD size;
        DWORD duration;
    };
    struct OldIndexEntry {
        DWORD id;
        DWORD flags;
        DWORD offset;  // of the chunk header, from the "movi" fourcc
        DWORD size;
    };
    struct StreamState {
        bool present = false;
        std::vector<BYTE> format;
        DWORD chunkId = 0;
        DWORD indexId = 0;
        DWORD blockAlign = 1;  // sound: bytes of one tick
        DWORD bytesPerSecond = 0;
        ULONGLONG ticks = 0;  // frames, or sound blocks
        ULONGLONG bytes = 0;
        DWORD largestChunk = 0;
        size_t strhAt = 0;  // field offsets inside the header
        size_t indxAt = 0;
        std::vector<IndexEntry> pending;  // entries of the standard index being filled
        DWORD pendingTicks = 0;
        std::vector<SuperEntry> super;
    };

    HRESULT Put(ULONGLONG offset, const void *data, ULONG size);
    HRESULT PatchDword(ULONGLONG offset, DWORD value);
    // Bytes the open form still needs to close once a chunk of the stream is in.
    ULONGLONG ClosingBytes(Stream s) const;
    HRESULT FlushIndex(StreamState &st);
    HRESULT CloseRiff();
    HRESULT OpenAvix();
    void BuildHeader();
    void PatchHeader();

    AviWriterLimits m_limits;
    StreamState m_streams[kStreams];
    InfoValues m_info;
    LONGLONG m_frameTime = 0;
    IAviByteSink *m_sink = nullptr;
    HRESULT m_fault = S_OK;
    std::vector<BYTE> m_header;  // the first form's header, up to the first movi fourcc
    size_t m_avihAt = 0, m_dmlhAt = 0;
    std::vector<BYTE> m_scratch;  // one standard index chunk
    std::vector<OldIndexEntry> m_idx1;
    ULONGLONG m_pos = 0;
    ULONGLONG m_riffStart = 0;
    ULONGLONG m_moviStart = 0;  // of the movi list's header
    bool m_riffHasChunks = false;
    int m_riffIndex = 0;
    ULONGLONG m_firstRiffFrames = 0;
};
