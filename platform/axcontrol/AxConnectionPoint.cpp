/*
 * Keeps the sinks advised on one outgoing interface as a list of held interface and cookie pairs,
 * and fires dispatch events at them. Advise stores whichever of the connection's interface or
 * IDispatch the sink answers. Unadvise and DropAll release what was stored. FireDispatch walks a
 * referenced snapshot taken by Sinks, so a sink that unadvises during its own callback cannot
 * disturb the walk. Reference counting is forwarded to the container, so a reference to the point
 * keeps the container alive.
 */
#include "platform/axcontrol/AxConnectionPoint.h"
#include "platform/axcontrol/AxDispatch.h"

CAxConnectionPoint::CAxConnectionPoint(IConnectionPointContainer *container, const IID &iid)
    : m_container(container), m_iid(iid)
{
}

CAxConnectionPoint::~CAxConnectionPoint() { DropAll(); }

void CAxConnectionPoint::DropAll()
{
    // The list is emptied before any Release, so a sink whose last release re-enters Advise or
    // Unadvise sees an empty list rather than the one being walked.
    std::vector<Connection> old;
    old.swap(m_connections);
    for (Connection &c : old)
        c.sink->Release();
}

std::vector<IUnknown *> CAxConnectionPoint::Sinks()
{
    std::vector<IUnknown *> sinks;
    for (Connection &c : m_connections) {
        c.sink->AddRef();
        sinks.push_back(c.sink);
    }
    return sinks;
}

void CAxConnectionPoint::FireDispatch(DISPID id, VARIANT *args, UINT count)
{
    for (IUnknown *sink : Sinks()) {
        IDispatch *disp = nullptr;
        // Sinks that answer no IDispatch are skipped silently; the stored pointer may be the
        // connection's own interface, hence the second query.
        if (SUCCEEDED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&disp)))) {
            AxCallMethod(disp, id, args, count);
            disp->Release();
        }
        sink->Release();
    }
}

STDMETHODIMP CAxConnectionPoint::QueryInterface(REFIID iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IConnectionPoint)) {
        *ppv = static_cast<IConnectionPoint *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// Borrowed count: the point has no count of its own and lives inside its container.
STDMETHODIMP_(ULONG) CAxConnectionPoint::AddRef() { return m_container->AddRef(); }
STDMETHODIMP_(ULONG) CAxConnectionPoint::Release() { return m_container->Release(); }

STDMETHODIMP CAxConnectionPoint::GetConnectionInterface(IID *iid)
{
    if (!iid)
        return E_POINTER;
    *iid = m_iid;
    return S_OK;
}

STDMETHODIMP CAxConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer **container)
{
    if (!container)
        return E_POINTER;
    *container = m_container;
    m_container->AddRef();
    return S_OK;
}

STDMETHODIMP CAxConnectionPoint::Advise(IUnknown *sink, DWORD *cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!sink)
        return E_POINTER;
    // Hold the interface the connection is for; IDispatch serves a dispinterface.
    IUnknown *held = nullptr;
    if (FAILED(sink->QueryInterface(m_iid, reinterpret_cast<void **>(&held))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void **>(&held))))
        return CONNECT_E_CANNOTCONNECT;
    *cookie = m_nextCookie++;
    m_connections.push_back({held, *cookie});
    return S_OK;
}

STDMETHODIMP CAxConnectionPoint::Unadvise(DWORD cookie)
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it)
        if (it->cookie == cookie) {
            IUnknown *sink = it->sink;
            // The entry is erased before its Release, so a re-entrant call from the sink finds the
            // list already consistent; the iterator is not touched again.
            m_connections.erase(it);
            sink->Release();
            return S_OK;
        }
    return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP CAxConnectionPoint::EnumConnections(IEnumConnections **e)
{
    if (e)
        *e = nullptr;
    return E_NOTIMPL;
}
