/*
 * A container window whose sunken edge can be switched on and off.
 */
#include "platform/forms/Panel.h"

CPanel::CPanel(CComponent *owner, CControl *parent) : CControl(owner, parent)
{
    SetBounds(0, 0, 185, 41);
    CreateHandle();
}

void CPanel::GetCreateParams(TCreateParams &params)
{
    params.className = ContainerClass();
    params.style = WS_CLIPCHILDREN;
    params.exStyle = WS_EX_CONTROLPARENT;
}

void CPanel::SetBorder(bool border)
{
    LONG ex = GetWindowLongA(Handle(), GWL_EXSTYLE);
    ex = border ? (ex | WS_EX_CLIENTEDGE) : (ex & ~WS_EX_CLIENTEDGE);
    SetWindowLongA(Handle(), GWL_EXSTYLE, ex);
    // A changed extended style reaches the frame only after SWP_FRAMECHANGED; the other flags keep
    // position, size and z-order.
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
}
