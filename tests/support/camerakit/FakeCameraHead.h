// A fake head of the stereo USB camera: a capture filter with one output pin
// ("Capture", category capture) offering the formats its configuration lists
// and drawing its pattern on the graph clock. The filter answers
// IKsPropertySet from the head's property table and records every call in
// the session's control block. While its pin is connected the head is held
// through a named object of the session, so that another process (or another
// instance) finds it busy and cannot connect it, as with a real camera.
#pragma once
#include "FakeLiveSource.h"

class CFakeCameraStream;

class CFakeCameraHead : public CFakeLiveSource, public IKsPropertySet {
public:
    CFakeCameraHead(LPUNKNOWN outer, HRESULT *phr, int head);
    ~CFakeCameraHead() override;

    static CUnknown *CALLBACK CreateLeft(LPUNKNOWN outer, HRESULT *phr);
    static CUnknown *CALLBACK CreateRight(LPUNKNOWN outer, HRESULT *phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IKsPropertySet
    STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data,
                     DWORD dataSize) override;
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceSize, LPVOID data, DWORD dataSize,
                     DWORD *returned) override;
    STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD *support) override;

    int Head() const { return m_head; }
    FakeCamHeadConfig *Config() { return &Block()->heads[m_head]; }
    FakeCamHeadState *State() { return &Block()->state[m_head]; }

    // Takes the head for this filter; false when someone else holds it.
    bool Acquire();
    void ReleaseHead();

private:
    void Record(LONG kind, REFGUID set, DWORD id, const void *instance, DWORD instanceSize, const void *data,
                DWORD dataSize, LONG value, HRESULT result, DWORD returned);

    int m_head;
    CCritSec m_propertyLock;
    CCritSec m_holdLock;
    HANDLE m_hold = nullptr;
    CFakeCameraStream *m_stream = nullptr;
};
