/*
 * Builds the URL dialog in code and runs it modally through GetURL. GetURL fills the edit from a
 * function-local static string and writes the edit's text back into that string only on OK, so
 * LastURL reads what the last accepted dialog held.
 */
#include "mediacenter/GetURLForm.h"

#include <memory>

namespace {

std::string &Remembered()
{
    // A single string for the whole run, created on first use and shared by GetURL and LastURL.
    static std::string url;
    return url;
}

}  // namespace

TfrmGetURL::TfrmGetURL(CComponent *owner) : CForm(owner)
{
    Name = "frmGetURL";
    SetCaption("Open URL");
    SetDialogStyle(true);
    SetBounds(0, 0, 420, 130);
    lblURL = new CLabel(this, this);
    lblURL->SetBounds(10, 10, 390, 18);
    lblURL->SetCaption("URL:");
    edtURL = new CEdit(this, this);
    edtURL->Name = "edtURL";
    edtURL->SetBounds(10, 30, 390, 22);
    edtURL->OnChange = [this](CComponent *s) { edtURLChange(s); };
    btnOk = new CButton(this, this);
    btnOk->Name = "btnOk";
    btnOk->SetCaption("OK");
    btnOk->SetBounds(240, 62, 75, 25);
    btnOk->ModalResult = mrOk;
    btnCancel = new CButton(this, this);
    btnCancel->Name = "btnCancel";
    btnCancel->SetCaption("Cancel");
    btnCancel->SetBounds(325, 62, 75, 25);
    btnCancel->ModalResult = mrCancel;
    // Run once by hand, so OK's enabled state already matches the edit's empty starting text
    // before any change fires.
    edtURLChange(edtURL);
}

void TfrmGetURL::edtURLChange(CComponent *) { btnOk->SetEnabled(!edtURL->Text().empty()); }

const std::string &TfrmGetURL::LastURL() { return Remembered(); }

std::string TfrmGetURL::GetURL(CComponent *owner)
{
    // The dialog is freed when GetURL returns, whether it was accepted or cancelled.
    std::unique_ptr<TfrmGetURL> dialog(new TfrmGetURL(owner));
    dialog->edtURL->SetText(Remembered());
    if (dialog->ShowModal() != mrOk)
        return std::string();
    // Only an OK overwrites the remembered URL, so a cancel keeps the previous one for next time.
    Remembered() = dialog->edtURL->Text();
    return Remembered();
}
