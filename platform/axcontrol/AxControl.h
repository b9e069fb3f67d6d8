// Base class of an ActiveX control: automation through a member table,
// connection points for the event interface and IPropertyNotifySink, OLE
// embedding and in-place activation in a child window, drawing for the
// container, and persistence of one property table through streams, storages,
// memory and property bags.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <olectl.h>

#include <string>

#include "platform/axcontrol/AxConnectionPoint.h"
#include "platform/axcontrol/AxDispatch.h"
#include "platform/axcontrol/AxModule.h"

class CAxControl;

// One persisted property: its name in property bags, its type (VT_R8 double,
// VT_I4 long, VT_I2 short, VT_BSTR std::string) and where the control keeps it.
struct AxPersistEntry {
    const char *name;
    VARTYPE vt;
    void *(*field)(CAxControl *control);
    double defaultNumber;
    const char *defaultText;
};

#define AX_PERSIST_FIELD(Class, member)                                                                      \
    [](CAxControl *c) -> void * { return &static_cast<Class *>(c)->member; }

struct AxControlInfo {
    const CLSID *clsid;
    const IID *dispIid;   // the control's dispinterface
    const IID *eventIid;  // its event dispinterface
    const GUID *typeLib;
    WORD typeLibMajor;
    WORD typeLibMinor;
    UINT typeNameId;  // string resource with the user type name
    DWORD miscStatus;
    const CLSID *pages;  // property pages shown by the Properties verb
    ULONG pageCount;
    const AxDispEntry *members;
    size_t memberCount;
    const AxPersistEntry *persist;
    size_t persistCount;
    DWORD persistVersion;
};

// Stock members every control answers through its table.
constexpr DISPID AX_DISPID_READYSTATE = DISPID_READYSTATE;              // -525
constexpr DISPID AX_DISPID_READYSTATECHANGE = DISPID_READYSTATECHANGE;  // -609

class CAxControl : public CAxObjectRoot,
                   public CAxDispatchTarget,
                   public IDispatch,
                   public IConnectionPointContainer,
                   public IOleObject,
                   public IOleInPlaceObject,
                   public IOleInPlaceActiveObject,
                   public IOleControl,
                   public IViewObject2,
                   public IProvideClassInfo2,
                   public ISpecifyPropertyPages,
                   public IPersistStreamInit,
                   public IPersistStorage,
                   public IPersistMemory,
                   public IPersistPropertyBag {
public:
    // Longest string property a saved stream holds (bytes of 8-bit text): Load
    // takes anything longer for corrupt data, so Save refuses to write it and
    // setters of persisted strings refuse it.
    static constexpr ULONG kMaxPersistedText = 1u << 20;

    explicit CAxControl(const AxControlInfo &info);
    ~CAxControl() override;

    HWND GetHwnd() const { return m_hwnd; }
    bool IsModified() const { return m_dirty; }
    void SetModifiedFlag(bool dirty = true) { m_dirty = dirty; }
    long GetReadyState() { return m_readyState; }
    // Sets the ready state and fires ReadyStateChange when it changes.
    void InternalSetReadyState(long state);
    // Called when the module unloads.
    static void UnregisterWindowClass();
    // Loads a string resource of the module.
    static std::string LoadModuleString(UINT id);

    // Events to the sinks of the event interface (suppressed while the container
    // froze events). args in declaration order.
    void FireEvent(DISPID id, VARIANT *args = nullptr, UINT count = 0);
    void FireClick();
    void FireDblClick();
    void FireMouseDown(short button, short shift, long x, long y);
    void FireMouseUp(short button, short shift, long x, long y);
    void FireMouseMove(short button, short shift, long x, long y);
    // Tells IPropertyNotifySink clients that a bound property changed.
    void BoundPropertyChanged(DISPID id);

    HRESULT GetAmbientProperty(DISPID id, VARIANT *value);
    bool AmbientUserMode();

    // Asks for a redraw: of the window when in place, else through the view sink.
    void InvalidateControl();
    // Resets every persisted property to its default.
    void ResetPersistedProperties();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return InternalAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return InternalRelease(); }
    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT *count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo **info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR *names, UINT count, LCID lcid, DISPID *ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS *params, VARIANT *result,
                        EXCEPINFO *excep, UINT *argErr) override;
    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints **e) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint **cp) override;
    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite *site) override;
    STDMETHODIMP GetClientSite(IOleClientSite **site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR object) override;
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD which, IMoniker *mk) override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker **mk) override;
    STDMETHODIMP InitFromData(IDataObject *data, BOOL creation, DWORD reserved) override;
    STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject **data) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite *site, LONG index, HWND parent,
                        LPCRECT pos) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB **e) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID *clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR *type) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL *size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL *size) override;
    STDMETHODIMP Advise(IAdviseSink *sink, DWORD *cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA **e) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD *status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE *pal) override;
    // IOleWindow (IOleInPlaceObject, IOleInPlaceActiveObject)
    STDMETHODIMP GetWindow(HWND *hwnd) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
    // IOleInPlaceObject
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT clip) override;
    STDMETHODIMP ReactivateAndUndo() override;
    // IOleInPlaceActiveObject
    STDMETHODIMP TranslateAccelerator(LPMSG msg) override;
    STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
    STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
    STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow *window, BOOL frame) override;
    STDMETHODIMP EnableModeless(BOOL enable) override;
    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO *info) override;
    STDMETHODIMP OnMnemonic(MSG *msg) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID id) override;
    STDMETHODIMP FreezeEvents(BOOL freeze) override;
    // IViewObject2
    STDMETHODIMP Draw(DWORD aspect, LONG index, void *aspectInfo, DVTARGETDEVICE *device, HDC targetDc,
                      HDC dc, LPCRECTL bounds, LPCRECTL wbounds, BOOL(STDMETHODCALLTYPE *cont)(ULONG_PTR),
                      ULONG_PTR contArg) override;
    STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void *aspectInfo, DVTARGETDEVICE *device, HDC targetDc,
                             LOGPALETTE **colors) override;
    STDMETHODIMP Freeze(DWORD aspect, LONG index, void *aspectInfo, DWORD *freeze) override;
    STDMETHODIMP Unfreeze(DWORD freeze) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD advf, IAdviseSink *sink) override;
    STDMETHODIMP GetAdvise(DWORD *aspects, DWORD *advf, IAdviseSink **sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE *device, LPSIZEL size) override;
    // IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo **info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID *guid) override;
    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID *pages) override;
    // IPersist (every persistence interface)
    STDMETHODIMP GetClassID(CLSID *clsid) override;
    STDMETHODIMP IsDirty() override;
    // IPersistStreamInit
    STDMETHODIMP Load(LPSTREAM stream) override;
    STDMETHODIMP Save(LPSTREAM stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER *size) override;
    STDMETHODIMP InitNew() override;
    // IPersistStorage
    STDMETHODIMP InitNew(IStorage *storage) override;
    STDMETHODIMP Load(IStorage *storage) override;
    STDMETHODIMP Save(IStorage *storage, BOOL sameAsLoad) override;
    STDMETHODIMP SaveCompleted(IStorage *storage) override;
    STDMETHODIMP HandsOffStorage() override;
    // IPersistMemory
    STDMETHODIMP Load(LPVOID memory, ULONG size) override;
    STDMETHODIMP Save(LPVOID memory, BOOL clearDirty, ULONG size) override;
    STDMETHODIMP GetSizeMax(ULONG *size) override;
    // IPersistPropertyBag
    STDMETHODIMP Load(IPropertyBag *bag, IErrorLog *log) override;
    STDMETHODIMP Save(IPropertyBag *bag, BOOL clearDirty, BOOL saveAll) override;

protected:
    // Interfaces a derived control adds to the table (self-relative entries).
    virtual HRESULT QueryControlInterface(REFIID iid, void **ppv);
    // Drawing: bounds are in the device context's own units.
    virtual void OnDraw(HDC dc, const RECT &bounds);
    // The window's messages; the default paints, fires the stock mouse events
    // and passes the rest to DefWindowProc.
    virtual LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp);
    virtual void OnCreateWindow() {}
    virtual void OnDestroyWindow() {}
    // After persisted properties were loaded or reset (no change handlers ran).
    virtual void OnPropertiesLoaded() {}
    virtual void OnAmbientChanged(DISPID) {}
    // Opens the property frame over the control's pages (the Properties verb).
    virtual HRESULT ShowPropertyFrame(HWND parent);

    const AxControlInfo &Info() const { return m_info; }
    HRESULT LoadTypeLibrary(ITypeLib **lib);
    IOleClientSite *ClientSite() const { return m_clientSite; }

private:
    HRESULT InPlaceActivate(LONG verb, HWND parent, LPCRECT pos);
    bool CreateControlWindow(HWND parent, const RECT &pos);
    static LRESULT CALLBACK StaticWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void FireMouse(DISPID id, short button, WPARAM wp, LPARAM lp);

    // Persistence over one value list: read everything first, apply only when
    // all of it was read, so a short or corrupt source changes nothing.
    HRESULT SaveToStream(IStream *stream);
    // The saved state in a new memory stream, and its size in bytes.
    HRESULT SaveToMemoryStream(IStream **stream, ULONGLONG *size);
    HRESULT LoadFromStream(IStream *stream);
    void LoadCompleted();

    const AxControlInfo &m_info;
    CAxConnectionPoint m_eventPoint;
    CAxConnectionPoint m_notifyPoint;
    IOleClientSite *m_clientSite = nullptr;
    IOleInPlaceSite *m_inPlaceSite = nullptr;
    IOleInPlaceFrame *m_frame = nullptr;
    IOleAdviseHolder *m_adviseHolder = nullptr;
    IAdviseSink *m_viewSink = nullptr;
    DWORD m_viewAspects = 0;
    DWORD m_viewAdvf = 0;
    ITypeLib *m_typeLib = nullptr;
    HWND m_hwnd = nullptr;
    RECT m_pos = {0, 0, 0, 0};
    SIZEL m_extent = {2540, 2540};  // HIMETRIC
    bool m_inPlaceActive = false;
    bool m_uiActive = false;
    bool m_dirty = false;
    LONG m_freeze = 0;
    long m_readyState = READYSTATE_LOADING;
};
