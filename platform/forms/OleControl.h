// An ActiveX control on a form: hosted in place through the project's
// container (platform/axhost), its events delivered to InvokeEvent, its own
// window subclassed so that the form previews the keys sent to it and a
// program may replace that window's procedure (keeping the old one). Typed
// wrappers of a control derive from it; Bind puts any IDispatch (a test's
// recording fake) behind the same wrapper without hosting.
#pragma once
#include <windows.h>
#include <ole2.h>

#include <vector>

#include "platform/axhost/AxHost.h"
#include "platform/forms/Control.h"

class CAxEventSink;

class COleControl : public CControl {
public:
    COleControl(CComponent *owner, CControl *parent, const CLSID &clsid, const IID &eventsIid);
    ~COleControl() override;

    // Creates the control by its class id (or hosts an object created
    // elsewhere), activates it in place, connects its events and subclasses
    // its window.
    HRESULT CreateControl(IUnknown *object = nullptr);
    // Uses an object created elsewhere (not hosted) through the wrapper.
    HRESULT Bind(IDispatch *dispatch);
    IDispatch *DefaultDispatch() const { return m_dispatch; }
    // The sink the control's events arrive at (a fake fires into it).
    IDispatch *EventSink() const;
    HWND ControlWindow() const { return m_controlWindow; }
    CAxHost &Host() { return m_host; }

    // The control window's procedure, replaceable: keep the old value and
    // call it (or CallControlDefault) for what a replacement passes on.
    TWndMethod ControlWindowProc;
    LRESULT CallControlDefault(UINT msg, WPARAM wp, LPARAM lp);

protected:
    // An event of the control (arguments in declaration order).
    virtual void InvokeEvent(DISPID id, const std::vector<VARIANT> &args)
    {
        (void)id;
        (void)args;
    }
    void GetCreateParams(TCreateParams &params) override;
    LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
    static LRESULT CALLBACK ControlSubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void Unhook();
    void Release();

    CLSID m_clsid;
    IID m_eventsIid;
    CAxHost m_host;
    CAxEventSink *m_sink = nullptr;
    DWORD m_cookie = 0;
    IDispatch *m_dispatch = nullptr;
    HWND m_controlWindow = nullptr;
    WNDPROC m_controlDefProc = nullptr;
};
