// Lets the host hand an OLE object (a Flash player or a web browser) to the
// OLE source and have it drawn into the next frame on the host's own thread.
#pragma once
#include <windows.h>
#include <unknwn.h>

// The Windows Media reader source interface carries the same IID value; the
// object that answers tells them apart.
// {298FAB56-5A60-4D6C-8D7D-0E23939101E9}
static const GUID IID_IOrvOleSource = {
    0x298fab56, 0x5a60, 0x4d6c, {0x8d, 0x7d, 0x0e, 0x23, 0x93, 0x91, 0x01, 0xe9}};

struct IOrvOleSource : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetObject(IUnknown *pObject) = 0;
    // Adds a reference for the caller.
    virtual HRESULT STDMETHODCALLTYPE GetObject(IUnknown **ppObject) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetRect(RECT rc) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRect(RECT *prc) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFramePeriod(LONG periodMs) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFramePeriod(LONG *pPeriodMs) = 0;
    // Draws the object into a new sample that the stream thread delivers.
    virtual HRESULT STDMETHODCALLTYPE DeliverFrame() = 0;
};

// The methods as the filter and its pin, which both answer the interface,
// declare them.
#define DECLARE_IORVOLESOURCE                                                                                \
    STDMETHODIMP SetObject(IUnknown *pObject) override;                                                      \
    STDMETHODIMP GetObject(IUnknown **ppObject) override;                                                    \
    STDMETHODIMP SetRect(RECT rc) override;                                                                  \
    STDMETHODIMP GetRect(RECT *prc) override;                                                                \
    STDMETHODIMP SetFramePeriod(LONG periodMs) override;                                                     \
    STDMETHODIMP GetFramePeriod(LONG *pPeriodMs) override;                                                   \
    STDMETHODIMP DeliverFrame() override;
