// The control's property page ("General"): the output mode among the three of
// ordinary hardware, and the eye order.
#pragma once
#include "JovMediaPlayerX/JovMediaPlayerXIds.h"
#include "platform/axcontrol/AxPropertyPage.h"

class CJovMediaPlayerXPropPage : public CAxPropertyPage {
public:
    class CJovMediaPlayerXPropPageFactory : public CAxClassFactory {
    public:
        CJovMediaPlayerXPropPageFactory() : CAxClassFactory(CLSID_JovMediaPlayerXPropPage) {}
        HRESULT CreateObject(REFIID iid, void **ppv) override;
        HRESULT UpdateRegistry(bool reg) override;
    };

    CJovMediaPlayerXPropPage();

protected:
    void OnLoadPage(HWND page) override;
    void OnApplyPage(HWND page) override;
    BOOL OnCommand(HWND page, WPARAM wp, LPARAM lp) override;

private:
    // The check box is for the two interlaced modes only.
    static void EnableFlipped(HWND page);
};
