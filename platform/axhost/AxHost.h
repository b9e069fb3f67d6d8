// A small ActiveX container: one control on a site in a window of the host,
// with ambient properties, in-place activation and event connections.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>

#include <string>

#include "platform/axcontrol/AxModule.h"

class CAxHostSite;

class CAxHost {
public:
    CAxHost() = default;
    ~CAxHost() { Destroy(); }
    CAxHost(const CAxHost &) = delete;
    CAxHost &operator=(const CAxHost &) = delete;

    // Creates the control by class id or ProgID on a site in parent (the control
    // fills rect). state: a stream or property bag to load the control from, or
    // null for a new control. The control is not activated yet.
    HRESULT Create(HWND parent, const RECT &rect, REFCLSID clsid, IUnknown *state = nullptr);
    HRESULT Create(HWND parent, const RECT &rect, const char *progId, IUnknown *state = nullptr);
    // Hosts an object created elsewhere.
    HRESULT Attach(HWND parent, const RECT &rect, IUnknown *control, IUnknown *state = nullptr);
    // OLEIVERB_INPLACEACTIVATE, OLEIVERB_UIACTIVATE, OLEIVERB_HIDE, OLEIVERB_PROPERTIES...
    HRESULT DoVerb(LONG verb);
    HRESULT Move(const RECT &rect);
    // Gives the UI-active control the first look at a keyboard message of the
    // host's loop; S_OK when the control used it.
    HRESULT TranslateAccelerator(MSG *msg);
    // Connects a sink to one of the control's connection points.
    HRESULT Advise(REFIID iid, IUnknown *sink, DWORD *cookie);
    HRESULT Unadvise(REFIID iid, DWORD cookie);
    // Deactivates, closes and releases the control.
    void Destroy();

    // The ambient properties the site answers.
    void SetUserMode(bool user) { m_userMode = user; }
    bool UserMode() const { return m_userMode; }
    void SetBackColor(COLORREF c) { m_backColor = c; }
    COLORREF BackColor() const { return m_backColor; }
    // The URL of the document the control sits in, answered through the client
    // site's container moniker (as a browser does); empty: no document.
    void SetDocumentUrl(const wchar_t *url) { m_documentUrl = url ? url : L""; }

    IUnknown *Control() const { return m_control; }
    // Borrowed pointers (null when the control does not implement them).
    IDispatch *Dispatch() const { return m_dispatch; }
    IOleObject *OleObject() const { return m_oleObject; }
    HWND ParentWindow() const { return m_parent; }
    const RECT &Rect() const { return m_rect; }
    // The control's own window while it is in-place active.
    HWND ControlWindow() const;
    bool InPlaceActive() const { return m_inPlaceActive; }
    bool UIActive() const { return m_uiActive; }
    IOleInPlaceActiveObject *ActiveObject() const { return m_activeObject; }

private:
    friend class CAxHostSite;
    HRESULT Initialize(IUnknown *state);
    // The control's connection point for iid (the caller releases it).
    HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint **cp);

    HWND m_parent = nullptr;
    RECT m_rect = {0, 0, 0, 0};
    IUnknown *m_control = nullptr;
    IDispatch *m_dispatch = nullptr;
    IOleObject *m_oleObject = nullptr;
    CAxHostSite *m_site = nullptr;
    IOleInPlaceActiveObject *m_activeObject = nullptr;
    bool m_userMode = true;
    COLORREF m_backColor = RGB(255, 255, 255);
    std::wstring m_documentUrl;
    bool m_inPlaceActive = false;
    bool m_uiActive = false;
};
