// INSSBuffer over bytes: either its own storage (a packet or a header handed to
// the writer's sinks) or a view of someone else's (a DirectShow sample handed to
// the writer). Owners reuse one object while nobody else holds it, so nothing
// is allocated per sample.
#pragma once
#include <windows.h>
#include <wmsdk.h>
#include <vector>

class CJovNSSBuffer : public INSSBuffer {
public:
    static CJovNSSBuffer *Create();  // one reference
    // A new buffer of its own storage of size bytes, for the writer's and the
    // sinks' allocation calls; *out is null on failure.
    static HRESULT CreateSized(DWORD size, INSSBuffer **out);
    // Own storage of size bytes (the length set to size).
    HRESULT Allocate(DWORD size);
    // A view of data; valid until the next View or Allocate.
    void View(BYTE *data, DWORD length);
    // True when only the creator holds the object, so it may be refilled.
    bool Exclusive() const { return m_cRef == 1; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // INSSBuffer
    STDMETHODIMP GetLength(DWORD *pdwLength) override;
    STDMETHODIMP SetLength(DWORD dwLength) override;
    STDMETHODIMP GetMaxLength(DWORD *pdwLength) override;
    STDMETHODIMP GetBuffer(BYTE **ppdwBuffer) override;
    STDMETHODIMP GetBufferAndLength(BYTE **ppdwBuffer, DWORD *pdwLength) override;

private:
    CJovNSSBuffer() = default;
    virtual ~CJovNSSBuffer() = default;

    volatile LONG m_cRef = 1;
    std::vector<BYTE> m_storage;
    BYTE *m_data = nullptr;
    DWORD m_length = 0;
    DWORD m_max = 0;
};

// Keeps one buffer and hands it out again once its takers let it go; makes a
// new one when a taker kept the old.
class CJovNSSBufferSlot {
public:
    CJovNSSBufferSlot() = default;
    CJovNSSBufferSlot(const CJovNSSBufferSlot &) = delete;
    CJovNSSBufferSlot &operator=(const CJovNSSBufferSlot &) = delete;
    ~CJovNSSBufferSlot();
    // The slot's buffer, free for refilling; null when out of memory.
    CJovNSSBuffer *Take();

private:
    CJovNSSBuffer *m_buffer = nullptr;
};
