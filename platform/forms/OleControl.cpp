/*
 * Hosts an ActiveX control inside a container window. The constructor makes the window and an
 * event sink. CreateControl hosts and activates the object, takes its IDispatch, connects the
 * sink, subclasses the control window and adds an accelerator hook. Release undoes this in reverse
 * order: hook, subclass, advise, dispatch, then host. It runs before each CreateControl or Bind
 * and in the destructor, so a wrapper can be created or bound again. Exceptions from event
 * handlers or the subclassed procedure go to the application's handler, so they do not pass into
 * COM or the window system.
 */
#include "platform/forms/OleControl.h"

#include "platform/axhost/AxEventSink.h"
#include "platform/forms/Application.h"
#include "platform/forms/Form.h"

COleControl::COleControl(CComponent *owner, CControl *parent, const CLSID &clsid, const IID &eventsIid)
    : CControl(owner, parent), m_clsid(clsid), m_eventsIid(eventsIid)
{
    SetBounds(0, 0, 320, 240);
    CreateHandle();
    m_sink = new CAxEventSink(m_eventsIid, [this](DISPID id, const std::vector<VARIANT> &args) {
        try {
            InvokeEvent(id, args);
        } catch (const std::exception &e) {
            Application().HandleException(this, e.what());
        } catch (...) {
            Application().HandleException(this, "Unknown error");
        }
    });
    // This reference keeps the sink alive until the destructor, which releases it only after
    // Release has disconnected it.
    m_sink->AddRef();
}

COleControl::~COleControl()
{
    Release();
    m_sink->Release();
}

void COleControl::GetCreateParams(TCreateParams &params)
{
    params.className = ContainerClass();
    params.style = WS_CLIPCHILDREN;
    params.exStyle = WS_EX_CONTROLPARENT;
}

IDispatch *COleControl::EventSink() const { return m_sink; }

HRESULT COleControl::CreateControl(IUnknown *object)
{
    // Tearing down any earlier control or binding first means a second call replaces the old
    // object rather than keeping its dispatch, connection and subclass.
    Release();
    RECT rc = ClientRect();
    // With an object given, the host attaches to it; otherwise it creates one from the stored
    // class id. Either way it is sized to the current client area.
    HRESULT hr = object ? m_host.Attach(Handle(), rc, object) : m_host.Create(Handle(), rc, m_clsid);
    if (FAILED(hr))
        return hr;
    hr = m_host.DoVerb(OLEIVERB_INPLACEACTIVATE);
    // A failed activation destroys the host, so no half-made control stays behind.
    if (FAILED(hr)) {
        m_host.Destroy();
        return hr;
    }
    m_dispatch = m_host.Dispatch();
    if (!m_dispatch) {
        m_host.Destroy();
        return E_NOINTERFACE;
    }
    m_dispatch->AddRef();
    m_host.Advise(m_eventsIid, static_cast<IDispatch *>(m_sink), &m_cookie);
    m_controlWindow = m_host.ControlWindow();
    if (m_controlWindow) {
        // The window property is how the static subclass procedure finds this object from the
        // window handle.
        SetPropA(m_controlWindow, kHostedWindowProp, this);
        m_controlDefProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
            m_controlWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&COleControl::ControlSubclassProc)));
    }
    // Key messages for the control window or any of its children go to the control's own
    // accelerator handling first. The hook claims the message only when the host answers S_OK.
    Application().AddAcceleratorHook(this, [this](MSG &msg) {
        if (!m_controlWindow || msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST)
            return false;
        if (msg.hwnd != m_controlWindow && !IsChild(m_controlWindow, msg.hwnd))
            return false;
        return m_host.TranslateAccelerator(&msg) == S_OK;
    });
    return S_OK;
}

HRESULT COleControl::Bind(IDispatch *dispatch)
{
    Release();
    if (!dispatch)
        return E_POINTER;
    m_dispatch = dispatch;
    m_dispatch->AddRef();
    return S_OK;
}

void COleControl::Unhook()
{
    Application().RemoveAcceleratorHook(this);
    if (m_controlWindow && IsWindow(m_controlWindow)) {
        // The old procedure is put back only while ours is still installed; if another procedure
        // subclassed the window later, restoring would cut it out.
        if (GetWindowLongPtrA(m_controlWindow, GWLP_WNDPROC) ==
            reinterpret_cast<LONG_PTR>(&COleControl::ControlSubclassProc))
            SetWindowLongPtrA(m_controlWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_controlDefProc));
        RemovePropA(m_controlWindow, kHostedWindowProp);
    }
    m_controlWindow = nullptr;
}

void COleControl::Release()
{
    Unhook();
    if (m_cookie) {
        m_host.Unadvise(m_eventsIid, m_cookie);
        m_cookie = 0;
    }
    if (m_dispatch) {
        m_dispatch->Release();
        m_dispatch = nullptr;
    }
    m_host.Destroy();
}

LRESULT COleControl::CallControlDefault(UINT msg, WPARAM wp, LPARAM lp)
{
    if (!m_controlWindow || !m_controlDefProc)
        return 0;
    return CallWindowProcA(m_controlDefProc, m_controlWindow, msg, wp, lp);
}

LRESULT CALLBACK COleControl::ControlSubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    auto *self = static_cast<COleControl *>(GetPropA(hwnd, kHostedWindowProp));
    // No property means the window is no longer hooked, so the default procedure handles the
    // message.
    if (!self)
        return DefWindowProcA(hwnd, msg, wp, lp);
    try {
        // Keys the parent form takes in its preview are swallowed before the control sees them.
        if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST && CApplication::PreviewKey(self->ParentForm(), msg, wp))
            return 0;
        if (self->ControlWindowProc)
            return self->ControlWindowProc(msg, wp, lp);
        return self->CallControlDefault(msg, wp, lp);
    } catch (const std::exception &e) {
        Application().HandleException(self, e.what());
    } catch (...) {
        Application().HandleException(self, "Unknown error");
    }
    return 0;
}

LRESULT COleControl::WndProc(UINT msg, WPARAM wp, LPARAM lp)
{
    // The host moves after the base handling, so the control follows the new client size; the low
    // and high words of lp are the width and height.
    if (msg == WM_SIZE && m_host.Control()) {
        LRESULT r = CControl::WndProc(msg, wp, lp);
        RECT rc = {0, 0, LOWORD(lp), HIWORD(lp)};
        m_host.Move(rc);
        return r;
    }
    return CControl::WndProc(msg, wp, lp);
}
