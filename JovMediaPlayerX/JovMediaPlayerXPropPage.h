// The control's property page ("General").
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
};
