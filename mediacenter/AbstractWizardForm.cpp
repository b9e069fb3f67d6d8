/*
 * Builds the wizard window in code and moves between its pages. The frame panel loads a page by
 * class name, pnlWizardFramesLoadFrame wires the new page to the window, and m_history keeps the
 * class names from the first page to the current one. Next and Back ask the page first, then
 * Commit and Leave it before another page loads. RunWizard makes the window, picks its first page
 * and record, and shows it modally.
 */
#include "mediacenter/AbstractWizardForm.h"

TfrmAbstractWizard::TfrmAbstractWizard(CComponent *owner) : CForm(owner)
{
    SetDialogStyle(true);
    KeyPreview = true;
    CenterOnOwner = true;
    SetBounds(0, 0, 520, 400);

    pnlBottom = new CPanel(this, this);
    pnlBottom->Name = "pnlBottom";
    pnlBottom->SetHeight(41);
    pnlBottom->SetAlign(TAlign::Bottom);
    pnlTop = new CPanel(this, this);
    pnlTop->Name = "pnlTop";
    pnlTop->SetHeight(313);
    pnlTop->SetAlign(TAlign::Top);
    imgWizard = new CPanel(this, pnlTop);
    imgWizard->Name = "imgWizard";
    imgWizard->SetWidth(120);
    imgWizard->SetAlign(TAlign::Left);
    pnlWizardFrames = new TFramePanel(this, pnlTop);
    pnlWizardFrames->Name = "pnlWizardFrames";
    pnlWizardFrames->SetAlign(TAlign::Client);
    pnlWizardFrames->OnLoadFrame = [this](CComponent *s) { pnlWizardFramesLoadFrame(s); };

    pbBack = new CButton(this, pnlBottom);
    pbBack->Name = "pbBack";
    pbBack->SetCaption("< Back");
    pbBack->SetBounds(255, 8, 75, 25);
    pbBack->OnClick = [this](CComponent *s) { pbBackClick(s); };
    pbNext = new CButton(this, pnlBottom);
    pbNext->Name = "pbNext";
    pbNext->SetCaption("Next >");
    pbNext->SetBounds(335, 8, 75, 25);
    pbNext->OnClick = [this](CComponent *s) { pbNextClick(s); };
    pbCancel = new CButton(this, pnlBottom);
    pbCancel->Name = "pbCancel";
    pbCancel->SetCaption("Cancel");
    pbCancel->SetBounds(425, 8, 75, 25);
    pbCancel->ModalResult = mrCancel;
    pbCancel->OnClick = [this](CComponent *s) { pbCancelClick(s); };

    OnKeyUp = [this](CComponent *s, WORD &key, TShiftState shift) { FormKeyUp(s, key, shift); };
    pnlWizardFrames->Loaded();
    FormCreate();
}

TfrmAbstractWizard::~TfrmAbstractWizard()
{
    // The page goes before the window's own teardown (its handlers point here).
    pnlWizardFrames->SetClassName("");
}

void TfrmAbstractWizard::FormCreate()
{
    // The client area is exactly the two panels, and the height is fixed.
    RECT window, client;
    GetWindowRect(Handle(), &window);
    GetClientRect(Handle(), &client);
    // The frame height is what the border and caption add: a 400-pixel window with a 362-pixel
    // client area gives 38, so the window becomes 313 + 41 + 38 = 392 tall.
    const int frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
    const int height = pnlTop->Height() + pnlBottom->Height() + frameHeight;
    SetHeight(height);
    MinHeight = height;
    MaxHeight = height;
    Realign();
}

TframeAbstractWizard *TfrmAbstractWizard::CurrentPage() const
{
    // Null when no page is loaded or the loaded frame is not a wizard page; every caller checks
    // for that.
    return dynamic_cast<TframeAbstractWizard *>(pnlWizardFrames->Frame());
}

void TfrmAbstractWizard::PostClick(CButton *button)
{
    // The click is posted rather than sent, so it runs from the message queue after the current
    // handler returns, and a page asking for Next from its own event is not replaced while its
    // code still runs.
    if (button->Enabled())
        PostMessageA(button->Handle(), BM_CLICK, 0, 0);
}

void TfrmAbstractWizard::ClickNext() { PostClick(pbNext); }
void TfrmAbstractWizard::ClickBack() { PostClick(pbBack); }
void TfrmAbstractWizard::ClickCancel() { PostClick(pbCancel); }

void TfrmAbstractWizard::UpdateButtons()
{
    TframeAbstractWizard *page = CurrentPage();
    if (!page)
        return;
    pbNext->SetEnabled(page->IsNextEnabled());
    pbNext->SetCaption(page->GetNextCaption());
    // Back stays usable on a page that forbids it as long as there is a page to return to: with
    // history [A, B] it is enabled, with [A] only if the page allows it.
    pbBack->SetEnabled(page->IsBackAllowed() || m_history.size() > 1);
    pbBack->SetCaption(page->GetBackCaption());
}

// Runs each time the frame panel has loaded a page class. The page is hidden while it gets the
// record (SetSetup fills its controls) and its three events, then it is shown and entered, and the
// buttons are read from it last.
void TfrmAbstractWizard::pnlWizardFramesLoadFrame(CComponent *)
{
    TframeAbstractWizard *page = CurrentPage();
    if (!page)
        return;
    page->Hide();
    page->SetSetup(Setup);
    page->OnRequestNext = [this](CComponent *) { ClickNext(); };
    page->OnRequestBack = [this](CComponent *) { ClickBack(); };
    page->OnChanged = [this](CComponent *) { UpdateButtons(); };
    page->Show();
    page->Invalidate();
    page->Enter();
    UpdateButtons();
}

void TfrmAbstractWizard::ShowPage(const std::string &className)
{
    // The name is pushed before loading, because the load handler's UpdateButtons counts the
    // history to decide Back.
    m_history.push_back(className);
    pnlWizardFrames->SetClassName(className);
}

void TfrmAbstractWizard::pbNextClick(CComponent *)
{
    TframeAbstractWizard *page = CurrentPage();
    if (!page)
        return;
    std::string next;
    if (!page->CanGoNext(next))
        return;
    // The page is written and left before the next one is loaded; an empty next name ends the
    // wizard with OK instead.
    page->Commit();
    page->Leave();
    if (next.empty()) {
        SetModalResult(mrOk);
        return;
    }
    ShowPage(next);
}

void TfrmAbstractWizard::pbBackClick(CComponent *)
{
    TframeAbstractWizard *page = CurrentPage();
    if (!page)
        return;
    if (!page->CanGoBack())
        return;
    page->Commit();
    page->Leave();
    // The current page is popped and the previous one is loaded directly, not through ShowPage, so
    // it is not pushed twice. With history [A] and Back allowed, popping leaves the history empty
    // and the wizard ends as cancelled.
    if (!m_history.empty())
        m_history.pop_back();
    if (m_history.empty()) {
        SetModalResult(mrCancel);
        return;
    }
    pnlWizardFrames->SetClassName(m_history.back());
}

void TfrmAbstractWizard::pbCancelClick(CComponent *)
{
    if (TframeAbstractWizard *page = CurrentPage())
        page->Leave();
    SetModalResult(mrCancel);
}

void TfrmAbstractWizard::FormKeyUp(CComponent *, WORD &key, TShiftState)
{
    if (key == VK_RETURN)
        ClickNext();
    else if (key == VK_ESCAPE)
        ClickCancel();
}

bool TfrmAbstractWizard::RunWizard(TWizardClass wizardClass, CComponent *owner, const std::string &firstPage,
                                   TJovCameraSetup *&setup)
{
    if (!wizardClass)
        return false;
    // A first window is made only to ask for its class; when that names a different class, the
    // probe is freed and the window is made from that class instead.
    std::unique_ptr<TfrmAbstractWizard> probe(wizardClass(owner));
    TWizardClass cls = probe->WizardClass();
    std::unique_ptr<TfrmAbstractWizard> wizard;
    if (cls == wizardClass)
        wizard = std::move(probe);
    else {
        probe.reset();
        wizard.reset(cls(owner));
    }
    // Setup is cleared first, so the page loaded by ShowPage gets no record; the record is handed
    // to the page once it is known.
    wizard->Setup = nullptr;
    if (!firstPage.empty())
        wizard->ShowPage(firstPage);
    TframeAbstractWizard *page = wizard->CurrentPage();
    if (!setup && page)
        setup = page->CreateDefaultSetup();
    wizard->Setup = setup;
    if (page) {
        page->SetSetup(setup);
        wizard->UpdateButtons();
    }
    const int result = wizard->ShowModal();
    // A wizard not ended by OK drops its page before the window is freed.
    if (result != mrOk)
        wizard->pnlWizardFrames->SetClassName("");
    return result == mrOk;
}
