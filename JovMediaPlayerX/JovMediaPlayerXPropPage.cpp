/*
 * Reads and edits two properties of the control through a dialog page: the output mode, which is
 * the index of an item in the three-item list, and the eye-order flag. OnLoadPage fills the list,
 * reads both properties with GetObjectProperty, and sets the selection and the check box to match.
 * OnCommand marks the page dirty whenever either control changes. OnApplyPage writes the mode
 * first and the flag second. The nested factory creates pages and adds or removes the page's class
 * registration.
 */
#include "JovMediaPlayerX/JovMediaPlayerXPropPage.h"

#include <string>

#include "JovMediaPlayerX/resource.h"
#include "platform/axcontrol/AxControl.h"
#include "platform/axcontrol/AxDispatch.h"
#include "platform/axcontrol/AxRegistry.h"

namespace {

constexpr DISPID kDispRenderer = 15;
constexpr DISPID kDispFlipped = 16;

// The list's items; each one's position is the `Renderer` value it selects.
constexpr const char *kRendererItems[] = {
    "Shutter Glasses (Row Interlaced)",
    "Autostereoscopic Monitors (Column Interlaced)",
    "Mono",
};
// Three items, so the only valid selections are 0 to 2.
constexpr long kRendererItemCount = sizeof kRendererItems / sizeof kRendererItems[0];

}  // namespace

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

// Passing false removes the class. Passing true registers it under the module's
// IDS_JOVMEDIAPLAYERX string, with every other field left empty or zero.
HRESULT CJovMediaPlayerXPropPage::CJovMediaPlayerXPropPageFactory::UpdateRegistry(bool reg)
{
    if (!reg)
        return ax::UnregisterServerClass(CLSID_JovMediaPlayerXPropPage, nullptr);
    const std::string typeName = CAxControl::LoadModuleString(IDS_JOVMEDIAPLAYERX);
    ax::ControlRegistration r = {
        &CLSID_JovMediaPlayerXPropPage, nullptr, typeName.c_str(), 0, 0, nullptr, 0, 0, false};
    return ax::RegisterServerClass(r);
}

void CJovMediaPlayerXPropPage::EnableFlipped(HWND page)
{
    const LRESULT selection = SendDlgItemMessageA(page, IDC_PPG_RENDERER, CB_GETCURSEL, 0, 0);
    // Items 0 and 1 are the interlaced modes, and 2 is Mono. With no selection, CB_GETCURSEL
    // returns CB_ERR (-1), which is less than 2, so the box stays enabled.
    EnableWindow(GetDlgItem(page, IDC_PPG_FLIPPED), selection < 2 ? TRUE : FALSE);
}

void CJovMediaPlayerXPropPage::OnLoadPage(HWND page)
{
    HWND list = GetDlgItem(page, IDC_PPG_RENDERER);
    SendMessageA(list, CB_RESETCONTENT, 0, 0);
    for (const char *item : kRendererItems)
        SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    VARIANT v;
    VariantInit(&v);
    // Stays -1 if the read or the conversion to VT_I4 fails, which leaves the list with no
    // selection. A value such as 5 also clears the selection.
    long renderer = -1;
    if (SUCCEEDED(GetObjectProperty(kDispRenderer, &v)) && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I4)))
        renderer = v.lVal;
    VariantClear(&v);
    // An output mode the list does not offer shows no selection.
    SendMessageA(list, CB_SETCURSEL, renderer >= 0 && renderer < kRendererItemCount ? renderer : -1, 0);
    short flipped = 0;
    // Converts in place to VT_I2. Any nonzero value checks the box.
    if (SUCCEEDED(GetObjectProperty(kDispFlipped, &v)) && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_I2)))
        flipped = v.iVal;
    VariantClear(&v);
    CheckDlgButton(page, IDC_PPG_FLIPPED, flipped ? BST_CHECKED : BST_UNCHECKED);
    // Must come after CB_SETCURSEL, because it reads the current selection.
    EnableFlipped(page);
}

void CJovMediaPlayerXPropPage::OnApplyPage(HWND page)
{
    // Without a selection (a mode outside the list) the control keeps its mode.
    const LRESULT selection = SendDlgItemMessageA(page, IDC_PPG_RENDERER, CB_GETCURSEL, 0, 0);
    if (selection >= 0 && selection < kRendererItemCount)
        SetObjectProperty(kDispRenderer, AxVarI4(static_cast<long>(selection)));
    // The eye order after the mode: in a one-eye mode the control takes a
    // flip as the choice of the eye shown.
    const short flipped = IsDlgButtonChecked(page, IDC_PPG_FLIPPED) == BST_CHECKED ? 1 : 0;
    SetObjectProperty(kDispFlipped, AxVarI2(flipped));
}

BOOL CJovMediaPlayerXPropPage::OnCommand(HWND page, WPARAM wp, LPARAM)
{
    // A change of mode re-evaluates whether the check box is enabled. Returning TRUE reports the
    // notification as handled, and FALSE passes every other one on.
    if (LOWORD(wp) == IDC_PPG_RENDERER && HIWORD(wp) == CBN_SELCHANGE) {
        EnableFlipped(page);
        SetDirty();
        return TRUE;
    }
    if (LOWORD(wp) == IDC_PPG_FLIPPED && HIWORD(wp) == BN_CLICKED) {
        SetDirty();
        return TRUE;
    }
    return FALSE;
}
