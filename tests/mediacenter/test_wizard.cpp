// The wizard framework driven through the form layer: page sequence and
// history, what Next, Back and Cancel commit, the buttons following the
// page, Enter and Escape, unknown page classes and the fixed-height window.
#include <gtest/gtest.h>

#include "FormsTestSupport.h"
#include "WizardScript.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mediacenter/AbstractWizardForm.h"
#include "mediacenter/DuvoCameraWizardForm.h"
#include "mediacenter/DuvoConferenceWizardForm.h"
#include "platform/forms/Forms.h"

namespace {

// What each test page does: the page after it ("" finishes) and whether it
// allows Back on its own.
struct PageConfig {
    // The class name that CanGoNext hands to the wizard as the following page.
    std::string next;
    bool backAllowed = false;
};
// Keyed by the class name each page is registered under. TframeTestBroken points to
// TframeNoSuchPage, which is never registered, so going on from it fails the class lookup. The
// page constructor uses kPages.at, so only names in this map can build a page.
const std::map<std::string, PageConfig> kPages = {
    {"TframeTestFirst", {"TframeTestSecond"}},
    {"TframeTestSecond", {""}},
    {"TframeTestBackAllowed", {"", true}},
    {"TframeTestBroken", {"TframeNoSuchPage"}},
};

// One log shared by every page instance, cleared in SetUp and on each pass of the cancel loop.
// Tests compare it in order, so it fixes the sequence of SetSetup, Enter, Commit and Leave calls.
std::vector<std::string> g_calls;

// A page that edits the record's port through an edit and logs its calls.
class TframeTestPage : public TframeAbstractWizard {
public:
    // The edit is owned by and placed on the page itself. OnChange calls Changed on every text
    // edit, so the wizard re-reads IsNextEnabled at once; the disabled-Next test depends on that.
    TframeTestPage(CComponent *owner, CControl *parent, const std::string &name)
        : TframeAbstractWizard(owner, parent), m_name(name), m_config(kPages.at(name))
    {
        edtPort = new CEdit(this, this);
        edtPort->OnChange = [this](CComponent *) { Changed(); };
    }
    CEdit *edtPort;
    // No test here clears it, so Next follows only the edit's text.
    bool nextEnabled = true;

    // The base call comes first so m_setup holds the record before Commit writes through it. A
    // null record is logged as "none" and leaves the edit alone. The expected logs show the wizard
    // passing null before Enter and the record after it.
    void SetSetup(TJovCameraSetup *setup) override
    {
        TframeAbstractWizard::SetSetup(setup);
        g_calls.push_back("SetSetup " + m_name + (setup ? " " + std::to_string(setup->Port) : " none"));
        if (setup)
            edtPort->SetText(std::to_string(setup->Port));
    }
    // Always accepts and names the configured next page; with "" the run finishes after the
    // commit.
    bool CanGoNext(std::string &next) override
    {
        next = m_config.next;
        return true;
    }
    // Always true, so Back is decided by the history length and IsBackAllowed.
    bool CanGoBack() override { return true; }
    void Enter() override { g_calls.push_back("Enter " + m_name); }
    void Leave() override { g_calls.push_back("Leave " + m_name); }
    // Used when the caller passes a null record. The disabled-Next test sees 4242 in the edit and
    // gets this object back through its pointer, then deletes it.
    TJovCameraSetup *CreateDefaultSetup() override
    {
        auto *s = new TJovCameraSetup();
        s->Port = 4242;
        return s;
    }
    // An empty edit disables Next, whatever nextEnabled says.
    bool IsNextEnabled() override { return nextEnabled && !edtPort->Text().empty(); }
    bool IsBackAllowed() override { return m_config.backAllowed; }
    // Writes straight into the record the wizard handed over, which can be the caller's own
    // object. Any commit therefore changes the caller's data, even on a run that returns false.
    void Commit() override
    {
        g_calls.push_back("Commit " + m_name);
        if (m_setup)
            m_setup->Port = std::stoi(edtPort->Text());
    }

private:
    std::string m_name;
    PageConfig m_config;
};

// Runs once during static initialisation and registers a factory for each kPages entry. The name
// is captured by value, so each factory builds the page with its own class name.
const bool g_registered = [] {
    for (const auto &page : kPages) {
        const std::string name = page.first;
        CFrame::RegisterClass(name,
                              [name](CComponent *o, CControl *p) { return new TframeTestPage(o, p, name); });
    }
    return true;
}();

// Null when the wizard has no current page or the current page is not a test page.
TframeTestPage *Page(TfrmAbstractWizard &w) { return dynamic_cast<TframeTestPage *>(w.CurrentPage()); }
// Posted, not sent, so the click is handled by the wizard's modal loop after the current script
// step returns.
void Click(CButton *b) { PostMessageA(b->Handle(), BM_CLICK, 0, 0); }
// Key-up on the frames panel: the tests show Return acting as Next and Escape as Cancel.
void Key(TfrmAbstractWizard &w, WORD key) { PostMessageA(w.pnlWizardFrames->Handle(), WM_KEYUP, key, 0); }

// Each test shows an owner form at fixed bounds to parent the wizard. dialogs collects the message
// boxes shown during the test.
struct Wizard : ::testing::Test {
    std::unique_ptr<CForm> owner{new CForm(nullptr)};
    CRecordingDialogs dialogs;
    void SetUp() override
    {
        g_calls.clear();
        owner->SetBounds(100, 100, 640, 480);
        owner->Show();
    }
};

// Trace of the record's port: it starts at 1. Page one sets 11 and Next commits it; page two shows
// 11, sets 22, and Back commits 22 as well. Page one then shows 22 and Next moves on. Page two
// sets 33, and Return finishes the run, committing 33.
TEST_F(Wizard, TwoPagesForwardBackAndFinishWithTheCallersRecord)
{
    TJovCameraSetup record;
    record.Port = 1;
    TJovCameraSetup *setup = &record;
    std::vector<std::string> texts;
    TModalScript<TfrmAbstractWizard> script({
        [&](TfrmAbstractWizard &w) {
            EXPECT_EQ("JovDuvo Camera Wizard", w.Caption());
            EXPECT_TRUE(w.pbNext->Enabled());
            EXPECT_FALSE(w.pbBack->Enabled()) << "one page in the history";
            EXPECT_EQ("Next >", w.pbNext->Caption());
            EXPECT_EQ("< Back", w.pbBack->Caption());
            EXPECT_EQ("1", Page(w)->edtPort->Text());
            Page(w)->edtPort->SetText("11");
            Click(w.pbNext);
        },
        [&](TfrmAbstractWizard &w) {
            EXPECT_EQ("TframeTestSecond", Page(w)->ClassName());
            // History holds class names from the first page onward; Back is enabled only when it
            // has more than one entry.
            EXPECT_EQ((std::vector<std::string>{"TframeTestFirst", "TframeTestSecond"}), w.History());
            EXPECT_TRUE(w.pbBack->Enabled()) << "two pages in the history";
            EXPECT_EQ("11", Page(w)->edtPort->Text()) << "the first page committed";
            Page(w)->edtPort->SetText("22");
            Click(w.pbBack);
        },
        [&](TfrmAbstractWizard &w) {
            EXPECT_EQ("TframeTestFirst", Page(w)->ClassName());
            EXPECT_EQ("22", Page(w)->edtPort->Text()) << "Back kept what was entered";
            EXPECT_FALSE(w.pbBack->Enabled());
            Click(w.pbNext);
        },
        [&](TfrmAbstractWizard &w) {
            Page(w)->edtPort->SetText("33");
            Key(w, VK_RETURN);  // Enter is Next
        },
    });
    EXPECT_TRUE(
        TfrmAbstractWizard::RunWizard(&TfrmDuvoCameraWizard::Create, owner.get(), "TframeTestFirst", setup));
    // One script step for each page shown; four steps mean no extra or missing page.
    EXPECT_EQ(4u, script.StepsRun());
    // With a caller's record supplied, the wizard hands back the same pointer rather than a
    // default record.
    EXPECT_EQ(&record, setup);
    EXPECT_EQ(33, record.Port);
    // Each page shown logs SetSetup(null), Enter and SetSetup(record). Each move away, Back
    // included, logs Commit and then Leave.
    const std::vector<std::string> want = {
        "SetSetup TframeTestFirst none", "Enter TframeTestFirst",        "SetSetup TframeTestFirst 1",
        "Commit TframeTestFirst",        "Leave TframeTestFirst",        "SetSetup TframeTestSecond 11",
        "Enter TframeTestSecond",        "Commit TframeTestSecond",      "Leave TframeTestSecond",
        "SetSetup TframeTestFirst 22",   "Enter TframeTestFirst",        "Commit TframeTestFirst",
        "Leave TframeTestFirst",         "SetSetup TframeTestSecond 22", "Enter TframeTestSecond",
        "Commit TframeTestSecond",       "Leave TframeTestSecond",
    };
    EXPECT_EQ(want, g_calls);
}

TEST_F(Wizard, CancelAndEscapeCommitNothing)
{
    TJovCameraSetup record;
    record.Port = 7;
    // The same run is made twice, once ending with the Cancel button and once with Escape.
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Escape" : "Cancel button");
        g_calls.clear();
        TJovCameraSetup *setup = &record;
        TModalScript<TfrmAbstractWizard> script({[&](TfrmAbstractWizard &w) {
            Page(w)->edtPort->SetText("99");
            if (byKey)
                Key(w, VK_ESCAPE);
            else
                Click(w.pbCancel);
        }});
        EXPECT_FALSE(TfrmAbstractWizard::RunWizard(&TfrmDuvoConferenceWizard::Create, owner.get(),
                                                   "TframeTestSecond", setup));
        // The edit was changed to 99, but with no commit the record keeps 7.
        EXPECT_EQ(7, record.Port) << "the record is as the page received it";
        // Cancel still ends with Leave on the page.
        EXPECT_EQ("Leave TframeTestSecond", g_calls.back());
        for (const std::string &c : g_calls)
            EXPECT_NE("Commit TframeTestSecond", c);
    }
}

// With setup null, the page's default record (4242) is used. Emptying the edit disables Next, so
// both Return and ClickNext are ignored. The second step's log shows no Commit or Leave.
// RequestNext then proceeds; TframeTestSecond's next is "", so the run finishes and returns the
// default record, which the test deletes.
TEST_F(Wizard, EnterWhileNextIsDisabledDoesNothing)
{
    TJovCameraSetup *setup = nullptr;
    TModalScript<TfrmAbstractWizard> script({
        [&](TfrmAbstractWizard &w) {
            EXPECT_EQ("4242", Page(w)->edtPort->Text()) << "the page's default record";
            Page(w)->edtPort->SetText("");  // the page asks to re-check its buttons
            EXPECT_FALSE(w.pbNext->Enabled());
            Key(w, VK_RETURN);
            w.ClickNext();
        },
        [&](TfrmAbstractWizard &w) {
            ASSERT_NE(nullptr, Page(w)) << "still on the page";
            EXPECT_EQ((std::vector<std::string>{"SetSetup TframeTestSecond none", "Enter TframeTestSecond",
                                                "SetSetup TframeTestSecond 4242"}),
                      g_calls);
            Page(w)->edtPort->SetText("5");
            EXPECT_TRUE(w.pbNext->Enabled());
            Page(w)->RequestNext();  // a page may ask to go on itself
        },
    });
    ASSERT_TRUE(
        TfrmAbstractWizard::RunWizard(&TfrmDuvoCameraWizard::Create, owner.get(), "TframeTestSecond", setup));
    ASSERT_NE(nullptr, setup) << "the default record is handed back";
    EXPECT_EQ(5, setup->Port);
    delete setup;
}

// A page whose IsBackAllowed is true enables Back even as the only page. Back there commits 8 into
// the caller's record and ends the run with false.
TEST_F(Wizard, BackOnAFirstPageThatAllowsItCommitsAndCancels)
{
    TJovCameraSetup record;
    record.Port = 3;
    TJovCameraSetup *setup = &record;
    TModalScript<TfrmAbstractWizard> script({[&](TfrmAbstractWizard &w) {
        EXPECT_TRUE(w.pbBack->Enabled());
        Page(w)->edtPort->SetText("8");
        Click(w.pbBack);
    }});
    EXPECT_FALSE(TfrmAbstractWizard::RunWizard(&TfrmDuvoCameraWizard::Create, owner.get(),
                                               "TframeTestBackAllowed", setup));
    EXPECT_EQ(8, record.Port) << "Back commits even when it ends the run";
}

// An unregistered start page makes RunWizard throw EClassNotFound. Going on to an unregistered
// page during a run instead reports the error in one message box that names the class. It leaves
// no current page and no frame, Cancel still works, and the run returns false after two steps.
TEST_F(Wizard, UnknownPageClassRaisesTheLookupErrorAndLeavesThePanelEmpty)
{
    TJovCameraSetup record;
    TJovCameraSetup *setup = &record;
    EXPECT_THROW(
        TfrmAbstractWizard::RunWizard(&TfrmDuvoCameraWizard::Create, owner.get(), "TframeNoSuchPage", setup),
        EClassNotFound);

    // Going on to an unregistered page: the error reaches the error box, the
    // panel is empty and the wizard can still be cancelled.
    TModalScript<TfrmAbstractWizard> script({
        [&](TfrmAbstractWizard &w) { Click(w.pbNext); },
        [&](TfrmAbstractWizard &w) {
            EXPECT_EQ(nullptr, w.CurrentPage());
            EXPECT_EQ(nullptr, w.pnlWizardFrames->Frame());
            ASSERT_EQ(1u, dialogs.boxes.size());
            EXPECT_NE(std::string::npos, dialogs.boxes[0].text.find("TframeNoSuchPage"));
            Click(w.pbCancel);
        },
    });
    EXPECT_FALSE(
        TfrmAbstractWizard::RunWizard(&TfrmDuvoCameraWizard::Create, owner.get(), "TframeTestBroken", setup));
    EXPECT_EQ(2u, script.StepsRun());
}

// For both wizard kinds, the client height equals the top and bottom panels. Min and max height
// are both the window's height, so the window cannot be resized vertically. WizardClass returns
// the factory that built the wizard.
TEST_F(Wizard, WindowHeightIsFixedToItsPanels)
{
    for (TWizardClass cls : {&TfrmDuvoCameraWizard::Create, &TfrmDuvoConferenceWizard::Create}) {
        std::unique_ptr<TfrmAbstractWizard> w(cls(owner.get()));
        EXPECT_EQ(cls, w->WizardClass());
        RECT window, client;
        GetWindowRect(w->Handle(), &window);
        GetClientRect(w->Handle(), &client);
        EXPECT_EQ(w->pnlTop->Height() + w->pnlBottom->Height(), client.bottom - client.top);
        EXPECT_EQ(window.bottom - window.top, w->MinHeight);
        EXPECT_EQ(window.bottom - window.top, w->MaxHeight);
        // No border icons: no system menu and so no close box either.
        EXPECT_EQ(0, GetWindowLongA(w->Handle(), GWL_STYLE) & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    }
    // Only the caption separates the conference wizard here.
    std::unique_ptr<TfrmAbstractWizard> c(TfrmDuvoConferenceWizard::Create(owner.get()));
    EXPECT_EQ("JovDuvo Conference Wizard", c->Caption());
}

}  // namespace
