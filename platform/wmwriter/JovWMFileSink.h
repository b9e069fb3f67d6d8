// The writer stand-in's file sink (IWMWriterFileSink): creates the file when the
// header arrives, appends every packet, and overwrites the header in place when
// the writer hands it again with the final sizes at the end of writing.
#pragma once
#include <string>
#include "platform/wmwriter/WMWriterInterfaces.h"

class CJovWMFileSink : public IWMWriterFileSink {
public:
    static CJovWMFileSink *Create();  // one reference

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IWMWriterSink
    STDMETHODIMP OnHeader(INSSBuffer *pHeader) override;
    STDMETHODIMP IsRealTime(BOOL *pfRealTime) override;
    STDMETHODIMP AllocateDataUnit(DWORD cbDataUnit, INSSBuffer **ppDataUnit) override;
    STDMETHODIMP OnDataUnit(INSSBuffer *pDataUnit) override;
    STDMETHODIMP OnEndWriting() override;
    // IWMWriterFileSink
    STDMETHODIMP Open(const WCHAR *pwszFilename) override;

private:
    CJovWMFileSink();
    virtual ~CJovWMFileSink();
    HRESULT WriteAll(const BYTE *data, DWORD length);

    volatile LONG m_cRef = 1;
    CRITICAL_SECTION m_csFile;  // guards the file and its name
    std::wstring m_name;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    DWORD m_headerSize = 0;
};
