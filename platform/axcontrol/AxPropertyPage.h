// Base class of a dialog-based property page shown in the system's property
// frame: the page dialog is a child of the frame, and the objects the frame
// edits are reached through their IDispatch.
#pragma once
#include <windows.h>
#include <ocidl.h>

#include <string>
#include <vector>

#include "platform/axcontrol/AxModule.h"

class CAxPropertyPage : public CAxObjectRoot, public IPropertyPage {
public:
    CAxPropertyPage(UINT dialogId, UINT titleId);
    ~CAxPropertyPage() override;

    static const AxInterfaceEntry *Interfaces(size_t &count);
    AX_IMPLEMENT_IUNKNOWN(CAxPropertyPage)

    // IPropertyPage
    STDMETHODIMP SetPageSite(IPropertyPageSite *site) override;
    STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO *info) override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown **objects) override;
    STDMETHODIMP Show(UINT cmd) override;
    STDMETHODIMP Move(LPCRECT rect) override;
    STDMETHODIMP IsPageDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR dir) override;
    STDMETHODIMP TranslateAccelerator(MSG *msg) override;

protected:
    // Fill the controls from the objects / write them back.
    virtual void OnLoadPage(HWND) {}
    virtual void OnApplyPage(HWND) {}
    virtual BOOL OnCommand(HWND, WPARAM, LPARAM) { return FALSE; }
    // Marks the page changed so the frame enables Apply.
    void SetDirty(bool dirty = true);
    HRESULT GetObjectProperty(DISPID id, VARIANT *value);
    HRESULT SetObjectProperty(DISPID id, const VARIANT &value);
    HWND PageWindow() const { return m_hwnd; }

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void ReleaseObjects();

    UINT m_dialogId;
    UINT m_titleId;
    IPropertyPageSite *m_site = nullptr;
    std::vector<IDispatch *> m_objects;
    HWND m_hwnd = nullptr;
    bool m_dirty = false;
    bool m_loading = false;
};
