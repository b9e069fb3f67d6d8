/*
 * Gives a control described by an AxControlInfo the COM face a container expects. QueryInterface
 * answers from a fixed table, then from QueryControlInterface. IDispatch resolves names through a
 * type library loaded once, then runs members through AxInvoke. Events go out through two
 * connection points that borrow this object's reference count: the event dispinterface and
 * IPropertyNotifySink. In-place activation creates a child window whose mouse messages become
 * events. Streams, storages, memory and property bags all persist the same table of fields through
 * PersistValue, and every successful load ends in LoadCompleted.
 */
#include "platform/axcontrol/AxControl.h"
#include "platform/axcontrol/AxPropertyFrame.h"
#include "platform/com/ComPtr.h"

#include <cstring>
#include <vector>

#include "platform/axcontrol/AxRegistry.h"

namespace {

// One window class, registered on first activation and shared by every control the module creates.
const char kWindowClass[] = "AxControlWindow";

// Returns a CoTaskMemAlloc'd wide copy that the caller frees with CoTaskMemFree. n counts the
// terminator because the length passed is -1. A failed conversion still yields an empty string;
// nullptr comes back only when the allocation fails.
wchar_t *CoTaskWide(const std::string &text)
{
    int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    wchar_t *out = static_cast<wchar_t *>(CoTaskMemAlloc(sizeof(wchar_t) * (n > 0 ? n : 1)));
    if (!out)
        return nullptr;
    out[0] = 0;
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, out, n);
    return out;
}

// A persisted value in transit: numbers of every width travel as double.
struct PersistValue {
    // A double carries every long and short value exactly, so integers survive the round trip
    // through this field unchanged.
    double number = 0.0;
    std::string text;
};

// e.field(c) yields the member's address and e.vt alone decides how it is read, so each persist
// entry's vt must match the real type of its member. Any other vt leaves the value at zero and
// empty text.
PersistValue ReadField(CAxControl *c, const AxPersistEntry &e)
{
    PersistValue v;
    void *p = e.field(c);
    switch (e.vt) {
    case VT_R8:
        v.number = *static_cast<double *>(p);
        break;
    case VT_I4:
        v.number = *static_cast<long *>(p);
        break;
    case VT_I2:
        v.number = *static_cast<short *>(p);
        break;
    case VT_BSTR:
        v.text = *static_cast<std::string *>(p);
        break;
    default:
        break;
    }
    return v;
}

// Integers are narrowed by truncation, so a number of 2.9 stored into a VT_I4 field becomes 2.
// Other vt values leave the field untouched.
void WriteField(CAxControl *c, const AxPersistEntry &e, const PersistValue &v)
{
    void *p = e.field(c);
    switch (e.vt) {
    case VT_R8:
        *static_cast<double *>(p) = v.number;
        break;
    case VT_I4:
        *static_cast<long *>(p) = static_cast<long>(v.number);
        break;
    case VT_I2:
        *static_cast<short *>(p) = static_cast<short>(v.number);
        break;
    case VT_BSTR:
        *static_cast<std::string *>(p) = v.text;
        break;
    default:
        break;
    }
}

// A null defaultText leaves the text empty; both parts are always filled, whatever the entry's vt.
PersistValue DefaultValue(const AxPersistEntry &e)
{
    PersistValue v;
    v.number = e.defaultNumber;
    if (e.defaultText)
        v.text = e.defaultText;
    return v;
}

HRESULT WriteBytes(IStream *s, const void *data, ULONG size)
{
    ULONG written = 0;
    HRESULT hr = s->Write(data, size, &written);
    if (FAILED(hr))
        return hr;
    // A short write counts as failure, so callers need check only the HRESULT.
    return written == size ? S_OK : STG_E_WRITEFAULT;
}

HRESULT ReadBytes(IStream *s, void *data, ULONG size)
{
    ULONG read = 0;
    HRESULT hr = s->Read(data, size, &read);
    if (FAILED(hr))
        return hr;
    // A stream that ends early fails here with STG_E_READFAULT, which makes LoadFromStream reject
    // the whole load.
    return read == size ? S_OK : STG_E_READFAULT;
}

// One limit bounds both what SaveToStream writes and what LoadFromStream accepts.
constexpr ULONG kMaxPersistedText = CAxControl::kMaxPersistedText;

// n includes the terminator. The final resize trims to the text's real length, so a failed
// conversion, which leaves a single L'\0', becomes an empty string.
std::wstring Wide(const char *text)
{
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::wstring w(n > 0 ? n : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, text, -1, &w[0], n);
    w.resize(lstrlenW(w.c_str()));
    return w;
}

}  // namespace

// Both connection points receive this object as their container, so their AddRef and Release land
// on this count; info.eventIid must not be null.
CAxControl::CAxControl(const AxControlInfo &info)
    : m_info(info), m_eventPoint(static_cast<IConnectionPointContainer *>(this), *info.eventIid),
      m_notifyPoint(static_cast<IConnectionPointContainer *>(this), IID_IPropertyNotifySink)
{
}

CAxControl::~CAxControl()
{
    // USERDATA is cleared first, so the messages DestroyWindow sends reach only DefWindowProcA and
    // never this half-destroyed object.
    if (m_hwnd) {
        SetWindowLongPtrA(m_hwnd, GWLP_USERDATA, 0);
        DestroyWindow(m_hwnd);
    }
    // The connection points lend this object's count: drop their sinks first.
    m_eventPoint.DropAll();
    m_notifyPoint.DropAll();
    SafeRelease(m_frame);
    SafeRelease(m_inPlaceSite);
    SafeRelease(m_clientSite);
    SafeRelease(m_adviseHolder);
    SafeRelease(m_viewSink);
    SafeRelease(m_typeLib);
}

std::string CAxControl::LoadModuleString(UINT id)
{
    char text[512];
    // A missing resource makes LoadStringA return 0, which gives an empty string; text longer than
    // 511 characters is cut.
    int n = LoadStringA(ax::ModuleInstance(), id, text, sizeof text);
    return std::string(text, n > 0 ? n : 0);
}

HRESULT CAxControl::LoadTypeLibrary(ITypeLib **lib)
{
    if (!lib)
        return E_POINTER;
    // A success is cached in m_typeLib for all later calls and a failure is not, so it is retried.
    // Each successful return hands the caller one reference of its own.
    if (!m_typeLib) {
        HRESULT hr = ax::LoadTypeLib(*m_info.typeLib, m_info.typeLibMajor, m_info.typeLibMinor,
                                     LOCALE_NEUTRAL, &m_typeLib);
        if (FAILED(hr))
            return hr;
    }
    *lib = m_typeLib;
    m_typeLib->AddRef();
    return S_OK;
}

// ---- events

void CAxControl::FireEvent(DISPID id, VARIANT *args, UINT count)
{
    // While frozen, events are dropped, not queued.
    if (m_freeze > 0)
        return;
    // The extra reference keeps this object alive if a sink releases the container's last
    // reference while the event is being delivered.
    AddRef();
    m_eventPoint.FireDispatch(id, args, count);
    Release();
}

void CAxControl::FireClick() { FireEvent(DISPID_CLICK); }
void CAxControl::FireDblClick() { FireEvent(DISPID_DBLCLICK); }

void CAxControl::FireMouseDown(short button, short shift, long x, long y)
{
    // Button, shift, x and y in that order. The values are scalars, so nothing needs clearing
    // afterwards.
    VARIANT a[4] = {AxVarI2(button), AxVarI2(shift), AxVarI4(x), AxVarI4(y)};
    FireEvent(DISPID_MOUSEDOWN, a, 4);
}

void CAxControl::FireMouseUp(short button, short shift, long x, long y)
{
    VARIANT a[4] = {AxVarI2(button), AxVarI2(shift), AxVarI4(x), AxVarI4(y)};
    FireEvent(DISPID_MOUSEUP, a, 4);
}

void CAxControl::FireMouseMove(short button, short shift, long x, long y)
{
    VARIANT a[4] = {AxVarI2(button), AxVarI2(shift), AxVarI4(x), AxVarI4(y)};
    FireEvent(DISPID_MOUSEMOVE, a, 4);
}

void CAxControl::InternalSetReadyState(long state)
{
    // Setting the state it already has fires nothing, so LoadCompleted raises ReadyStateChange
    // only on the first load.
    if (state == m_readyState)
        return;
    m_readyState = state;
    VARIANT v = AxVarI4(state);
    FireEvent(DISPID_READYSTATECHANGE, &v, 1);
}

void CAxControl::BoundPropertyChanged(DISPID id)
{
    // Unlike FireEvent, this ignores FreezeEvents. Each sink gets only OnChanged; OnRequestEdit is
    // never asked.
    for (IUnknown *sink : m_notifyPoint.Sinks()) {
        IPropertyNotifySink *notify = nullptr;
        if (SUCCEEDED(sink->QueryInterface(IID_IPropertyNotifySink, reinterpret_cast<void **>(&notify)))) {
            notify->OnChanged(id);
            notify->Release();
        }
        sink->Release();
    }
}

HRESULT CAxControl::GetAmbientProperty(DISPID id, VARIANT *value)
{
    if (!value)
        return E_POINTER;
    // The value is initialised before any failure, so a caller may always VariantClear it.
    VariantInit(value);
    if (!m_clientSite)
        return E_FAIL;
    IDispatch *ambient = nullptr;
    // Ambient properties are read through the client site's IDispatch; a site without one fails
    // the call.
    HRESULT hr = m_clientSite->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&ambient));
    if (FAILED(hr))
        return hr;
    hr = AxGetProperty(ambient, id, value);
    ambient->Release();
    return hr;
}

bool CAxControl::AmbientUserMode()
{
    VARIANT v;
    if (FAILED(GetAmbientProperty(DISPID_AMBIENT_USERMODE, &v)))
        return true;  // no container that says otherwise: run mode
    VARIANT b;
    VariantInit(&b);
    // A value that cannot become a VT_BOOL also counts as run mode.
    bool user = true;
    if (SUCCEEDED(VariantChangeType(&b, &v, 0, VT_BOOL)))
        user = b.boolVal != VARIANT_FALSE;
    VariantClear(&v);
    return user;
}

void CAxControl::InvalidateControl()
{
    // A windowed control repaints itself. A windowless one only tells a view sink that advised for
    // content; -1 means every index.
    if (m_hwnd)
        InvalidateRect(m_hwnd, nullptr, FALSE);
    else if (m_viewSink && (m_viewAspects & DVASPECT_CONTENT))
        m_viewSink->OnViewChange(DVASPECT_CONTENT, -1);
}

// ---- IUnknown

HRESULT CAxControl::QueryControlInterface(REFIID, void **ppv)
{
    *ppv = nullptr;
    // The base answers nothing more; everything a control adds beyond the table comes through this
    // call.
    return E_NOINTERFACE;
}

STDMETHODIMP CAxControl::QueryInterface(REFIID iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    // Each entry maps an IID to a cast onto one base. Base interfaces such as IOleWindow,
    // IViewObject, IProvideClassInfo and IPersist are answered by the richer interface that
    // derives from them. The dispIid entry lets clients ask for the control's own interface as
    // well as plain IDispatch.
    const AxInterfaceEntry table[] = {
        AxEntry<CAxControl, IDispatch>(),
        AxEntry<CAxControl, IDispatch>(*m_info.dispIid),
        AxEntry<CAxControl, IConnectionPointContainer>(),
        AxEntry<CAxControl, IOleObject>(),
        AxEntry<CAxControl, IOleInPlaceObject>(IID_IOleWindow),
        AxEntry<CAxControl, IOleInPlaceObject>(),
        AxEntry<CAxControl, IOleInPlaceActiveObject>(),
        AxEntry<CAxControl, IOleControl>(),
        AxEntry<CAxControl, IViewObject2>(IID_IViewObject),
        AxEntry<CAxControl, IViewObject2>(),
        AxEntry<CAxControl, IProvideClassInfo2>(IID_IProvideClassInfo),
        AxEntry<CAxControl, IProvideClassInfo2>(),
        AxEntry<CAxControl, ISpecifyPropertyPages>(),
        AxEntry<CAxControl, IPersistStreamInit>(IID_IPersist),
        AxEntry<CAxControl, IPersistStreamInit>(),
        AxEntry<CAxControl, IPersistStorage>(),
        AxEntry<CAxControl, IPersistMemory>(),
        AxEntry<CAxControl, IPersistPropertyBag>(),
    };
    HRESULT hr = TableQueryInterface(this, table, sizeof table / sizeof table[0], iid, ppv);
    // Only a plain miss falls through; other failures from the table are returned as they are.
    if (hr == E_NOINTERFACE)
        hr = QueryControlInterface(iid, ppv);
    return hr;
}

// ---- IDispatch

STDMETHODIMP CAxControl::GetTypeInfoCount(UINT *count)
{
    if (!count)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP CAxControl::GetTypeInfo(UINT index, LCID, ITypeInfo **info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    ITypeLib *lib = nullptr;
    HRESULT hr = LoadTypeLibrary(&lib);
    if (FAILED(hr))
        return hr;
    hr = lib->GetTypeInfoOfGuid(*m_info.dispIid, info);
    lib->Release();
    return hr;
}

STDMETHODIMP CAxControl::GetIDsOfNames(REFIID iid, LPOLESTR *names, UINT count, LCID lcid, DISPID *ids)
{
    // IDispatch requires IID_NULL here; any other iid is refused before the type library is
    // loaded.
    if (!IsEqualIID(iid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo *info = nullptr;
    HRESULT hr = GetTypeInfo(0, lcid, &info);
    if (FAILED(hr))
        return hr;
    // Names resolve through the type library, so the DISPIDs in m_info.members must match the
    // library's for Invoke to find them.
    hr = info->GetIDsOfNames(names, count, ids);
    info->Release();
    return hr;
}

STDMETHODIMP CAxControl::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS *params, VARIANT *result,
                                EXCEPINFO *excep, UINT *argErr)
{
    if (!IsEqualIID(iid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    // A member may make the container drop its last reference.
    AddRef();
    HRESULT hr = AxInvoke(this, m_info.members, m_info.memberCount, id, flags, params, result, excep, argErr);
    Release();
    return hr;
}

// ---- IConnectionPointContainer

namespace {

// The position of a small enumerator over a fixed number of items, with the
// Skip and Reset every such enumerator answers alike.
template <class I> class CAxEnumCursor : public CAxObjectRoot, public I {
public:
    explicit CAxEnumCursor(ULONG count) : m_count(count) {}
    STDMETHODIMP Skip(ULONG n) override
    {
        // The test subtracts rather than adding, so a huge n cannot wrap m_pos. With a count of 2
        // and a position of 1, Skip(5) leaves the position at 2 and returns S_FALSE.
        if (n > m_count - m_pos) {
            m_pos = m_count;
            return S_FALSE;
        }
        m_pos += n;
        return S_OK;
    }
    STDMETHODIMP Reset() override
    {
        m_pos = 0;
        return S_OK;
    }

protected:
    const ULONG m_count;
    ULONG m_pos = 0;
};

// The enumerator holds its own reference on each point. Those references forward to the control,
// so an enumerator keeps its control alive.
class CEnumPoints : public CAxEnumCursor<IEnumConnectionPoints> {
public:
    explicit CEnumPoints(std::vector<IConnectionPoint *> points)
        : CAxEnumCursor(static_cast<ULONG>(points.size())), m_points(std::move(points))
    {
        for (IConnectionPoint *p : m_points)
            p->AddRef();
    }
    ~CEnumPoints() override
    {
        for (IConnectionPoint *p : m_points)
            p->Release();
    }
    static const AxInterfaceEntry *Interfaces(size_t &count)
    {
        static const AxInterfaceEntry table[] = {AxEntry<CEnumPoints, IEnumConnectionPoints>()};
        count = 1;
        return table;
    }
    AX_IMPLEMENT_IUNKNOWN(CEnumPoints)

    STDMETHODIMP Next(ULONG n, IConnectionPoint **out, ULONG *fetched) override
    {
        if (!out)
            return E_POINTER;
        ULONG got = 0;
        while (got < n && m_pos < m_count) {
            out[got] = m_points[m_pos++];
            out[got++]->AddRef();
        }
        if (fetched)
            *fetched = got;
        return got == n ? S_OK : S_FALSE;
    }
    STDMETHODIMP Clone(IEnumConnectionPoints **e) override
    {
        if (!e)
            return E_POINTER;
        // The copy's constructor takes its own references on the same points, and the copy
        // continues from the current position.
        CEnumPoints *copy = new CEnumPoints(m_points);
        copy->m_pos = m_pos;
        *e = copy;
        return S_OK;
    }

private:
    std::vector<IConnectionPoint *> m_points;
};

}  // namespace

STDMETHODIMP CAxControl::EnumConnectionPoints(IEnumConnectionPoints **e)
{
    if (!e)
        return E_POINTER;
    *e = new CEnumPoints({&m_eventPoint, &m_notifyPoint});
    return S_OK;
}

STDMETHODIMP CAxControl::FindConnectionPoint(REFIID iid, IConnectionPoint **cp)
{
    if (!cp)
        return E_POINTER;
    *cp = nullptr;
    CAxConnectionPoint *point = nullptr;
    // The event interface is checked first; any other IID, including IDispatch, gets
    // CONNECT_E_NOCONNECTION.
    if (IsEqualIID(iid, m_eventPoint.Iid()))
        point = &m_eventPoint;
    else if (IsEqualIID(iid, IID_IPropertyNotifySink))
        point = &m_notifyPoint;
    if (!point)
        return CONNECT_E_NOCONNECTION;
    *cp = point;
    point->AddRef();
    return S_OK;
}

// ---- IOleObject

STDMETHODIMP CAxControl::SetClientSite(IOleClientSite *site)
{
    // The new site is referenced before the old one is released, so setting the same site again
    // cannot drop it to zero; null clears it.
    if (site)
        site->AddRef();
    SafeRelease(m_clientSite);
    m_clientSite = site;
    return S_OK;
}

STDMETHODIMP CAxControl::GetClientSite(IOleClientSite **site)
{
    if (!site)
        return E_POINTER;
    *site = m_clientSite;
    if (m_clientSite)
        m_clientSite->AddRef();
    return S_OK;
}

STDMETHODIMP CAxControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

STDMETHODIMP CAxControl::Close(DWORD saveOption)
{
    // Deactivation and SendOnClose may let the container release this object, so it holds itself
    // meanwhile. PROMPTSAVE saves without prompting, and only when the control is dirty.
    AddRef();
    if (m_inPlaceActive)
        InPlaceDeactivate();
    if (m_clientSite && m_dirty && (saveOption == OLECLOSE_SAVEIFDIRTY || saveOption == OLECLOSE_PROMPTSAVE))
        m_clientSite->SaveObject();
    if (m_adviseHolder)
        m_adviseHolder->SendOnClose();
    Release();
    return S_OK;
}

STDMETHODIMP CAxControl::SetMoniker(DWORD, IMoniker *) { return E_NOTIMPL; }

STDMETHODIMP CAxControl::GetMoniker(DWORD, DWORD, IMoniker **mk)
{
    if (mk)
        *mk = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CAxControl::InitFromData(IDataObject *, BOOL, DWORD) { return E_NOTIMPL; }

STDMETHODIMP CAxControl::GetClipboardData(DWORD, IDataObject **data)
{
    if (data)
        *data = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CAxControl::DoVerb(LONG verb, LPMSG, IOleClientSite *site, LONG, HWND parent, LPCRECT pos)
{
    // A site passed with the verb is adopted only when none was set before.
    if (site && !m_clientSite)
        SetClientSite(site);
    // PRIMARY, SHOW, INPLACEACTIVATE and UIACTIVATE all activate in place. HIDE hides the window
    // but keeps the control active. Unknown positive verbs give OLEOBJ_S_INVALIDVERB and negative
    // ones E_NOTIMPL.
    switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
        return InPlaceActivate(verb, parent, pos);
    case OLEIVERB_HIDE:
        if (m_hwnd)
            ShowWindow(m_hwnd, SW_HIDE);
        return S_OK;
    case OLEIVERB_PROPERTIES:
        return ShowPropertyFrame(parent);
    default:
        return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
}

HRESULT CAxControl::ShowPropertyFrame(HWND parent)
{
    if (m_info.pageCount == 0)
        return E_NOTIMPL;
    std::wstring caption = Wide(LoadModuleString(m_info.typeNameId).c_str());
    IUnknown *self = static_cast<IDispatch *>(this);
    CLSID pages[8];
    // At most the first eight pages reach the frame; GetPages still reports all of them.
    ULONG n = m_info.pageCount < 8 ? m_info.pageCount : 8;
    for (ULONG i = 0; i < n; ++i)
        pages[i] = m_info.pages[i];
    return AxShowPropertyFrame(parent, caption.c_str(), self, pages, n);
}

namespace {

// The verbs a container lists for the control: activation, and the property
// frame when the control has pages.
class CEnumVerbs : public CAxEnumCursor<IEnumOLEVERB> {
public:
    // The verb count follows kVerbs' order: with no property pages only the first verb, Edit, is
    // listed.
    explicit CEnumVerbs(bool withProperties) : CAxEnumCursor(withProperties ? 2 : 1) {}
    static const AxInterfaceEntry *Interfaces(size_t &count)
    {
        static const AxInterfaceEntry table[] = {AxEntry<CEnumVerbs, IEnumOLEVERB>()};
        count = 1;
        return table;
    }
    AX_IMPLEMENT_IUNKNOWN(CEnumVerbs)

    STDMETHODIMP Next(ULONG n, OLEVERB *out, ULONG *fetched) override
    {
        static const struct {
            LONG verb;
            const wchar_t *name;
        } kVerbs[] = {{OLEIVERB_PRIMARY, L"&Edit"}, {OLEIVERB_PROPERTIES, L"&Properties..."}};
        if (!out)
            return E_POINTER;
        ULONG got = 0;
        while (got < n && m_pos < m_count) {
            const wchar_t *name = kVerbs[m_pos].name;
            size_t bytes = (lstrlenW(name) + 1) * sizeof(wchar_t);
            OLEVERB &v = out[got];
            v.lVerb = kVerbs[m_pos].verb;
            // Each name is a separate CoTaskMemAlloc block that the caller frees. A failed
            // allocation stops the walk early, so fewer items come back with S_FALSE.
            v.lpszVerbName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
            if (!v.lpszVerbName)
                break;
            memcpy(v.lpszVerbName, name, bytes);
            v.fuFlags = MF_STRING;
            v.grfAttribs = OLEVERBATTRIB_ONCONTAINERMENU;
            ++got;
            ++m_pos;
        }
        if (fetched)
            *fetched = got;
        return got == n ? S_OK : S_FALSE;
    }
    STDMETHODIMP Clone(IEnumOLEVERB **e) override
    {
        if (!e)
            return E_POINTER;
        // A count of 2 means the enumerator was made with the Properties verb; the copy rebuilds
        // from that and keeps the position.
        CEnumVerbs *copy = new CEnumVerbs(m_count == 2);
        copy->m_pos = m_pos;
        *e = copy;
        return S_OK;
    }
};

}  // namespace

STDMETHODIMP CAxControl::EnumVerbs(IEnumOLEVERB **e)
{
    if (!e)
        return E_POINTER;
    *e = new CEnumVerbs(m_info.pageCount > 0);
    return S_OK;
}

STDMETHODIMP CAxControl::Update() { return S_OK; }
STDMETHODIMP CAxControl::IsUpToDate() { return S_OK; }

STDMETHODIMP CAxControl::GetUserClassID(CLSID *clsid) { return GetClassID(clsid); }

STDMETHODIMP CAxControl::GetUserType(DWORD, LPOLESTR *type)
{
    if (!type)
        return E_POINTER;
    *type = CoTaskWide(LoadModuleString(m_info.typeNameId));
    return *type ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CAxControl::SetExtent(DWORD aspect, SIZEL *size)
{
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!size)
        return E_POINTER;
    // Only a real change marks the control dirty, so the container can set the same extent
    // repeatedly without forcing a save.
    if (size->cx != m_extent.cx || size->cy != m_extent.cy) {
        m_extent = *size;
        m_dirty = true;
    }
    return S_OK;
}

STDMETHODIMP CAxControl::GetExtent(DWORD aspect, SIZEL *size)
{
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!size)
        return E_POINTER;
    *size = m_extent;
    return S_OK;
}

STDMETHODIMP CAxControl::Advise(IAdviseSink *sink, DWORD *cookie)
{
    if (!cookie)
        return E_POINTER;
    // The advise holder is created on the first Advise; Unadvise or EnumAdvise before that fails
    // without creating one.
    if (!m_adviseHolder) {
        HRESULT hr = CreateOleAdviseHolder(&m_adviseHolder);
        if (FAILED(hr))
            return hr;
    }
    return m_adviseHolder->Advise(sink, cookie);
}

STDMETHODIMP CAxControl::Unadvise(DWORD cookie)
{
    return m_adviseHolder ? m_adviseHolder->Unadvise(cookie) : OLE_E_NOCONNECTION;
}

STDMETHODIMP CAxControl::EnumAdvise(IEnumSTATDATA **e)
{
    if (!e)
        return E_POINTER;
    *e = nullptr;
    return m_adviseHolder ? m_adviseHolder->EnumAdvise(e) : E_FAIL;
}

STDMETHODIMP CAxControl::GetMiscStatus(DWORD aspect, DWORD *status)
{
    if (!status)
        return E_POINTER;
    *status = aspect == DVASPECT_CONTENT ? m_info.miscStatus : 0;
    return S_OK;
}

STDMETHODIMP CAxControl::SetColorScheme(LOGPALETTE *) { return E_NOTIMPL; }

// ---- in-place activation

namespace {
// The class atom for the whole module; 0 means not registered yet.
ATOM g_windowClass = 0;
}

void CAxControl::UnregisterWindowClass()
{
    // A DLL's classes outlive it; a class left behind would point at unloaded code.
    if (g_windowClass)
        UnregisterClassA(kWindowClass, ax::ModuleInstance());
    // Reset, so the next activation registers the class again.
    g_windowClass = 0;
}

bool CAxControl::CreateControlWindow(HWND parent, const RECT &pos)
{
    ATOM &atom = g_windowClass;
    if (!atom) {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof wc;
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = StaticWindowProc;
        wc.hInstance = ax::ModuleInstance();
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = kWindowClass;
        atom = RegisterClassExA(&wc);
        // A class already registered under this name counts as usable; 1 stands in for its atom so
        // later calls skip registering.
        if (!atom && GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
            atom = 1;
    }
    if (!atom)
        return false;
    m_pos = pos;
    // this travels as the create parameter. StaticWindowProc stores it and sets m_hwnd during
    // WM_NCCREATE, which is why success is judged by m_hwnd. Without WS_VISIBLE the window starts
    // hidden until InPlaceActivate shows it.
    CreateWindowExA(0, kWindowClass, "", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, pos.left, pos.top,
                    pos.right - pos.left, pos.bottom - pos.top, parent, nullptr, ax::ModuleInstance(), this);
    return m_hwnd != nullptr;
}

HRESULT CAxControl::InPlaceActivate(LONG verb, HWND, LPCRECT)
{
    if (!m_clientSite)
        return E_UNEXPECTED;
    // Site calls may reach back into the container and release this object, so it holds itself for
    // the whole activation.
    AddRef();
    HRESULT hr = S_OK;
    if (!m_inPlaceActive) {
        // The parent and position passed to DoVerb are ignored; the site's window and context
        // decide both. Each step runs only if every earlier one succeeded.
        hr = m_clientSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void **>(&m_inPlaceSite));
        if (SUCCEEDED(hr) && m_inPlaceSite->CanInPlaceActivate() != S_OK)
            hr = E_FAIL;
        if (SUCCEEDED(hr))
            hr = m_inPlaceSite->OnInPlaceActivate();
        HWND parentWnd = nullptr;
        if (SUCCEEDED(hr))
            hr = m_inPlaceSite->GetWindow(&parentWnd);
        RECT pos = {0, 0, 0, 0}, clip = {0, 0, 0, 0};
        IOleInPlaceUIWindow *doc = nullptr;
        OLEINPLACEFRAMEINFO frameInfo = {};
        frameInfo.cb = sizeof frameInfo;
        if (SUCCEEDED(hr))
            hr = m_inPlaceSite->GetWindowContext(&m_frame, &doc, &pos, &clip, &frameInfo);
        SafeRelease(doc);
        if (SUCCEEDED(hr) && !CreateControlWindow(parentWnd, pos))
            hr = E_FAIL;
        if (SUCCEEDED(hr)) {
            m_inPlaceActive = true;
            OnCreateWindow();
        } else {
            // After any failed step the site and frame obtained so far are released, leaving the
            // control inactive so a later verb can try again.
            if (m_inPlaceSite)
                m_inPlaceSite->OnInPlaceDeactivate();
            SafeRelease(m_frame);
            SafeRelease(m_inPlaceSite);
        }
    }
    // Only UIACTIVATE and PRIMARY make the control UI-active, and only once. SHOW and
    // INPLACEACTIVATE leave it active in place without focus.
    if (SUCCEEDED(hr) && (verb == OLEIVERB_UIACTIVATE || verb == OLEIVERB_PRIMARY) && !m_uiActive) {
        m_uiActive = true;
        m_inPlaceSite->OnUIActivate();
        if (m_frame) {
            std::wstring name = Wide(LoadModuleString(m_info.typeNameId).c_str());
            m_frame->SetActiveObject(static_cast<IOleInPlaceActiveObject *>(this), name.c_str());
        }
        SetFocus(m_hwnd);
    }
    // The window was created hidden, so every successful activation shows it.
    if (SUCCEEDED(hr) && verb != OLEIVERB_HIDE)
        ShowWindow(m_hwnd, SW_SHOW);
    Release();
    return hr;
}

STDMETHODIMP CAxControl::GetWindow(HWND *hwnd)
{
    if (!hwnd)
        return E_POINTER;
    *hwnd = m_hwnd;
    return m_hwnd ? S_OK : E_FAIL;
}

STDMETHODIMP CAxControl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

STDMETHODIMP CAxControl::InPlaceDeactivate()
{
    if (!m_inPlaceActive)
        return S_OK;
    AddRef();
    // UI deactivation must come first, while the frame and site are still held. DestroyWindow then
    // runs OnDestroyWindow and clears m_hwnd through the window procedure, and the site is told
    // last.
    UIDeactivate();
    m_inPlaceActive = false;
    if (m_hwnd)
        DestroyWindow(m_hwnd);
    if (m_inPlaceSite)
        m_inPlaceSite->OnInPlaceDeactivate();
    SafeRelease(m_frame);
    SafeRelease(m_inPlaceSite);
    Release();
    return S_OK;
}

STDMETHODIMP CAxControl::UIDeactivate()
{
    if (!m_uiActive)
        return S_OK;
    m_uiActive = false;
    // The frame forgets this object as its active object before the site learns of the UI
    // deactivation.
    if (m_frame)
        m_frame->SetActiveObject(nullptr, nullptr);
    if (m_inPlaceSite)
        m_inPlaceSite->OnUIDeactivate(FALSE);
    return S_OK;
}

STDMETHODIMP CAxControl::SetObjectRects(LPCRECT pos, LPCRECT)
{
    if (!pos)
        return E_POINTER;
    // The position is kept even when windowless, and the window follows it when present.
    m_pos = *pos;
    if (m_hwnd)
        MoveWindow(m_hwnd, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top, TRUE);
    return S_OK;
}

STDMETHODIMP CAxControl::ReactivateAndUndo() { return E_NOTIMPL; }

// S_FALSE leaves every keystroke to the container.
STDMETHODIMP CAxControl::TranslateAccelerator(LPMSG) { return S_FALSE; }
STDMETHODIMP CAxControl::OnFrameWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP CAxControl::OnDocWindowActivate(BOOL) { return S_OK; }
STDMETHODIMP CAxControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow *, BOOL) { return S_OK; }
STDMETHODIMP CAxControl::EnableModeless(BOOL) { return S_OK; }

// ---- IOleControl

STDMETHODIMP CAxControl::GetControlInfo(CONTROLINFO *info)
{
    if (!info)
        return E_POINTER;
    // No accelerator table is reported, so containers have no mnemonics to send.
    info->cb = sizeof *info;
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP CAxControl::OnMnemonic(MSG *) { return E_NOTIMPL; }

STDMETHODIMP CAxControl::OnAmbientPropertyChange(DISPID id)
{
    // The control reacts first; the window is then repainted with its background erased.
    OnAmbientChanged(id);
    if (m_hwnd)
        InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP CAxControl::FreezeEvents(BOOL freeze)
{
    // Freezes nest: after two freezes and one thaw, events are still dropped. A thaw at zero is
    // ignored.
    if (freeze)
        ++m_freeze;
    else if (m_freeze > 0)
        --m_freeze;
    return S_OK;
}

// ---- IViewObject2

void CAxControl::OnDraw(HDC dc, const RECT &bounds)
{
    // The default picture: the whole bounds filled black.
    FillRect(dc, &bounds, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
}

STDMETHODIMP CAxControl::Draw(DWORD aspect, LONG, void *, DVTARGETDEVICE *, HDC, HDC dc, LPCRECTL bounds,
                              LPCRECTL, BOOL(STDMETHODCALLTYPE *)(ULONG_PTR), ULONG_PTR)
{
    if (aspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (!dc)
        return E_INVALIDARG;
    RECT rc;
    // Explicit bounds win. Otherwise the window's client area is used, and a windowless control
    // with no bounds cannot draw.
    if (bounds) {
        rc = {bounds->left, bounds->top, bounds->right, bounds->bottom};
    } else if (m_hwnd) {
        GetClientRect(m_hwnd, &rc);
    } else {
        return E_INVALIDARG;
    }
    OnDraw(dc, rc);
    return S_OK;
}

STDMETHODIMP CAxControl::GetColorSet(DWORD, LONG, void *, DVTARGETDEVICE *, HDC, LOGPALETTE **colors)
{
    if (colors)
        *colors = nullptr;
    // S_FALSE with null: the control uses no palette.
    return S_FALSE;
}

STDMETHODIMP CAxControl::Freeze(DWORD, LONG, void *, DWORD *) { return E_NOTIMPL; }
STDMETHODIMP CAxControl::Unfreeze(DWORD) { return E_NOTIMPL; }

STDMETHODIMP CAxControl::SetAdvise(DWORD aspects, DWORD advf, IAdviseSink *sink)
{
    // One view sink at a time, each replacing the last; a null sink stops the notifications. The
    // aspects are what InvalidateControl checks.
    if (sink)
        sink->AddRef();
    SafeRelease(m_viewSink);
    m_viewSink = sink;
    m_viewAspects = aspects;
    m_viewAdvf = advf;
    return S_OK;
}

STDMETHODIMP CAxControl::GetAdvise(DWORD *aspects, DWORD *advf, IAdviseSink **sink)
{
    if (aspects)
        *aspects = m_viewAspects;
    if (advf)
        *advf = m_viewAdvf;
    if (sink) {
        *sink = m_viewSink;
        if (m_viewSink)
            m_viewSink->AddRef();
    }
    return S_OK;
}

STDMETHODIMP CAxControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE *, LPSIZEL size)
{
    // The target device is ignored; the extent is the one IOleObject keeps.
    return GetExtent(aspect, size);
}

// ---- IProvideClassInfo2, ISpecifyPropertyPages

STDMETHODIMP CAxControl::GetClassInfo(ITypeInfo **info)
{
    if (!info)
        return E_POINTER;
    *info = nullptr;
    ITypeLib *lib = nullptr;
    HRESULT hr = LoadTypeLibrary(&lib);
    if (FAILED(hr))
        return hr;
    // The coclass's type info is looked up by the control's CLSID, unlike GetTypeInfo which uses
    // the dispinterface.
    hr = lib->GetTypeInfoOfGuid(*m_info.clsid, info);
    lib->Release();
    return hr;
}

STDMETHODIMP CAxControl::GetGUID(DWORD kind, GUID *guid)
{
    if (!guid)
        return E_POINTER;
    // Only the default source dispinterface is known, and it is the event IID.
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = *m_info.eventIid;
    return S_OK;
}

STDMETHODIMP CAxControl::GetPages(CAUUID *pages)
{
    if (!pages)
        return E_POINTER;
    pages->cElems = 0;
    pages->pElems = nullptr;
    if (m_info.pageCount == 0)
        return S_OK;
    // The caller frees pElems with CoTaskMemFree. No pages gives a null array with S_OK.
    pages->pElems = static_cast<GUID *>(CoTaskMemAlloc(sizeof(GUID) * m_info.pageCount));
    if (!pages->pElems)
        return E_OUTOFMEMORY;
    for (ULONG i = 0; i < m_info.pageCount; ++i)
        pages->pElems[i] = m_info.pages[i];
    pages->cElems = m_info.pageCount;
    return S_OK;
}

// ---- persistence

void CAxControl::ResetPersistedProperties()
{
    for (size_t i = 0; i < m_info.persistCount; ++i)
        WriteField(this, m_info.persist[i], DefaultValue(m_info.persist[i]));
}

void CAxControl::LoadCompleted()
{
    // The dirty flag is cleared before OnPropertiesLoaded, so a change made in that callback
    // leaves the control dirty.
    m_dirty = false;
    OnPropertiesLoaded();
    // Nothing of the control loads asynchronously.
    InternalSetReadyState(READYSTATE_COMPLETE);
}

STDMETHODIMP CAxControl::GetClassID(CLSID *clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = *m_info.clsid;
    return S_OK;
}

STDMETHODIMP CAxControl::IsDirty() { return m_dirty ? S_OK : S_FALSE; }

HRESULT CAxControl::SaveToStream(IStream *s)
{
    if (!s)
        return E_POINTER;
    // Stream layout: version, the two extents, then each field in table order. R8 takes 8 bytes,
    // I4 4 and I2 2. Text is a ULONG length followed by that many bytes with no terminator, so
    // "abc" writes 3 and then 3 bytes.
    DWORD version = m_info.persistVersion;
    LONG extent[2] = {m_extent.cx, m_extent.cy};
    HRESULT hr = WriteBytes(s, &version, sizeof version);
    if (SUCCEEDED(hr))
        hr = WriteBytes(s, extent, sizeof extent);
    // Saving stops at the first failure and leaves whatever prefix was already written in the
    // stream.
    for (size_t i = 0; SUCCEEDED(hr) && i < m_info.persistCount; ++i) {
        const AxPersistEntry &e = m_info.persist[i];
        PersistValue v = ReadField(this, e);
        switch (e.vt) {
        case VT_R8:
            hr = WriteBytes(s, &v.number, sizeof(double));
            break;
        case VT_I4: {
            LONG l = static_cast<LONG>(v.number);
            hr = WriteBytes(s, &l, sizeof l);
            break;
        }
        case VT_I2: {
            SHORT w = static_cast<SHORT>(v.number);
            hr = WriteBytes(s, &w, sizeof w);
            break;
        }
        case VT_BSTR: {
            // Never write what Load would refuse: the saved state would be lost whole.
            if (v.text.size() > kMaxPersistedText) {
                hr = E_INVALIDARG;
                break;
            }
            ULONG n = static_cast<ULONG>(v.text.size());
            hr = WriteBytes(s, &n, sizeof n);
            if (SUCCEEDED(hr) && n)
                hr = WriteBytes(s, v.text.data(), n);
            break;
        }
        default:
            hr = E_UNEXPECTED;
            break;
        }
    }
    return hr;
}

HRESULT CAxControl::LoadFromStream(IStream *s)
{
    if (!s)
        return E_POINTER;
    DWORD version = 0;
    LONG extent[2] = {0, 0};
    HRESULT hr = ReadBytes(s, &version, sizeof version);
    if (SUCCEEDED(hr))
        hr = ReadBytes(s, extent, sizeof extent);
    // Values are staged and applied only after every read succeeds, so a truncated or oversized
    // stream leaves fields and extent unchanged.
    std::vector<PersistValue> values(m_info.persistCount);
    for (size_t i = 0; SUCCEEDED(hr) && i < m_info.persistCount; ++i) {
        PersistValue &v = values[i];
        switch (m_info.persist[i].vt) {
        case VT_R8:
            hr = ReadBytes(s, &v.number, sizeof(double));
            break;
        case VT_I4: {
            LONG l = 0;
            hr = ReadBytes(s, &l, sizeof l);
            v.number = l;
            break;
        }
        case VT_I2: {
            SHORT w = 0;
            hr = ReadBytes(s, &w, sizeof w);
            v.number = w;
            break;
        }
        case VT_BSTR: {
            ULONG n = 0;
            hr = ReadBytes(s, &n, sizeof n);
            // Same cap as saving: a length over it fails before anything is allocated.
            if (SUCCEEDED(hr) && n > kMaxPersistedText)
                hr = E_FAIL;
            if (SUCCEEDED(hr) && n) {
                v.text.resize(n);
                hr = ReadBytes(s, &v.text[0], n);
            }
            break;
        }
        default:
            hr = E_UNEXPECTED;
            break;
        }
    }
    if (FAILED(hr))
        return hr;
    m_extent = {extent[0], extent[1]};
    for (size_t i = 0; i < m_info.persistCount; ++i)
        WriteField(this, m_info.persist[i], values[i]);
    LoadCompleted();
    return S_OK;
}

STDMETHODIMP CAxControl::Load(LPSTREAM stream) { return LoadFromStream(stream); }

STDMETHODIMP CAxControl::Save(LPSTREAM stream, BOOL clearDirty)
{
    HRESULT hr = SaveToStream(stream);
    if (SUCCEEDED(hr) && clearDirty)
        m_dirty = false;
    return hr;
}

STDMETHODIMP CAxControl::GetSizeMax(ULARGE_INTEGER *size)
{
    if (!size)
        return E_POINTER;
    ULONG n = 0;
    // The size is measured by really saving into memory, so it is exact rather than an upper
    // bound.
    HRESULT hr = GetSizeMax(&n);
    size->QuadPart = n;
    return hr;
}

STDMETHODIMP CAxControl::InitNew()
{
    // Fresh state means every persisted field at its default; the extent is left as it is.
    ResetPersistedProperties();
    LoadCompleted();
    return S_OK;
}

STDMETHODIMP CAxControl::InitNew(IStorage *) { return InitNew(); }

STDMETHODIMP CAxControl::Load(IStorage *storage)
{
    if (!storage)
        return E_POINTER;
    IStream *s = nullptr;
    // Storages keep the stream format in a stream named Contents.
    HRESULT hr = storage->OpenStream(L"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s);
    if (FAILED(hr))
        return hr;
    hr = LoadFromStream(s);
    s->Release();
    return hr;
}

STDMETHODIMP CAxControl::Save(IStorage *storage, BOOL)
{
    if (!storage)
        return E_POINTER;
    IStream *s = nullptr;
    // STGM_CREATE replaces any Contents stream already there.
    HRESULT hr =
        storage->CreateStream(L"Contents", STGM_CREATE | STGM_WRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &s);
    if (FAILED(hr))
        return hr;
    hr = SaveToStream(s);
    s->Release();
    return hr;
}

STDMETHODIMP CAxControl::SaveCompleted(IStorage *) { return S_OK; }
STDMETHODIMP CAxControl::HandsOffStorage() { return S_OK; }

STDMETHODIMP CAxControl::Load(LPVOID memory, ULONG size)
{
    if (!memory)
        return E_POINTER;
    IStream *s = nullptr;
    // The caller's bytes are copied into a memory stream, which must be rewound because the write
    // leaves the position at its end.
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &s);
    if (FAILED(hr))
        return hr;
    hr = WriteBytes(s, memory, size);
    LARGE_INTEGER zero = {};
    if (SUCCEEDED(hr))
        hr = s->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr))
        hr = LoadFromStream(s);
    s->Release();
    return hr;
}

// On success the caller owns the stream, positioned at its end, and its size. On failure it gets
// null and 0.
HRESULT CAxControl::SaveToMemoryStream(IStream **stream, ULONGLONG *size)
{
    *stream = nullptr;
    *size = 0;
    IStream *s = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &s);
    if (FAILED(hr))
        return hr;
    hr = SaveToStream(s);
    STATSTG st = {};
    if (SUCCEEDED(hr))
        hr = s->Stat(&st, STATFLAG_NONAME);
    if (FAILED(hr)) {
        s->Release();
        return hr;
    }
    *stream = s;
    *size = st.cbSize.QuadPart;
    return S_OK;
}

STDMETHODIMP CAxControl::Save(LPVOID memory, BOOL clearDirty, ULONG size)
{
    if (!memory)
        return E_POINTER;
    IStream *s = nullptr;
    ULONGLONG saved = 0;
    HRESULT hr = SaveToMemoryStream(&s, &saved);
    if (FAILED(hr))
        return hr;
    // A buffer too small gets STG_E_MEDIUMFULL and nothing is copied into it.
    if (saved > size)
        hr = STG_E_MEDIUMFULL;
    LARGE_INTEGER zero = {};
    if (SUCCEEDED(hr))
        hr = s->Seek(zero, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr))
        hr = ReadBytes(s, memory, static_cast<ULONG>(saved));
    s->Release();
    if (SUCCEEDED(hr) && clearDirty)
        m_dirty = false;
    return hr;
}

STDMETHODIMP CAxControl::GetSizeMax(ULONG *size)
{
    if (!size)
        return E_POINTER;
    IStream *s = nullptr;
    ULONGLONG saved = 0;
    HRESULT hr = SaveToMemoryStream(&s, &saved);
    if (s)
        s->Release();
    *size = static_cast<ULONG>(saved);
    return hr;
}

STDMETHODIMP CAxControl::Load(IPropertyBag *bag, IErrorLog *log)
{
    if (!bag)
        return E_POINTER;
    // Fields missing from the bag take their defaults, not their current values. A value of the
    // wrong kind refuses the whole bag before anything is changed. _Version is not read.
    std::vector<PersistValue> values(m_info.persistCount);
    for (size_t i = 0; i < m_info.persistCount; ++i) {
        const AxPersistEntry &e = m_info.persist[i];
        values[i] = DefaultValue(e);
        std::wstring name = Wide(e.name);
        VARIANT v;
        VariantInit(&v);
        // The vt set before Read tells the bag which type is wanted.
        v.vt = e.vt;
        HRESULT read = bag->Read(name.c_str(), &v, log);
        if (read == DISP_E_TYPEMISMATCH || read == DISP_E_OVERFLOW)
            return read;  // present but of the wrong kind: refuse the whole bag
        if (FAILED(read)) {
            VariantClear(&v);
            continue;  // absent: the default stands
        }
        VARIANT typed;
        VariantInit(&typed);
        HRESULT hr = VariantChangeType(&typed, &v, 0, e.vt);
        VariantClear(&v);
        if (FAILED(hr))
            return hr;  // a value of the wrong kind: refuse the whole bag
        switch (e.vt) {
        case VT_R8:
            values[i].number = typed.dblVal;
            break;
        case VT_I4:
            values[i].number = typed.lVal;
            break;
        case VT_I2:
            values[i].number = typed.iVal;
            break;
        case VT_BSTR:
            values[i].text = AxBstrToString(typed.bstrVal);
            break;
        default:
            break;
        }
        VariantClear(&typed);
    }
    const wchar_t *extentNames[2] = {L"_ExtentX", L"_ExtentY"};
    LONG extent[2] = {m_extent.cx, m_extent.cy};
    for (int i = 0; i < 2; ++i) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        // The conversion runs in place. A missing or unconvertible extent keeps the current one
        // rather than a default.
        if (SUCCEEDED(bag->Read(extentNames[i], &v, log)) && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I4)))
            extent[i] = v.lVal;
        VariantClear(&v);
    }
    m_extent = {extent[0], extent[1]};
    for (size_t i = 0; i < m_info.persistCount; ++i)
        WriteField(this, m_info.persist[i], values[i]);
    LoadCompleted();
    return S_OK;
}

STDMETHODIMP CAxControl::Save(IPropertyBag *bag, BOOL clearDirty, BOOL)
{
    if (!bag)
        return E_POINTER;
    // The bag gets _Version, _ExtentX and _ExtentY, then each field under its own name, and saving
    // stops at the first failed write.
    VARIANT v = AxVarI4(static_cast<long>(m_info.persistVersion));
    HRESULT hr = bag->Write(L"_Version", &v);
    v = AxVarI4(m_extent.cx);
    if (SUCCEEDED(hr))
        hr = bag->Write(L"_ExtentX", &v);
    v = AxVarI4(m_extent.cy);
    if (SUCCEEDED(hr))
        hr = bag->Write(L"_ExtentY", &v);
    for (size_t i = 0; SUCCEEDED(hr) && i < m_info.persistCount; ++i) {
        const AxPersistEntry &e = m_info.persist[i];
        PersistValue pv = ReadField(this, e);
        VARIANT value;
        VariantInit(&value);
        switch (e.vt) {
        case VT_R8:
            value.vt = VT_R8;
            value.dblVal = pv.number;
            break;
        case VT_I4:
            value = AxVarI4(static_cast<long>(pv.number));
            break;
        case VT_I2:
            value = AxVarI2(static_cast<short>(pv.number));
            break;
        case VT_BSTR:
            value.vt = VT_BSTR;
            value.bstrVal = AxStringToBstr(pv.text);
            break;
        // An entry with any other vt is written as VT_EMPTY.
        default:
            break;
        }
        std::wstring name = Wide(e.name);
        hr = bag->Write(name.c_str(), &value);
        VariantClear(&value);
    }
    if (SUCCEEDED(hr) && clearDirty)
        m_dirty = false;
    return hr;
}

// ---- window

LRESULT CALLBACK CAxControl::StaticWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    // WM_NCCREATE is the first message that carries the create parameter. Messages before it find
    // no object in USERDATA and go to DefWindowProcA.
    if (msg == WM_NCCREATE) {
        CAxControl *self = static_cast<CAxControl *>(reinterpret_cast<CREATESTRUCTA *>(lp)->lpCreateParams);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->m_hwnd = hwnd;
    }
    CAxControl *self = reinterpret_cast<CAxControl *>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProcA(hwnd, msg, wp, lp);
    // WM_NCDESTROY is the window's last message: both links are cut, so a null m_hwnd means the
    // control has no window.
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        self->m_hwnd = nullptr;
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    return self->WindowProc(msg, wp, lp);
}

void CAxControl::FireMouse(DISPID id, short button, WPARAM wp, LPARAM lp)
{
    // Shift and Ctrl come from wParam, and Alt from the key state because wParam does not carry
    // it; Ctrl together with Alt gives 6.
    short shift = static_cast<short>(((wp & MK_SHIFT) ? 1 : 0) | ((wp & MK_CONTROL) ? 2 : 0) |
                                     ((GetKeyState(VK_MENU) < 0) ? 4 : 0));
    // Coordinates go through short for sign extension, so a point left of the window, such as a
    // LOWORD of 65535, arrives as -1.
    long x = static_cast<short>(LOWORD(lp));
    long y = static_cast<short>(HIWORD(lp));
    VARIANT a[4] = {AxVarI2(button), AxVarI2(shift), AxVarI4(x), AxVarI4(y)};
    FireEvent(id, a, 4);
}

LRESULT CAxControl::WindowProc(UINT msg, WPARAM wp, LPARAM lp)
{
    HWND hwnd = m_hwnd;
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        OnDraw(dc, rc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_CLOSE:
        // Closed the OLE way, without saving: the container is told that the
        // control left in-place activation instead of finding its window gone.
        Close(OLECLOSE_NOSAVE);
        return 0;
    case WM_DESTROY:
        // The hook runs while m_hwnd is still valid; the default handling follows.
        OnDestroyWindow();
        break;
    // Buttons: 1 left, 2 right, 4 middle; Shift: 1 shift, 2 ctrl, 4 alt.
    case WM_LBUTTONDOWN:
        FireMouse(DISPID_MOUSEDOWN, 1, wp, lp);
        return 0;
    case WM_RBUTTONDOWN:
        FireMouse(DISPID_MOUSEDOWN, 2, wp, lp);
        return 0;
    case WM_MBUTTONDOWN:
        FireMouse(DISPID_MOUSEDOWN, 4, wp, lp);
        return 0;
    case WM_LBUTTONUP:
        FireMouse(DISPID_MOUSEUP, 1, wp, lp);
        // Click comes after the left button's MouseUp; the other buttons raise no Click.
        FireClick();
        return 0;
    case WM_RBUTTONUP:
        FireMouse(DISPID_MOUSEUP, 2, wp, lp);
        return 0;
    case WM_MBUTTONUP:
        FireMouse(DISPID_MOUSEUP, 4, wp, lp);
        return 0;
    case WM_LBUTTONDBLCLK:
        // A double click raises only DblClick, with no MouseDown for its second press.
        FireDblClick();
        return 0;
    case WM_MOUSEMOVE: {
        // For moves the button argument is the set of buttons held, using the same 1, 2 and 4
        // bits.
        short held = static_cast<short>(((wp & MK_LBUTTON) ? 1 : 0) | ((wp & MK_RBUTTON) ? 2 : 0) |
                                        ((wp & MK_MBUTTON) ? 4 : 0));
        FireMouse(DISPID_MOUSEMOVE, held, wp, lp);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}
