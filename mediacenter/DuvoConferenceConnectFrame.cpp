/*
 * The connect page of the conference wizard: SetSetup shows the stored host and port,
 * IsNextEnabled requires a host text and a positive port, and Commit writes both back to the
 * setup.
 */
#include "mediacenter/DuvoConferenceConnectFrame.h"

#include "mediacenter/SessionPageLists.h"

const char kDuvoConferenceConnectPage[] = "TframeDuvoConferenceConnect";

namespace {
// Registers the page under its class name during static initialization, so frames can be created
// by name.
const bool g_registered = [] {
    CFrame::RegisterClass(kDuvoConferenceConnectPage,
                          [](CComponent *o, CControl *p) { return new TframeDuvoConferenceConnect(o, p); });
    return true;
}();
}  // namespace

TframeDuvoConferenceConnect::TframeDuvoConferenceConnect(CComponent *owner, CControl *parent)
    : TframeSessionPage(owner, parent)
{
    AddLabel(this, "Select or enter host", 8, 8);
    cmbHost = new CComboBox(this, this, true);
    cmbHost->Name = "cmbHost";
    cmbHost->SetBounds(8, 26, 260, 200);
    cmbHost->OnChange = [this](CComponent *) { Changed(); };
    AddLabel(this, "Port", 8, 56, 80);
    edtPort = AddPortEdit(this, 8, 74);
}

void TframeDuvoConferenceConnect::SetSetup(TJovCameraSetup *setup)
{
    TframeSessionPage::SetSetup(setup);
    // With no setup the host and port keep what they showed.
    if (!setup)
        return;
    cmbHost->SetText(setup->HostName);
    edtPort->SetValue(setup->Port);
    Changed();
}

bool TframeDuvoConferenceConnect::IsNextEnabled()
{
    // Only emptiness is refused: the host is resolved when connecting.
    return !cmbHost->Text().empty() && SessionPages::PortOf(edtPort) > 0;
}

void TframeDuvoConferenceConnect::Commit()
{
    if (!m_setup)
        return;
    m_setup->HostName = cmbHost->Text();
    // The port is written as PortOf reads it, the same value IsNextEnabled checked.
    m_setup->Port = SessionPages::PortOf(edtPort);
}
