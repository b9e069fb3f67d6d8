// One outgoing interface of a control: the sinks advised on it and the firing
// of events through their IDispatch (or IPropertyNotifySink).
#pragma once
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <vector>

class CAxConnectionPoint : public IConnectionPoint {
public:
    // The container owns the connection point and lends it its reference count.
    CAxConnectionPoint(IConnectionPointContainer *container, const IID &iid);
    ~CAxConnectionPoint();
    CAxConnectionPoint(const CAxConnectionPoint &) = delete;
    CAxConnectionPoint &operator=(const CAxConnectionPoint &) = delete;

    const IID &Iid() const { return m_iid; }
    // A snapshot of the sinks (each AddRef'd; the caller releases them), so that
    // a sink may unadvise while an event is being delivered.
    std::vector<IUnknown *> Sinks();
    // Calls Invoke(id, DISPATCH_METHOD) on every sink; args in declaration order.
    void FireDispatch(DISPID id, VARIANT *args, UINT count);
    void DropAll();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    // IConnectionPoint
    STDMETHODIMP GetConnectionInterface(IID *iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer **container) override;
    STDMETHODIMP Advise(IUnknown *sink, DWORD *cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections **e) override;

private:
    struct Connection {
        IUnknown *sink;
        DWORD cookie;
    };
    IConnectionPointContainer *m_container;
    IID m_iid;
    std::vector<Connection> m_connections;
    DWORD m_nextCookie = 1;
};
