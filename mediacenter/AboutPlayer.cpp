/*
 * Builds the about dialog entirely in code. A bordered panel holds a coloured lamp, the product
 * name, a description and a clickable web-address label, and an OK button sits below it. The form
 * keeps the controls in its fields, wires the label's click to Label1Click, and focuses the OK
 * button when shown.
 */
#include "mediacenter/AboutPlayer.h"

// Global form pointer, null until something creates the box.
TAboutBox *AboutBox = nullptr;

TAboutBox::TAboutBox(CComponent *owner) : CForm(owner)
{
    Name = "AboutBox";
    SetCaption("About");
    SetDialogStyle(true);
    SetBounds(0, 0, 330, 230);
    Panel1 = new CPanel(this, this);
    Panel1->SetBorder(true);
    Panel1->SetBounds(8, 8, 306, 140);
    ProgramIcon = new CStatusLamp(this, Panel1);
    ProgramIcon->SetBounds(12, 12, 36, 36);
    ProgramIcon->SetColor(RGB(200, 40, 40));
    ProductName = new CLabel(this, Panel1);
    ProductName->SetBounds(60, 16, 230, 18);
    ProductName->SetCaption(kProductName);
    Comments = new CLabel(this, Panel1);
    Comments->SetBounds(60, 44, 230, 18);
    // A label shows "&&" as one ampersand.
    Comments->SetCaption("Player, Recorder, Transmitter && Receiver");
    Label1 = new CLabel(this, Panel1);
    Label1->SetBounds(60, 90, 230, 18);
    Label1->SetCaption(kWebAddress);
    // The hand cursor marks the label as clickable.
    Label1->Cursor = TCursor::Hand;
    Label1->OnClick = [this](CComponent *s) { Label1Click(s); };
    OKButton = new CButton(this, this);
    OKButton->SetCaption("OK");
    OKButton->SetBounds(127, 160, 75, 25);
    OKButton->ModalResult = mrOk;
    // Focus goes to the OK button each time the form is shown.
    OnShow = [this](CComponent *) { OKButton->SetFocus(); };
}

// The site opens in a browser window of its own; a failure is ignored.
void TAboutBox::Label1Click(CComponent *)
{
    SystemDialogs().ShellExecute(Handle(), "open", kWebAddress, "", "", SW_SHOWNORMAL);
}
