/*
 * Hosts one COM control inside a parent window. Create turns a class id or ProgID into an object,
 * and Attach stores that object with its IDispatch and IOleObject. Initialize then loads the
 * control from a stream or property bag, or starts it new, and hands it the client site. The
 * nested CAxHostSite answers the control's container calls and, as a friend, writes activation
 * flags, the active object and position changes straight into the CAxHost it points to. Destroy
 * closes the control and detaches the site, so later calls through the site find no host. Advise
 * and Unadvise reach the control's connection points.
 */
#include "platform/axhost/AxHost.h"

#include <olectl.h>
#include <urlmon.h>

// The site the hosted control talks to: client site, in-place site and frame,
// and the ambient properties.
class CAxHostSite : public CAxObjectRoot,
                    public IOleClientSite,
                    public IOleInPlaceSite,
                    public IOleInPlaceFrame,
                    public IDispatch {
public:
    // Holds a plain back pointer to the host with no reference. Destroy calls Detach before
    // releasing the site, and after that every method below finds m_host null and answers without
    // touching a host.
    explicit CAxHostSite(CAxHost *host) : m_host(host) {}
    void Detach() { m_host = nullptr; }

    // Lists the interfaces QueryInterface answers. Entries given an explicit IID pair that IID
    // with the named base, so IID_IOleWindow is served by the IOleInPlaceSite part and
    // IID_IOleInPlaceUIWindow by the IOleInPlaceFrame part.
    static const AxInterfaceEntry *Interfaces(size_t &count)
    {
        static const AxInterfaceEntry table[] = {
            AxEntry<CAxHostSite, IOleClientSite>(),
            AxEntry<CAxHostSite, IOleInPlaceSite>(IID_IOleWindow),
            AxEntry<CAxHostSite, IOleInPlaceSite>(),
            AxEntry<CAxHostSite, IOleInPlaceFrame>(IID_IOleInPlaceUIWindow),
            AxEntry<CAxHostSite, IOleInPlaceFrame>(),
            AxEntry<CAxHostSite, IDispatch>(),
        };
        count = sizeof table / sizeof table[0];
        return table;
    }
    AX_IMPLEMENT_IUNKNOWN(CAxHostSite)

    // IOleClientSite
    STDMETHODIMP SaveObject() override { return S_OK; }
    // A host that shows a document (a web page) names it by the container's
    // moniker; without a document there is none.
    STDMETHODIMP GetMoniker(DWORD, DWORD which, IMoniker **mk) override
    {
        if (!mk)
            return E_POINTER;
        *mk = nullptr;
        if (!m_host || m_host->m_documentUrl.empty())
            return E_NOTIMPL;
        // Only the container's moniker is offered. A request for any other moniker fails with
        // E_FAIL even when a URL is set.
        if (which != OLEWHICHMK_CONTAINER)
            return E_FAIL;
        // Builds the moniker from the stored URL with no base moniker, and the caller receives the
        // new moniker's reference.
        return CreateURLMoniker(nullptr, m_host->m_documentUrl.c_str(), mk);
    }
    STDMETHODIMP GetContainer(IOleContainer **c) override
    {
        if (c)
            *c = nullptr;
        // No container object is offered, and the out pointer is cleared first when it is given.
        return E_NOINTERFACE;
    }
    STDMETHODIMP ShowObject() override { return S_OK; }
    STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
    STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow
    STDMETHODIMP GetWindow(HWND *hwnd) override
    {
        if (!hwnd)
            return E_POINTER;
        *hwnd = m_host ? m_host->m_parent : nullptr;
        // Fails with E_FAIL when the site is detached or the host has no parent window yet.
        return *hwnd ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IOleInPlaceSite
    STDMETHODIMP CanInPlaceActivate() override { return m_host ? S_OK : S_FALSE; }
    // The control reports its activation state through these callbacks, and the flags they set are
    // what InPlaceActive and UIActive return.
    STDMETHODIMP OnInPlaceActivate() override
    {
        if (m_host)
            m_host->m_inPlaceActive = true;
        return S_OK;
    }
    STDMETHODIMP OnUIActivate() override
    {
        if (m_host)
            m_host->m_uiActive = true;
        return S_OK;
    }
    STDMETHODIMP GetWindowContext(IOleInPlaceFrame **frame, IOleInPlaceUIWindow **doc, LPRECT pos,
                                  LPRECT clip, LPOLEINPLACEFRAMEINFO info) override
    {
        // A detached site also returns E_POINTER, because it has no rectangle or parent to report.
        if (!frame || !doc || !pos || !clip || !m_host)
            return E_POINTER;
        *frame = static_cast<IOleInPlaceFrame *>(this);
        // The site serves as the frame too, and the frame pointer goes out with its own reference
        // for the caller to release. No separate document window is given.
        AddRef();
        *doc = nullptr;
        *pos = m_host->m_rect;
        // The clip rectangle is the parent's whole client area.
        GetClientRect(m_host->m_parent, clip);
        // info is optional. When it is given, it describes a non-MDI frame in the parent window
        // with an empty accelerator table.
        if (info) {
            info->fMDIApp = FALSE;
            info->hwndFrame = m_host->m_parent;
            info->haccel = nullptr;
            info->cAccelEntries = 0;
        }
        return S_OK;
    }
    STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
    STDMETHODIMP OnUIDeactivate(BOOL) override
    {
        if (m_host)
            m_host->m_uiActive = false;
        return S_OK;
    }
    STDMETHODIMP OnInPlaceDeactivate() override
    {
        if (m_host)
            m_host->m_inPlaceActive = false;
        return S_OK;
    }
    STDMETHODIMP DiscardUndoState() override { return S_OK; }
    STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
    STDMETHODIMP OnPosRectChange(LPCRECT rect) override
    {
        if (!rect || !m_host)
            return E_POINTER;
        // The control's requested position is applied at once: Move stores it and passes it back
        // to the control, clipped to the parent's client area.
        return m_host->Move(*rect);
    }

    // IOleInPlaceUIWindow, IOleInPlaceFrame
    STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
    // Border space is refused, so the frame gives the control no toolbar space.
    STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
    STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
    // The new object gets its reference before the old one is released, so setting the same object
    // twice never drops its count to zero. A null argument clears the host's pointer. While the
    // site is detached, the call is accepted and ignored.
    STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject *active, LPCOLESTR) override
    {
        if (!m_host)
            return S_OK;
        if (active)
            active->AddRef();
        if (m_host->m_activeObject)
            m_host->m_activeObject->Release();
        m_host->m_activeObject = active;
        return S_OK;
    }
    STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
    STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
    STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
    STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
    // The frame has no accelerators of its own, so it always answers S_FALSE.
    STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

    // IDispatch: the ambient properties
    STDMETHODIMP GetTypeInfoCount(UINT *count) override
    {
        if (!count)
            return E_POINTER;
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **info) override
    {
        if (info)
            *info = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }
    // Answers only property gets, by DISPID. Because GetIDsOfNames fails, callers must use the
    // standard ambient DISPIDs. A put, a null result, a detached site or an unknown DISPID all
    // give DISP_E_MEMBERNOTFOUND.
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *, VARIANT *result, EXCEPINFO *,
                        UINT *) override
    {
        if (!(flags & DISPATCH_PROPERTYGET) || !result || !m_host)
            return DISP_E_MEMBERNOTFOUND;
        // The result is initialised before the switch, so an unknown id leaves it VT_EMPTY.
        VariantInit(result);
        switch (id) {
        case DISPID_AMBIENT_USERMODE:
            result->vt = VT_BOOL;
            result->boolVal = m_host->m_userMode ? VARIANT_TRUE : VARIANT_FALSE;
            return S_OK;
        case DISPID_AMBIENT_BACKCOLOR:
            result->vt = VT_I4;
            // The COLORREF goes out as a VT_I4. For example, the default white RGB(255, 255, 255)
            // arrives as lVal 0x00FFFFFF.
            result->lVal = static_cast<LONG>(m_host->m_backColor);
            return S_OK;
        case DISPID_AMBIENT_LOCALEID:
            result->vt = VT_I4;
            result->lVal = static_cast<LONG>(GetUserDefaultLCID());
            return S_OK;
        // These four are answered FALSE: no message reflection, the UI is live, and the host asks
        // for no grab handles or hatching.
        case DISPID_AMBIENT_MESSAGEREFLECT:
        case DISPID_AMBIENT_UIDEAD:
        case DISPID_AMBIENT_SHOWGRABHANDLES:
        case DISPID_AMBIENT_SHOWHATCHING:
            result->vt = VT_BOOL;
            result->boolVal = VARIANT_FALSE;
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
        }
    }

private:
    // Non-owning back pointer, null after Detach.
    CAxHost *m_host;
};

// Creates an in-process instance and hands it to Attach, which takes its own reference. The
// creation reference is released whether Attach succeeded or not, so after a failure no reference
// from here remains.
HRESULT CAxHost::Create(HWND parent, const RECT &rect, REFCLSID clsid, IUnknown *state)
{
    IUnknown *control = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                  reinterpret_cast<void **>(&control));
    if (FAILED(hr))
        return hr;
    hr = Attach(parent, rect, control, state);
    control->Release();
    return hr;
}

HRESULT CAxHost::Create(HWND parent, const RECT &rect, const char *progId, IUnknown *state)
{
    if (!progId)
        return E_FAIL;
    wchar_t wide[256];
    // The ProgID is converted from the ANSI code page into a 256-character buffer. A name that
    // does not fit makes the conversion fail, and the call returns E_FAIL.
    if (!MultiByteToWideChar(CP_ACP, 0, progId, -1, wide, 256))
        return E_FAIL;
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(wide, &clsid);
    if (FAILED(hr))
        return hr;
    return Create(parent, rect, clsid, state);
}

// Any control hosted before is destroyed first. The IDispatch and IOleObject queries are not
// checked, so a control lacking either leaves that member null and the calls needing it are
// skipped or fail. If Initialize fails, Destroy undoes everything and the host is left empty.
HRESULT CAxHost::Attach(HWND parent, const RECT &rect, IUnknown *control, IUnknown *state)
{
    if (!control || !parent)
        return E_FAIL;
    Destroy();
    m_parent = parent;
    m_rect = rect;
    m_control = control;
    m_control->AddRef();
    m_control->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&m_dispatch));
    m_control->QueryInterface(IID_IOleObject, reinterpret_cast<void **>(&m_oleObject));
    m_site = new CAxHostSite(this);
    HRESULT hr = Initialize(state);
    if (FAILED(hr))
        Destroy();
    return hr;
}

// Order matters here. A control flagged OLEMISC_SETCLIENTSITEFIRST gets its site before its state
// loads. Any other control gets the site only after a successful load or InitNew. The state is
// tried first as an IStream for IPersistStreamInit, then as an IPropertyBag for
// IPersistPropertyBag. With no usable state, a control that has IPersistStreamInit is initialised
// new.
HRESULT CAxHost::Initialize(IUnknown *state)
{
    IOleClientSite *site = static_cast<IOleClientSite *>(m_site);
    DWORD misc = 0;
    if (m_oleObject)
        m_oleObject->GetMiscStatus(DVASPECT_CONTENT, &misc);
    bool siteSet = false;
    if (m_oleObject && (misc & OLEMISC_SETCLIENTSITEFIRST)) {
        m_oleObject->SetClientSite(site);
        siteSet = true;
    }
    // hr stays S_OK when there is no state and the control lacks IPersistStreamInit, so such a
    // control is still accepted.
    HRESULT hr = S_OK;
    IPersistStreamInit *psi = nullptr;
    IPersistPropertyBag *ppb = nullptr;
    IStream *stream = nullptr;
    IPropertyBag *bag = nullptr;
    if (state && SUCCEEDED(state->QueryInterface(IID_IStream, reinterpret_cast<void **>(&stream)))) {
        // A stream given to a control without IPersistStreamInit fails the whole initialisation
        // with that query's error. The bag branch below behaves the same way.
        hr = m_control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void **>(&psi));
        if (SUCCEEDED(hr))
            hr = psi->Load(stream);
    } else if (state && SUCCEEDED(state->QueryInterface(IID_IPropertyBag, reinterpret_cast<void **>(&bag)))) {
        hr = m_control->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void **>(&ppb));
        if (SUCCEEDED(hr))
            hr = ppb->Load(bag, nullptr);
    } else if (SUCCEEDED(
                   m_control->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void **>(&psi)))) {
        hr = psi->InitNew();
    }
    // Each interface obtained above is released here, and those never obtained are still null.
    if (psi)
        psi->Release();
    if (ppb)
        ppb->Release();
    if (stream)
        stream->Release();
    if (bag)
        bag->Release();
    // After a failed load the site stays unset unless it was set first. Attach then calls Destroy.
    if (SUCCEEDED(hr) && m_oleObject && !siteSet)
        m_oleObject->SetClientSite(site);
    return hr;
}

HRESULT CAxHost::DoVerb(LONG verb)
{
    if (!m_oleObject)
        return E_FAIL;
    // The control gets the site, the parent window and the stored rectangle. No message is passed.
    return m_oleObject->DoVerb(verb, nullptr, static_cast<IOleClientSite *>(m_site), 0, m_parent, &m_rect);
}

// The rectangle is stored even when there is no control or the control lacks IOleInPlaceObject, so
// a later DoVerb uses it. Otherwise the control's SetObjectRects result is returned.
HRESULT CAxHost::Move(const RECT &rect)
{
    m_rect = rect;
    if (!m_control)
        return S_OK;
    IOleInPlaceObject *ipo = nullptr;
    if (FAILED(m_control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void **>(&ipo))))
        return S_OK;
    RECT clip;
    GetClientRect(m_parent, &clip);
    HRESULT hr = ipo->SetObjectRects(&m_rect, &clip);
    ipo->Release();
    return hr;
}

HRESULT CAxHost::TranslateAccelerator(MSG *msg)
{
    // Only the object set through SetActiveObject is asked, so before UI activation every message
    // gets S_FALSE.
    if (!msg || !m_activeObject)
        return S_FALSE;
    return m_activeObject->TranslateAccelerator(msg);
}

HWND CAxHost::ControlWindow() const
{
    if (!m_control)
        return nullptr;
    IOleWindow *w = nullptr;
    HWND hwnd = nullptr;
    // IOleInPlaceObject derives from IOleWindow, so its pointer serves for GetWindow. A control
    // without it, or without a window, yields null.
    if (SUCCEEDED(m_control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void **>(&w)))) {
        w->GetWindow(&hwnd);
        w->Release();
    }
    return hwnd;
}

HRESULT CAxHost::FindConnectionPoint(REFIID iid, IConnectionPoint **cp)
{
    *cp = nullptr;
    if (!m_control)
        return E_FAIL;
    IConnectionPointContainer *cpc = nullptr;
    HRESULT hr = m_control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void **>(&cpc));
    if (FAILED(hr))
        return hr;
    hr = cpc->FindConnectionPoint(iid, cp);
    cpc->Release();
    return hr;
}

HRESULT CAxHost::Advise(REFIID iid, IUnknown *sink, DWORD *cookie)
{
    if (!sink || !cookie)
        return E_FAIL;
    IConnectionPoint *cp = nullptr;
    HRESULT hr = FindConnectionPoint(iid, &cp);
    if (FAILED(hr))
        return hr;
    // The cookie written here is what Unadvise later needs, together with the same iid.
    hr = cp->Advise(sink, cookie);
    cp->Release();
    return hr;
}

HRESULT CAxHost::Unadvise(REFIID iid, DWORD cookie)
{
    IConnectionPoint *cp = nullptr;
    HRESULT hr = FindConnectionPoint(iid, &cp);
    if (FAILED(hr))
        return hr;
    hr = cp->Unadvise(cookie);
    cp->Release();
    return hr;
}

// Close comes first, while the control still has its site. The site is then cleared from the
// control and detached, so any pointer to it the control kept finds m_host null. Calling Destroy
// again finds every pointer null and only resets the flags.
void CAxHost::Destroy()
{
    if (m_oleObject) {
        m_oleObject->Close(OLECLOSE_NOSAVE);
        m_oleObject->SetClientSite(nullptr);
    }
    if (m_activeObject) {
        m_activeObject->Release();
        m_activeObject = nullptr;
    }
    if (m_site) {
        m_site->Detach();
        m_site->Release();
        m_site = nullptr;
    }
    if (m_oleObject) {
        m_oleObject->Release();
        m_oleObject = nullptr;
    }
    if (m_dispatch) {
        m_dispatch->Release();
        m_dispatch = nullptr;
    }
    if (m_control) {
        m_control->Release();
        m_control = nullptr;
    }
    // The flags are reset here whether or not the control reported its deactivation through the
    // site.
    m_inPlaceActive = false;
    m_uiActive = false;
}
