#include "JovMediaPlayerX/JovMediaPlayerXPropPage.h"

#include <string>

#include "JovMediaPlayerX/resource.h"
#include "platform/axcontrol/AxControl.h"
#include "platform/axcontrol/AxRegistry.h"

CJovMediaPlayerXPropPage::CJovMediaPlayerXPropPage()
    : CAxPropertyPage(IDD_PROPPAGE_JOVMEDIAPLAYERX, IDS_JOVMEDIAPLAYERX_PPG_CAPTION)
{
}

HRESULT CJovMediaPlayerXPropPage::CJovMediaPlayerXPropPageFactory::CreateObject(REFIID iid, void **ppv)
{
    CJovMediaPlayerXPropPage *page = new CJovMediaPlayerXPropPage();
    HRESULT hr = page->QueryInterface(iid, ppv);
    page->Release();
    return hr;
}

HRESULT CJovMediaPlayerXPropPage::CJovMediaPlayerXPropPageFactory::UpdateRegistry(bool reg)
{
    if (!reg)
        return ax::UnregisterServerClass(CLSID_JovMediaPlayerXPropPage, nullptr);
    const std::string typeName = CAxControl::LoadModuleString(IDS_JOVMEDIAPLAYERX);
    ax::ControlRegistration r = {&CLSID_JovMediaPlayerXPropPage, nullptr, typeName.c_str(), 0, 0, nullptr, 0, 0,
                                 false};
    return ax::RegisterServerClass(r);
}
