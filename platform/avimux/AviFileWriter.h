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
    // Called after each checkpoint: what was written may go to the disk.
    virtual HRESULT Flush() { return S_OK; }

protected:
    ~IAviByteSink() = default;
};

struct AviWriterLimits {
    // The largest RIFF form, in bytes (AVI 1.0 readers read the first 1 GiB).
    ULONGLONG riffBytes = 1ull << 30;
    // Entries of one standard index chunk (ix00, ix01).
    ULONG entriesPerIndexChunk = 16384;
    // Entries reserved in each stream's super index: standard index chunks
    // the file can hold per stream (at least one per RIFF form). With a
    // checkpoint a second and a standard index closed after kCopiesPerIndex
    // checkpoints at the latest, 2048 hold more than a day.
    ULONG superIndexEntries = 2048;
    // Media time between checkpoints, in 100 ns units: the sizes, the
    // indexes of what was written and the header's counts reach the file at
    // least this often, so that a file whose end was never written (the
    // process or the machine died) plays up to its last checkpoint.
    LONGLONG checkpointTime = 10000000;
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

    // Writes the header (rates, sizes and formats as a reader needs them;
    // counts brought up to date at each checkpoint) and opens the first movi
    // list. The sink must stay until Finish.
    HRESULT Begin(IAviByteSink *sink);
    // One chunk of a stream; a video chunk that is no key frame is marked so
    // in the indexes. A failed write fails every later chunk too. Once every
    // stream has its first chunk, and whenever the media time written passes
    // the next checkpoint, a checkpoint follows.
    HRESULT WriteChunk(Stream stream, const BYTE *data, ULONG size, bool key);
    // Makes what was written so far readable as it stands: each stream's
    // standard index being filled goes into the file as a copy (the copy it
    // replaces becomes JUNK once no header points at it), the open form's
    // sizes and the header with its counts and super indexes are rewritten.
    HRESULT Checkpoint();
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
    int Checkpoints() const { return m_checkpoints; }

    // Checkpoints after which a standard index is closed even when it could
    // take more entries: its copies cost a little more at each checkpoint.
    static constexpr int kCopiesPerIndex = 64;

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
        // The last copy of the standard index being filled that reached the
        // file (offset 0: none), with the entries it holds.
        ULONGLONG copyAt = 0;
        DWORD copyBytes = 0;
        size_t copyEntries = 0;
        DWORD copyTicks = 0;
        int copies = 0;
        std::vector<SuperEntry> super;
    };

    // Whether a chunk of the stream went into the file.
    static bool HasChunks(const StreamState &st) { return !st.pending.empty() || !st.super.empty(); }
    HRESULT Put(ULONGLONG offset, const void *data, ULONG size);
    HRESULT PatchDword(ULONGLONG offset, DWORD value);
    // Bytes the open form still needs to close once a chunk of the stream is
    // in (kStreams: as it stands).
    ULONGLONG ClosingBytes(Stream s) const;
    // Writes the standard index being filled at the end of the file.
    HRESULT WriteIndexCopy(StreamState &st);
    // Closes the standard index being filled (written first unless its last
    // copy holds every entry).
    HRESULT FlushIndex(StreamState &st);
    // The header and the open form's sizes as the file now stands; then the
    // copies no header points at any more become JUNK.
    HRESULT WriteHeader();
    // The open form's RIFF and movi sizes (the first form's in the header).
    HRESULT SetFormSizes(ULONGLONG moviEnd);
    // A stream header's buffer size: the largest chunk, or what the format
    // says one takes.
    DWORD SuggestedBuffer(const StreamState &st) const;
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
    LONGLONG m_nextCheckpoint = 0;  // media time
    int m_checkpoints = 0;
    std::vector<ULONGLONG> m_stale;  // index copies to mark JUNK after the next header
};
