// A file writer filter whose input pin also answers IStream, for multiplexers
// that write through it. Stands in for the system's File Writer where that
// one's pin has no IStream (see README.md).
#pragma once
#include "platform/dshowbase/streams.h"

#include <string>

#include "platform/filewriter/JovFileWriterInputPin.h"

// {C4585D14-EE7C-4558-8AAB-B545991B99BC}
static const GUID CLSID_JovFileWriter = {
    0xc4585d14, 0xee7c, 0x4558, {0x8a, 0xab, 0xb5, 0x45, 0x99, 0x1b, 0x99, 0xbc}};

class CJovFileWriter : public CBaseFilter, public IFileSinkFilter, public IAMFilterMiscFlags {
public:
    CJovFileWriter(LPUNKNOWN outer, HRESULT *phr);
    ~CJovFileWriter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // CBaseFilter
    int GetPinCount() override { return 1; }
    CBasePin *GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    STDMETHODIMP Pause() override;

    // IFileSinkFilter
    STDMETHODIMP SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE *mt) override;
    STDMETHODIMP GetCurFile(LPOLESTR *name, AM_MEDIA_TYPE *mt) override;

    // IAMFilterMiscFlags: the graph counts the writer among its renderers,
    // so that its end of stream completes the graph.
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // For the pin: the open file, under the file lock.
    HRESULT WriteAt(ULONGLONG offset, const void *data, ULONG size);
    HRESULT ReadAt(ULONGLONG offset, void *data, ULONG size, ULONG *read);
    HRESULT SetSize(ULONGLONG size);
    HRESULT Size(ULONGLONG *size);
    HRESULT Flush();

private:
    void CloseFile();

    CCritSec m_csFilter;  // state and the file name
    CCritSec m_csFile;    // the file handle
    CJovFileWriterInputPin m_pin;
    std::wstring m_fileName;
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

// The system's File Writer when its input pin answers IStream, otherwise the
// project's own.
HRESULT CreateFileWriter(IBaseFilter **filter);
