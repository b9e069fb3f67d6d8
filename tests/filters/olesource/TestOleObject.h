// Stand-ins for the Flash player and the web browser object, which cannot run
// here: each paints a known pattern through IViewObject, reports a ready
// state through the automation interface the OLE source reads, and answers
// where its picture comes from (the Flash movie's "Movie" by name through
// IDispatch, the browser's LocationURL) when it was given a location.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <exdisp.h>

#include <string>
#include "filters/olesource/IShockwaveFlashReadyState.h"

// What the object paints into the bounds it is given: the whole area in the
// fill colour, and a 8 x 8 marker in the marker colour at (markerX, markerY)
// of its own area.
struct PaintPattern {
    // The defaults give a blue area with a red marker in its top-left corner.
    COLORREF fill = RGB(0, 0, 255);
    COLORREF marker = RGB(255, 0, 0);
    LONG markerX = 0, markerY = 0;
};

class CTestViewObject : public IViewObject {
public:
    // Kind decides which automation face exists: the Flash face, the browser face, or none for
    // Plain.
    enum Kind { Flash, Browser, Plain };
    explicit CTestViewObject(Kind kind);
    virtual ~CTestViewObject();

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    // Every face forwards here, so this single count covers references taken through any
    // interface.
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&m_refs); }
    STDMETHODIMP_(ULONG) Release() override;

    // IViewObject
    STDMETHODIMP Draw(DWORD dwDrawAspect, LONG lindex, void *pvAspect, DVTARGETDEVICE *ptd, HDC hdcTargetDev,
                      HDC hdcDraw, LPCRECTL lprcBounds, LPCRECTL lprcWBounds,
                      BOOL(STDMETHODCALLTYPE *pfnContinue)(ULONG_PTR), ULONG_PTR dwContinue) override;
    // This and the other IViewObject methods besides Draw answer E_NOTIMPL, so callers can only
    // draw.
    STDMETHODIMP GetColorSet(DWORD, LONG, void *, DVTARGETDEVICE *, HDC, LOGPALETTE **) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Freeze(DWORD, LONG, void *, DWORD *) override { return E_NOTIMPL; }
    STDMETHODIMP Unfreeze(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP SetAdvise(DWORD, DWORD, IAdviseSink *) override { return E_NOTIMPL; }
    STDMETHODIMP GetAdvise(DWORD *, DWORD *, IAdviseSink **) override { return E_NOTIMPL; }

    // Reads the count without changing it, so a test can see how many references are still held.
    ULONG Refs() const { return static_cast<ULONG>(m_refs); }
    // Counts only the Draw calls that passed its argument checks.
    LONG Draws() const { return m_draws; }
    // The bounds of the latest accepted Draw; all zero before the first one.
    RECTL LastBounds() const { return m_lastBounds; }
    // Both faces read the value on every call, so a change shows on the next get_ReadyState.
    void SetReadyState(long state) { m_readyState = state; }
    long ReadyState() const { return m_readyState; }
    void SetPattern(const PaintPattern &p) { m_pattern = p; }
    // With a window, the object answers IOleWindow with it.
    void SetWindow(HWND hwnd) { m_window = hwnd; }
    HWND Window() const { return m_window; }
    // Empty: reading the location fails.
    void SetLocation(const std::wstring &url) { m_location = url; }
    const std::wstring &Location() const { return m_location; }

private:
    Kind m_kind;
    // Starts at 1 for the creator's reference, which the creator must Release; the last Release
    // deletes the object and its faces.
    volatile LONG m_refs = 1;
    volatile LONG m_draws = 0;
    RECTL m_lastBounds = {0, 0, 0, 0};
    // Starts at 4 and is passed unchanged to both faces' ready-state getters.
    long m_readyState = 4;
    PaintPattern m_pattern;
    HWND m_window = nullptr;
    // Read by both faces: through "Movie" on the Flash face and through LocationURL on the browser
    // face.
    std::wstring m_location;
    // Owned by the object: created in the constructor according to the kind and deleted in the
    // destructor. They hold only the owner's pointer, not a reference.
    IUnknown *m_flash = nullptr;
    IUnknown *m_browser = nullptr;
    IUnknown *m_oleWindow = nullptr;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

// An automation face of the object: its IUnknown is the owner's, and its
// IDispatch knows no names.
template <class Face> class CTestDispatchFace : public Face {
public:
    // Keeps a plain pointer to the owner, which creates and deletes the face, so the face never
    // outlives it.
    explicit CTestDispatchFace(CTestViewObject *owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        // Forwarding lets a caller holding any face reach the owner's other interfaces, with the
        // reference counted on the owner.
        return m_owner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
    // With no type information, callers can use the face only through its vtable or through names
    // a subclass resolves.
    STDMETHODIMP GetTypeInfoCount(UINT *pctinfo) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo **ppTInfo) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR *rgszNames, UINT cNames, LCID lcid,
                               DISPID *rgDispId) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS *pDispParams,
                        VARIANT *pVarResult, EXCEPINFO *pExcepInfo, UINT *puArgErr) override
    {
        return E_NOTIMPL;
    }

protected:
    CTestViewObject *m_owner;
};

// The Flash automation face: answers the ready state of its owner, and its
// "Movie" property by name.
class CTestFlashFace final : public CTestDispatchFace<IShockwaveFlash> {
public:
    // The dispatch id that GetIDsOfNames answers for "Movie" and the only one Invoke accepts.
    static constexpr DISPID kMovie = 0x66;
    using CTestDispatchFace::CTestDispatchFace;
    STDMETHODIMP get_ReadyState(long *pState) override
    {
        *pState = m_owner->ReadyState();
        return S_OK;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *names, UINT count, LCID, DISPID *ids) override
    {
        // Resolves exactly one name, compared without regard to case, so "movie" also matches;
        // anything else gives DISP_E_UNKNOWNNAME.
        if (count != 1 || !names || !ids || lstrcmpiW(names[0], L"Movie") != 0)
            return DISP_E_UNKNOWNNAME;
        ids[0] = kMovie;
        return S_OK;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *, VARIANT *result, EXCEPINFO *,
                        UINT *) override
    {
        // Only a property get of kMovie with a result VARIANT answers; method calls and puts give
        // DISP_E_MEMBERNOTFOUND.
        if (id != kMovie || !(flags & DISPATCH_PROPERTYGET) || !result)
            return DISP_E_MEMBERNOTFOUND;
        // An empty location fails with E_FAIL before the result is touched.
        if (m_owner->Location().empty())
            return E_FAIL;
        VariantInit(result);
        result->vt = VT_BSTR;
        // The caller owns the new BSTR and frees it, for example with VariantClear.
        result->bstrVal = SysAllocString(m_owner->Location().c_str());
        return S_OK;
    }
};

// The owner creates this face for every kind, but its QueryInterface hands it out only while a
// window is set.
class CTestOleWindowFace final : public IOleWindow {
public:
    explicit CTestOleWindowFace(CTestViewObject *owner) : m_owner(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        return m_owner->QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
    // Writes the owner's current window, which is null if the window was cleared after the face
    // was handed out.
    STDMETHODIMP GetWindow(HWND *phwnd) override
    {
        *phwnd = m_owner->Window();
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

private:
    CTestViewObject *m_owner;
};

// The web browser's automation face; only the ready state answers.
class CTestBrowserFace final : public CTestDispatchFace<IWebBrowser2> {
public:
    using CTestDispatchFace::CTestDispatchFace;
    // Navigation and the other browser calls answer E_NOTIMPL; only get_LocationURL and
    // get_ReadyState return data.
    STDMETHODIMP GoBack() override { return E_NOTIMPL; }
    STDMETHODIMP GoForward() override { return E_NOTIMPL; }
    STDMETHODIMP GoHome() override { return E_NOTIMPL; }
    STDMETHODIMP GoSearch() override { return E_NOTIMPL; }
    STDMETHODIMP Navigate(BSTR URL, VARIANT *Flags, VARIANT *TargetFrameName, VARIANT *PostData,
                          VARIANT *Headers) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP Refresh() override { return E_NOTIMPL; }
    STDMETHODIMP Refresh2(VARIANT *Level) override { return E_NOTIMPL; }
    STDMETHODIMP Stop() override { return E_NOTIMPL; }
    STDMETHODIMP get_Application(IDispatch **ppDisp) override { return E_NOTIMPL; }
    STDMETHODIMP get_Parent(IDispatch **ppDisp) override { return E_NOTIMPL; }
    STDMETHODIMP get_Container(IDispatch **ppDisp) override { return E_NOTIMPL; }
    STDMETHODIMP get_Document(IDispatch **ppDisp) override { return E_NOTIMPL; }
    STDMETHODIMP get_TopLevelContainer(VARIANT_BOOL *pBool) override { return E_NOTIMPL; }
    STDMETHODIMP get_Type(BSTR *Type) override { return E_NOTIMPL; }
    STDMETHODIMP get_Left(LONG *pl) override { return E_NOTIMPL; }
    STDMETHODIMP put_Left(LONG Left) override { return E_NOTIMPL; }
    STDMETHODIMP get_Top(LONG *pl) override { return E_NOTIMPL; }
    STDMETHODIMP put_Top(LONG Top) override { return E_NOTIMPL; }
    STDMETHODIMP get_Width(LONG *pl) override { return E_NOTIMPL; }
    STDMETHODIMP put_Width(LONG Width) override { return E_NOTIMPL; }
    STDMETHODIMP get_Height(LONG *pl) override { return E_NOTIMPL; }
    STDMETHODIMP put_Height(LONG Height) override { return E_NOTIMPL; }
    STDMETHODIMP get_LocationName(BSTR *LocationName) override { return E_NOTIMPL; }
    STDMETHODIMP get_LocationURL(BSTR *LocationURL) override
    {
        // An empty location answers E_NOTIMPL and leaves the out parameter unwritten. Otherwise
        // the caller owns the new BSTR and frees it with SysFreeString.
        if (m_owner->Location().empty())
            return E_NOTIMPL;
        *LocationURL = SysAllocString(m_owner->Location().c_str());
        return S_OK;
    }
    STDMETHODIMP get_Busy(VARIANT_BOOL *pBool) override { return E_NOTIMPL; }
    STDMETHODIMP Quit() override { return E_NOTIMPL; }
    STDMETHODIMP ClientToWindow(int *pcx, int *pcy) override { return E_NOTIMPL; }
    STDMETHODIMP PutProperty(BSTR Property, VARIANT vtValue) override { return E_NOTIMPL; }
    STDMETHODIMP GetProperty(BSTR Property, VARIANT *pvtValue) override { return E_NOTIMPL; }
    STDMETHODIMP get_Name(BSTR *Name) override { return E_NOTIMPL; }
    STDMETHODIMP get_HWND(SHANDLE_PTR *pHWND) override { return E_NOTIMPL; }
    STDMETHODIMP get_FullName(BSTR *FullName) override { return E_NOTIMPL; }
    STDMETHODIMP get_Path(BSTR *Path) override { return E_NOTIMPL; }
    STDMETHODIMP get_Visible(VARIANT_BOOL *pBool) override { return E_NOTIMPL; }
    STDMETHODIMP put_Visible(VARIANT_BOOL Value) override { return E_NOTIMPL; }
    STDMETHODIMP get_StatusBar(VARIANT_BOOL *pBool) override { return E_NOTIMPL; }
    STDMETHODIMP put_StatusBar(VARIANT_BOOL Value) override { return E_NOTIMPL; }
    STDMETHODIMP get_StatusText(BSTR *StatusText) override { return E_NOTIMPL; }
    STDMETHODIMP put_StatusText(BSTR StatusText) override { return E_NOTIMPL; }
    STDMETHODIMP get_ToolBar(int *Value) override { return E_NOTIMPL; }
    STDMETHODIMP put_ToolBar(int Value) override { return E_NOTIMPL; }
    STDMETHODIMP get_MenuBar(VARIANT_BOOL *Value) override { return E_NOTIMPL; }
    STDMETHODIMP put_MenuBar(VARIANT_BOOL Value) override { return E_NOTIMPL; }
    STDMETHODIMP get_FullScreen(VARIANT_BOOL *pbFullScreen) override { return E_NOTIMPL; }
    STDMETHODIMP put_FullScreen(VARIANT_BOOL bFullScreen) override { return E_NOTIMPL; }
    STDMETHODIMP Navigate2(VARIANT *URL, VARIANT *Flags, VARIANT *TargetFrameName, VARIANT *PostData,
                           VARIANT *Headers) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP QueryStatusWB(OLECMDID cmdID, OLECMDF *pcmdf) override { return E_NOTIMPL; }
    STDMETHODIMP ExecWB(OLECMDID cmdID, OLECMDEXECOPT cmdexecopt, VARIANT *pvaIn, VARIANT *pvaOut) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP ShowBrowserBar(VARIANT *pvaClsid, VARIANT *pvarShow, VARIANT *pvarSize) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP get_Offline(VARIANT_BOOL *pbOffline) override { return E_NOTIMPL; }
    STDMETHODIMP put_Offline(VARIANT_BOOL bOffline) override { return E_NOTIMPL; }
    STDMETHODIMP get_Silent(VARIANT_BOOL *pbSilent) override { return E_NOTIMPL; }
    STDMETHODIMP put_Silent(VARIANT_BOOL bSilent) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegisterAsBrowser(VARIANT_BOOL *pbRegister) override { return E_NOTIMPL; }
    STDMETHODIMP put_RegisterAsBrowser(VARIANT_BOOL bRegister) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegisterAsDropTarget(VARIANT_BOOL *pbRegister) override { return E_NOTIMPL; }
    STDMETHODIMP put_RegisterAsDropTarget(VARIANT_BOOL bRegister) override { return E_NOTIMPL; }
    STDMETHODIMP get_TheaterMode(VARIANT_BOOL *pbRegister) override { return E_NOTIMPL; }
    STDMETHODIMP put_TheaterMode(VARIANT_BOOL bRegister) override { return E_NOTIMPL; }
    STDMETHODIMP get_AddressBar(VARIANT_BOOL *Value) override { return E_NOTIMPL; }
    STDMETHODIMP put_AddressBar(VARIANT_BOOL Value) override { return E_NOTIMPL; }
    STDMETHODIMP get_Resizable(VARIANT_BOOL *Value) override { return E_NOTIMPL; }
    STDMETHODIMP put_Resizable(VARIANT_BOOL Value) override { return E_NOTIMPL; }
    // The owner's long is cast to READYSTATE as it is, so any value given to SetReadyState comes
    // back here.
    STDMETHODIMP get_ReadyState(READYSTATE *plReadyState) override
    {
        *plReadyState = static_cast<READYSTATE>(m_owner->ReadyState());
        return S_OK;
    }
};

#pragma GCC diagnostic pop
