// The form layer as the programs use it: events that Win32 does not send
// for changes made in code, layout, modal forms and their results, key
// preview and dialog keys, actions and menus, timers, the error box, frames
// by name and hints, and the shell reached through the system dialogs.
#include <gtest/gtest.h>

#include "FormsTestSupport.h"

#include <memory>
#include <string>
#include <vector>

#include "platform/forms/Forms.h"

namespace {

struct FormFixture : ::testing::Test {
    std::unique_ptr<CForm> form{new CForm(nullptr)};
};

// --- events on changes made in code -------------------------------------

using TrackBarEvents = FormFixture;

// Position() is read inside the handler, so each entry in seen is the value after the change,
// including a value the trackbar clamped.
TEST_F(TrackBarEvents, PositionClampAndNestedSetFireChange)
{
    auto *tb = new CTrackBar(form.get(), form.get());
    tb->SetRange(-50, 50);
    std::vector<int> seen;
    tb->OnChange = [&](CComponent *) { seen.push_back(tb->Position()); };

    // Each step starts from an empty log, runs its action and compares the whole sequence of
    // change events with the expected one, so a missing event and an extra one both fail.
    struct Step {
        const char *what;
        std::function<void()> act;
        std::vector<int> expected;
    };
    // Trace: the range is -50..50, so 20 fires once; 20 again fires nothing; 80 clamps to 50;
    // SetMax(30) pulls 50 down to 30. In the last step SetRange(-50, 30) leaves 30 alone,
    // SetPosition(-40) fires -40, and SetMin(-10) clamps that to -10. The comma operator runs the
    // three calls in order.
    const Step steps[] = {
        {"set position", [&] { tb->SetPosition(20); }, {20}},
        {"same position fires nothing", [&] { tb->SetPosition(20); }, {}},
        {"beyond the maximum is clamped", [&] { tb->SetPosition(80); }, {50}},
        {"a lower maximum clamps the position", [&] { tb->SetMax(30); }, {30}},
        {"a raised minimum clamps too",
         [&] { tb->SetRange(-50, 30), tb->SetPosition(-40), tb->SetMin(-10); },
         {-40, -10}},
    };
    for (const Step &s : steps) {
        seen.clear();
        s.act();
        EXPECT_EQ(s.expected, seen) << s.what;
    }
    EXPECT_EQ(30, tb->Max());
    // Asking the native control with TBM_GETPOS checks that the window holds the clamped -10 as
    // well as the wrapper's Position().
    EXPECT_EQ(-10, static_cast<int>(SendMessageA(tb->Handle(), TBM_GETPOS, 0, 0)));

    // A handler that sets the position again (as a frame-rate slider raises 0 to 1).
    tb->SetRange(0, 30);
    // The position starts at 5 so that setting 0 is a real change and fires.
    tb->SetPosition(5);
    // The handler sets the position again from inside itself. The nested change fires at once with
    // 1, within the outer call, which gives the log {0, 1} and leaves the position at 1.
    tb->OnChange = [&](CComponent *) {
        seen.push_back(tb->Position());
        if (tb->Position() == 0)
            tb->SetPosition(1);
    };
    seen.clear();
    tb->SetPosition(0);
    EXPECT_EQ((std::vector<int>{0, 1}), seen);
    EXPECT_EQ(1, tb->Position());

    // Detached, nothing fires; re-attached, it fires again.
    auto handler = tb->OnChange;
    tb->OnChange = nullptr;
    seen.clear();
    // This change happens with no handler attached. Only the later 6 is logged, so a change made
    // while detached is not queued for later.
    tb->SetPosition(5);
    tb->OnChange = handler;
    tb->SetPosition(6);
    EXPECT_EQ((std::vector<int>{6}), seen);
}

TEST_F(FormFixture, UserScrollOfTrackBarFiresChange)
{
    auto *tb = new CTrackBar(form.get(), form.get());
    tb->SetRange(0, 10);
    int changes = 0;
    tb->OnChange = [&](CComponent *) { ++changes; };
    form->Show();
    // Right arrow on a 0..10 bar moves the position to 1. The change reported by the control
    // itself must count once, not once more as a change made in code.
    SendMessageA(tb->Handle(), WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(1, changes);
    EXPECT_EQ(1, tb->Position());
}

TEST_F(FormFixture, RadioGroupsStayInsideTheirContainer)
{
    auto *left = new CPanel(form.get(), form.get());
    auto *right = new CPanel(form.get(), form.get());
    CRadioButton *a[2], *b[2];
    std::vector<std::string> clicks;
    for (int i = 0; i < 2; ++i) {
        // The second constructor argument is the parent, so the a buttons share the left panel and
        // the b buttons share the right one. The form is the owner of them all.
        a[i] = new CRadioButton(form.get(), left);
        b[i] = new CRadioButton(form.get(), right);
        a[i]->Name = "a" + std::to_string(i);
        b[i]->Name = "b" + std::to_string(i);
        // Every radio button logs its own Name, which is set just above, so the log shows which
        // button fired.
        for (CRadioButton *r : {a[i], b[i]})
            r->OnClick = [&clicks](CComponent *s) { clicks.push_back(s->Name); };
    }
    // Trace: a0 logs "a0". b1 is in the other panel and logs "b1". a1 logs "a1" and unchecks a0
    // without an event, giving three entries.
    a[0]->SetChecked(true);
    b[1]->SetChecked(true);
    a[1]->SetChecked(true);
    EXPECT_EQ((std::vector<std::string>{"a0", "b1", "a1"}), clicks) << "checking fires, unchecking does not";
    EXPECT_FALSE(a[0]->Checked());
    EXPECT_TRUE(b[1]->Checked()) << "another container's group is untouched";
    // BM_GETCHECK confirms that the native button was unchecked too, not only the wrapper's state.
    EXPECT_EQ(BST_UNCHECKED, SendMessageA(a[0]->Handle(), BM_GETCHECK, 0, 0));

    // A click by the user (BM_CLICK) checks and fires the same way.
    clicks.clear();
    form->Show();
    // BM_CLICK runs the button's own click path: b0 logs once and unchecks b1, which shares its
    // panel.
    SendMessageA(b[0]->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ((std::vector<std::string>{"b0"}), clicks);
    EXPECT_FALSE(b[1]->Checked());
}

TEST_F(FormFixture, EditTextSetInCodeFiresChangeOnce)
{
    auto *edit = new CEdit(form.get(), form.get());
    int changes = 0;
    edit->OnChange = [&](CComponent *) { ++changes; };
    // Setting the text fires once and setting the same text again fires nothing. EM_REPLACESEL
    // then inserts "5" at the caret, so the control's own EN_CHANGE brings the count to 2.
    edit->SetText("2001");
    EXPECT_EQ(1, changes);
    EXPECT_EQ("2001", edit->Text());
    edit->SetText("2001");
    EXPECT_EQ(1, changes) << "no change, no event";
    // Typing (the control's own EN_CHANGE) fires as well.
    SendMessageA(edit->Handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("5"));
    EXPECT_EQ(2, changes);
}

TEST_F(FormFixture, SwitchingPagesInCodeFiresHideAndShow)
{
    auto *pages = new CPageControl(form.get(), form.get());
    CTabSheet *sheet[3];
    std::vector<std::string> log;
    for (int i = 0; i < 3; ++i) {
        // Each sheet's parent is the page control. The first sheet added becomes the active page
        // without a call.
        sheet[i] = new CTabSheet(form.get(), pages);
        // The tags 10, 11 and 12 let PageWithTag(12) find the third sheet.
        sheet[i]->Tag = 10 + i;
        sheet[i]->SetCaption("Page " + std::to_string(i));
        std::string n = std::to_string(i);
        // n is captured by value, so each handler keeps its own index after the loop's string is
        // gone.
        sheet[i]->OnShow = [&log, n](CComponent *) { log.push_back("show" + n); };
        sheet[i]->OnHide = [&log, n](CComponent *) { log.push_back("hide" + n); };
    }
    EXPECT_EQ(sheet[0], pages->ActivePage());
    EXPECT_EQ(sheet[2], pages->PageWithTag(12));

    // The old page is hidden before the new one is shown.
    pages->SetActivePage(sheet[1]);
    EXPECT_EQ((std::vector<std::string>{"hide0", "show1"}), log);
    EXPECT_FALSE(sheet[0]->Visible());
    EXPECT_TRUE(sheet[1]->Visible());

    // A show handler that switches again.
    log.clear();
    // This show handler switches pages from inside the switch. The nested hide2 and show0 are
    // logged after show2, and the nested choice is the page that stays active.
    sheet[2]->OnShow = [&](CComponent *) {
        log.push_back("show2");
        pages->SetActivePage(sheet[0]);
    };
    pages->SetActivePage(sheet[2]);
    EXPECT_EQ((std::vector<std::string>{"hide1", "show2", "hide2", "show0"}), log);
    EXPECT_EQ(sheet[0], pages->ActivePage());

    // Hidden tabs: the strip shows only the visible ones.
    for (CTabSheet *s : sheet)
        s->SetTabVisible(false);
    EXPECT_EQ(0, TabCtrl_GetItemCount(pages->Handle()));
    sheet[1]->SetTabVisible(true);
    EXPECT_EQ(1, TabCtrl_GetItemCount(pages->Handle()));
}

TEST_F(FormFixture, CheckBoxAndClickableLabel)
{
    auto *cb = new CCheckBox(form.get(), form.get());
    auto *label = new CLabel(form.get(), form.get());
    int checks = 0, labelClicks = 0;
    cb->OnClick = [&](CComponent *) { ++checks; };
    label->OnClick = [&](CComponent *) { ++labelClicks; };
    // A check made in code fires OnClick, which makes 1. BM_CLICK then toggles the box to
    // unchecked and fires again, which makes 2.
    cb->SetChecked(true);
    SendMessageA(cb->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(2, checks);
    EXPECT_FALSE(cb->Checked());
    // A label's click arrives at the form as WM_COMMAND with STN_CLICKED and the label's handle in
    // lParam. The form is expected to route it to that label's OnClick.
    SendMessageA(form->Handle(), WM_COMMAND, MAKEWPARAM(0, STN_CLICKED),
                 reinterpret_cast<LPARAM>(label->Handle()));
    EXPECT_EQ(1, labelClicks);
}

// --- layout ---------------------------------------------------------------

TEST_F(FormFixture, PanelsAlignTopBottomLeftClient)
{
    form->SetBounds(0, 0, 500, 400);
    // The client rect is read after SetBounds, so the expected rectangles follow the client area,
    // not the 500x400 outer size.
    RECT client = form->ClientRect();
    // The creation order matters. Top and bottom take their edges first, so the left panel spans
    // only between them, from 40 to client.bottom - 35, and the client panel fills what remains.
    auto *top = new CPanel(form.get(), form.get());
    top->SetHeight(40);
    top->SetAlign(TAlign::Top);
    auto *bottom = new CPanel(form.get(), form.get());
    bottom->SetHeight(35);
    bottom->SetAlign(TAlign::Bottom);
    auto *left = new CPanel(form.get(), form.get());
    left->SetWidth(60);
    left->SetAlign(TAlign::Left);
    auto *middle = new CPanel(form.get(), form.get());
    middle->SetAlign(TAlign::Client);

    struct Expect {
        CControl *c;
        RECT r;
    };
    const Expect table[] = {
        {top, {0, 0, client.right, 40}},
        {bottom, {0, client.bottom - 35, client.right, client.bottom}},
        {left, {0, 40, 60, client.bottom - 35}},
        {middle, {60, 40, client.right, client.bottom - 35}},
    };
    for (const Expect &e : table) {
        RECT r;
        GetWindowRect(e.c->Handle(), &r);
        // MapWindowPoints with a null source converts screen coordinates into the form's client
        // coordinates. The RECT is passed as its two corner POINTs.
        MapWindowPoints(nullptr, form->Handle(), reinterpret_cast<POINT *>(&r), 2);
        EXPECT_EQ(e.r.left, r.left);
        EXPECT_EQ(e.r.top, r.top);
        EXPECT_EQ(e.r.right, r.right);
        EXPECT_EQ(e.r.bottom, r.bottom);
    }
    // Hiding the top panel gives its room to the others.
    top->Hide();
    RECT r;
    GetWindowRect(middle->Handle(), &r);
    MapWindowPoints(nullptr, form->Handle(), reinterpret_cast<POINT *>(&r), 2);
    EXPECT_EQ(0, r.top);
}

TEST_F(FormFixture, MinimumHeightEqualToMaximumFixesTheHeight)
{
    // The chained assignment sets both the minimum and the maximum height to 320. The message is
    // sent directly with a 5000 maximum already filled in, so the handler must lower it to 320.
    form->MinHeight = form->MaxHeight = 320;
    form->MinWidth = 425;
    MINMAXINFO mmi = {};
    mmi.ptMaxTrackSize = {5000, 5000};
    SendMessageA(form->Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(320, mmi.ptMinTrackSize.y);
    EXPECT_EQ(320, mmi.ptMaxTrackSize.y);
    EXPECT_EQ(425, mmi.ptMinTrackSize.x);
}

TEST_F(FormFixture, ReplacedWindowProcedureCanSkipTheDefault)
{
    auto *panel = new CPanel(form.get(), form.get());
    // The current procedure is saved before it is replaced, so other messages can still reach it.
    auto old = panel->WindowProc;
    std::vector<UINT> seen;
    // WM_APP + 7 is answered here with 42 and never reaches the saved procedure. Other messages
    // are passed on.
    panel->WindowProc = [&, old](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_APP + 7) {
            seen.push_back(msg);
            return 42;  // handled here; the default never sees it
        }
        return old ? old(msg, wp, lp) : panel->Perform(WM_NULL, 0, 0);
    };
    // SendMessageA returns the replacement's 42, which shows that the new procedure's result
    // reaches the caller.
    EXPECT_EQ(42, SendMessageA(panel->Handle(), WM_APP + 7, 0, 0));
    EXPECT_EQ(1u, seen.size());
}

// --- modal forms ------------------------------------------------------------

TEST(ModalForms, ResultFromPostedButtonClickActionAndCloseBox)
{
    CForm owner(nullptr);
    // The owner is shown so the check can see it enabled again once the modal form has closed.
    owner.Show();
    CForm dialog(&owner);
    auto *ok = new CButton(&dialog, &dialog);
    ok->ModalResult = mrOk;
    auto *list = new CActionList(&dialog);
    auto *actCancel = new CAction(&dialog, list);
    // The action sets the modal result itself. The cancel button gets it through SetAction, so
    // clicking the button runs the action.
    actCancel->OnExecute = [&](CComponent *) { dialog.SetModalResult(mrCancel); };
    auto *cancel = new CButton(&dialog, &dialog);
    cancel->SetAction(actCancel);

    // The click is posted, not sent, so it waits in the queue until ShowModal's loop dispatches it
    // while the dialog is modal.
    PostMessageA(ok->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(mrOk, dialog.ShowModal()) << "a posted BM_CLICK reaches the button";
    EXPECT_FALSE(IsWindowVisible(dialog.Handle()));
    EXPECT_TRUE(IsWindowEnabled(owner.Handle())) << "the owner is enabled again";

    PostMessageA(cancel->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(mrCancel, dialog.ShowModal());

    PostMessageA(dialog.Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(mrCancel, dialog.ShowModal()) << "the close box";

    // A form that refuses to close stays until it agrees.
    int queries = 0;
    // The first query refuses and posts another click. The second accepts, so ShowModal returns
    // mrOk after exactly 2 queries. The handler stays attached to the dialog until it is
    // destroyed.
    dialog.OnCloseQuery = [&](CComponent *, bool &can) {
        can = ++queries > 1;
        if (!can)
            PostMessageA(ok->Handle(), BM_CLICK, 0, 0);
    };
    PostMessageA(ok->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(mrOk, dialog.ShowModal());
    EXPECT_EQ(2, queries);
}

TEST(ModalForms, NestedModalFormsWithTimersRunning)
{
    CForm outer(nullptr);
    CForm inner(&outer);
    auto *innerOk = new CButton(&inner, &inner);
    innerOk->ModalResult = mrOk;
    auto *timer = new CTimer(&outer);
    timer->SetInterval(10);
    int ticks = 0, innerResult = -1;
    bool inInner = false;
    // The first tick opens the inner form from inside the timer handler. Ticks 2 and 3 arrive
    // inside that nested loop and do nothing; tick 4 posts the inner OK. Once the inner form
    // returns, Close ends the outer form with mrCancel, because no result was set.
    timer->OnTimer = [&](CComponent *) {
        ++ticks;
        if (ticks == 1) {
            inInner = true;
            innerResult = inner.ShowModal();  // the timer keeps running inside
            inInner = false;
            outer.Close();
        } else if (ticks == 4 && inInner) {
            PostMessageA(innerOk->Handle(), BM_CLICK, 0, 0);
        }
    };
    EXPECT_EQ(mrCancel, outer.ShowModal());
    EXPECT_EQ(mrOk, innerResult);
    EXPECT_GE(ticks, 4);
    // The timer is stopped so that no further tick runs the handler, which refers to this
    // function's locals.
    timer->SetEnabled(false);
}

// --- keys --------------------------------------------------------------------

TEST_F(FormFixture, KeyPreviewSeesKeysFirstAndMayConsumeThem)
{
    auto *edit = new CEdit(form.get(), form.get());
    form->KeyPreview = true;
    std::vector<WORD> previewed;
    // Setting key to 0 consumes 'X', so the edit never receives it.
    form->OnKeyDown = [&](CComponent *, WORD &key, TShiftState) {
        previewed.push_back(key);
        if (key == 'X')
            key = 0;
    };
    form->Show();
    edit->SetFocus();
    // The keys are posted so they pass through the message loop, where preview and character
    // translation take place.
    PostMessageA(edit->Handle(), WM_KEYDOWN, 'X', 0);
    PostMessageA(edit->Handle(), WM_KEYDOWN, 'Y', 0);
    PostMessageA(edit->Handle(), WM_APP, 0, 0);
    PumpUntil([&] { return previewed.size() == 2; });
    EXPECT_EQ((std::vector<WORD>{'X', 'Y'}), previewed);
    // 'Y' reached the edit (typed as a character), 'X' did not.
    PumpUntil([&] { return edit->Text() == "y"; }, 2000);
    EXPECT_EQ("y", edit->Text());
}

TEST(DialogKeys, EnterAndEscapeAreNotTurnedIntoOkAndCancel)
{
    CForm dialog(nullptr);
    auto *edit = new CEdit(&dialog, &dialog);
    auto *ok = new CButton(&dialog, &dialog);
    ok->ModalResult = mrOk;
    // The other button's mrRetry is the only way out taken here. A result of mrRetry therefore
    // shows that neither Enter nor Escape ended the dialog.
    auto *other = new CButton(&dialog, &dialog);
    other->ModalResult = mrRetry;
    std::vector<WORD> keys;
    HWND focusAtEnd = nullptr;
    dialog.KeyPreview = true;
    dialog.OnKeyDown = [&](CComponent *, WORD &key, TShiftState) {
        keys.push_back(key);
        // F2 is posted last, so by the time it arrives Enter, Escape and Tab have already been
        // handled.
        if (key == VK_F2) {  // the test's way out once Enter and Escape went by
            focusAtEnd = GetFocus();
            PostMessageA(other->Handle(), BM_CLICK, 0, 0);
        }
    };
    // The keys are posted only once the form is shown and the edit has focus, so the modal loop
    // delivers them in order.
    dialog.OnShow = [&](CComponent *) {
        edit->SetFocus();
        PostMessageA(edit->Handle(), WM_KEYDOWN, VK_RETURN, 0);
        PostMessageA(edit->Handle(), WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageA(edit->Handle(), WM_KEYDOWN, VK_TAB, 0);
        PostMessageA(edit->Handle(), WM_KEYDOWN, VK_F2, 0);
    };
    EXPECT_EQ(mrRetry, dialog.ShowModal());
    EXPECT_EQ((std::vector<WORD>{VK_RETURN, VK_ESCAPE, VK_TAB, VK_F2}), keys);
    // Tab is both previewed and acted on: focus moves from the edit to ok, the next control
    // created.
    EXPECT_EQ(ok->Handle(), focusAtEnd) << "Tab moved the focus to the next control";
}

// --- exceptions ----------------------------------------------------------------

TEST_F(FormFixture, HandlerExceptionGoesToTheErrorBoxNotToWindows)
{
    CRecordingDialogs dialogs;
    Application().Title = "Forms Test";
    auto *button = new CButton(form.get(), form.get());
    // SendMessageA returns normally although the handler throws. The exception is turned into an
    // error box showing its message, the application title as caption, and MB_OK | MB_ICONERROR.
    button->OnClick = [](CComponent *) { throw EConvertError("'abc' is not a valid floating point value"); };
    SendMessageA(button->Handle(), BM_CLICK, 0, 0);
    auto *timer = new CTimer(form.get());
    // The timer is disabled before its handler and interval are set, so it cannot fire half set
    // up.
    timer->SetEnabled(false);
    timer->OnTimer = [](CComponent *) { throw std::runtime_error("timer failed"); };
    timer->SetInterval(1);
    timer->SetEnabled(true);
    // A 1 ms timer may throw more than once before it is stopped, so the check asks for at least
    // two boxes and reads only the first two.
    PumpUntil([&] { return dialogs.boxes.size() >= 2; });
    timer->SetEnabled(false);
    ASSERT_GE(dialogs.boxes.size(), 2u);
    EXPECT_EQ("'abc' is not a valid floating point value", dialogs.boxes[0].text);
    EXPECT_EQ("Forms Test", dialogs.boxes[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), dialogs.boxes[0].type);
    EXPECT_EQ("timer failed", dialogs.boxes[1].text);
}

// --- the system's dialogs behind the seam ---------------------------------

// The shell is reached with empty parameters and folder (passed on as none)
// and answers its own code for a file that is not there.
TEST(SystemDialogs, TheShellAnswersItsCodeForAMissingFile)
{
    CSystemDialogs system;
    // The shell's answer for a missing file is 2, which equals ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              system.ShellExecute(nullptr, "open", "Z:\\nonexistent\\movie.avi", "", "", SW_SHOWNORMAL));
}

// --- actions and menus -------------------------------------------------------

struct ActionFixture : FormFixture {
    // Members are initialised in declaration order: the list, the menu, the top-level file item,
    // the action, then item1, which is created under file through its third argument.
    CActionList *list = new CActionList(form.get());
    CMainMenu *menu = new CMainMenu(form.get());
    CMenuItem *file = new CMenuItem(form.get(), menu);
    CAction *act = new CAction(form.get(), list);
    CMenuItem *item1 = new CMenuItem(form.get(), menu, file);
    CMenuItem *item2 = nullptr;
    CButton *button = new CButton(form.get(), form.get());
    int updates = 0, executes = 0;
    bool playable = false;

    void SetUp() override
    {
        file->SetCaption("File");
        auto *sub = new CMenuItem(form.get(), menu, file);
        sub->SetCaption("More");
        item2 = new CMenuItem(form.get(), menu, sub);
        act->SetCaption("Play");
        act->SetHint("Play");
        // Each update counts the call and enables the action according to playable, so a test
        // steers the state through playable alone.
        act->OnUpdate = [this](CComponent *) {
            ++updates;
            act->SetEnabled(playable);
        };
        act->OnExecute = [this](CComponent *) { ++executes; };
        item1->SetAction(act);
        item2->SetAction(act);
        button->SetAction(act);
        // The menu is attached and the form shown after every item exists, so State can find each
        // item by its command.
        form->SetMenu(menu);
        form->Show();
    }
    // GetMenuState searches the given menu handle only, so each check passes the submenu that
    // holds the item.
    UINT State(HMENU m, CMenuItem *item) { return GetMenuState(m, item->Command(), MF_BYCOMMAND); }
};

TEST_F(ActionFixture, OneActionOnMenuItemsAndButtonUpdatedOnIdle)
{
    EXPECT_EQ("Play", button->Caption());
    // Idle runs the update. With playable false, the button and both menu items are grayed,
    // including item2, which sits one submenu deeper under More.
    Application().Idle();
    EXPECT_GE(updates, 1);
    EXPECT_FALSE(IsWindowEnabled(button->Handle()));
    EXPECT_TRUE(State(file->SubMenu(), item1) & MF_GRAYED);
    EXPECT_TRUE(State(item2->ParentItem()->SubMenu(), item2) & MF_GRAYED);

    playable = true;
    Application().Idle();
    EXPECT_TRUE(IsWindowEnabled(button->Handle()));
    EXPECT_FALSE(State(file->SubMenu(), item1) & MF_GRAYED);

    // A click on the button and a menu command both execute the action.
    SendMessageA(button->Handle(), BM_CLICK, 0, 0);
    // A menu command reaches the form as WM_COMMAND with the item's command in the low word. It
    // runs the same action as the button click, so executes reaches 2.
    SendMessageA(form->Handle(), WM_COMMAND, MAKEWPARAM(item2->Command(), 0), 0);
    EXPECT_EQ(2, executes);

    // A disabled action does not execute (its update runs first).
    playable = false;
    // No Idle runs before this command. It still does not execute, because the update runs first
    // and disables the action.
    SendMessageA(form->Handle(), WM_COMMAND, MAKEWPARAM(item1->Command(), 0), 0);
    EXPECT_EQ(2, executes);
}

TEST_F(ActionFixture, HidingTheActionHidesWhatIsBoundToIt)
{
    int before = GetMenuItemCount(file->SubMenu());
    act->SetVisible(false);
    EXPECT_FALSE(IsWindowVisible(button->Handle()));
    // Hiding the action removes item1 from file's submenu, so the count drops by one; the More
    // entry stays.
    EXPECT_EQ(before - 1, GetMenuItemCount(file->SubMenu()));
    act->SetVisible(true);
    EXPECT_TRUE(IsWindowVisible(button->Handle()));
    EXPECT_EQ(before, GetMenuItemCount(file->SubMenu()));
}

TEST_F(ActionFixture, OpeningASubmenuRunsItsUpdates)
{
    int before = updates;
    playable = true;
    // Opening file's submenu updates item1 once. item2 sits in another submenu, so updates grows
    // by exactly 1.
    SendMessageA(form->Handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(file->SubMenu()), 0);
    EXPECT_EQ(before + 1, updates);
    EXPECT_FALSE(State(file->SubMenu(), item1) & MF_GRAYED);
}

TEST_F(FormFixture, SharedHandlersReadTheSendersTagAndGroupsCheckOne)
{
    auto *list = new CActionList(form.get());
    std::vector<long> executed;
    CAction *sizes[3];
    for (int i = 0; i < 3; ++i) {
        sizes[i] = new CAction(form.get(), list);
        // The tags are 25, 50 and 75. The shared GroupIndex makes checking one action uncheck the
        // others.
        sizes[i]->Tag = (i + 1) * 25;
        sizes[i]->GroupIndex = 1;
        // One handler shape serves all three actions and reads which one ran from its sender.
        sizes[i]->OnExecute = [&](CComponent *s) {
            executed.push_back(s->Tag);
            static_cast<CAction *>(s)->SetChecked(true);
        };
    }
    auto *menu = new CPopupMenu(form.get());
    CMenuItem *items[3];
    for (int i = 0; i < 3; ++i) {
        items[i] = new CMenuItem(form.get(), menu);
        items[i]->SetRadioItem(true);
        items[i]->SetAction(sizes[i]);
        // The caption is set on the action after binding, for example "50%", and the bound item
        // shows it.
        sizes[i]->SetCaption(std::to_string(sizes[i]->Tag) + "%");
    }
    // Trace: executing 25 then 75 logs {25, 75}. Checking the third action unchecks the first.
    sizes[0]->Execute();
    sizes[2]->Execute();
    EXPECT_EQ((std::vector<long>{25, 75}), executed);
    EXPECT_FALSE(sizes[0]->Checked());
    EXPECT_TRUE(sizes[2]->Checked());
    MENUITEMINFOA mii = {};
    mii.cbSize = sizeof(mii);
    mii.fMask = MIIM_FTYPE | MIIM_STATE;
    // The native menu item carries both the radio style and the checked state taken from its
    // action.
    GetMenuItemInfoA(menu->Handle(), items[2]->Command(), FALSE, &mii);
    EXPECT_TRUE(mii.fType & MFT_RADIOCHECK);
    EXPECT_TRUE(mii.fState & MFS_CHECKED);

    // The popup as a button's context menu: the seam picks the 50% item.
    CRecordingDialogs dialogs;
    // The queued answer is returned by the seam for the next popup, as if the user had picked the
    // 50% item, so its action runs and appends 50.
    dialogs.popupAnswers.push_back(items[1]->Command());
    auto *button = new CButton(form.get(), form.get());
    button->PopupMenu = menu;
    SendMessageA(button->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(button->Handle()),
                 MAKELPARAM(10, 10));
    ASSERT_EQ(1u, dialogs.popups.size());
    EXPECT_EQ(menu->Handle(), dialogs.popups[0]);
    EXPECT_EQ((std::vector<long>{25, 75, 50}), executed);
}

// --- timers --------------------------------------------------------------------

TEST_F(FormFixture, TimerFiresRearmsAndHasATestHook)
{
    auto *timer = new CTimer(form.get());
    timer->SetEnabled(false);
    int fired = 0;
    timer->OnTimer = [&](CComponent *) { ++fired; };
    // Trigger runs OnTimer at once, even while the timer is disabled.
    timer->Trigger();
    EXPECT_EQ(1, fired) << "the hook fires at once, even while disabled";

    // One-shot use: a handler that disables the timer runs once per arming.
    timer->OnTimer = [&](CComponent *) {
        ++fired;
        timer->SetEnabled(false);
    };
    timer->SetInterval(5000);
    timer->SetEnabled(true);
    // Changing the interval while enabled re-arms the timer, so it fires within the wait rather
    // than after 5 s. The handler then disables it, which leaves fired at 2.
    timer->SetInterval(5);  // re-armed with the short interval
    EXPECT_TRUE(PumpUntil([&] { return fired == 2; }));
    EXPECT_FALSE(timer->Enabled());
}

// --- frames, hints, cursor ---------------------------------------------------------

TEST_F(FormFixture, FramesAreMadeByName)
{
    struct TframeTest : CFrame {
        TframeTest(CComponent *o, CControl *p) : CFrame(o, p) { edit = new CEdit(this, this); }
        CEdit *edit;
    };
    // The factory registered under a name lets Create build the derived class from that name. A
    // name with no registration throws EClassNotFound.
    CFrame::RegisterClass("TframeTest", [](CComponent *o, CControl *p) { return new TframeTest(o, p); });
    CFrame *frame = CFrame::Create("TframeTest", form.get(), form.get());
    ASSERT_NE(nullptr, dynamic_cast<TframeTest *>(frame));
    EXPECT_EQ("TframeTest", frame->ClassName());
    EXPECT_EQ(form->Handle(), GetParent(frame->Handle()));
    EXPECT_THROW(CFrame::Create("TframeMissing", form.get(), form.get()), EClassNotFound);
}

TEST_F(FormFixture, HintsChangeAtRunTime)
{
    auto *lamp = new CStatusLamp(form.get(), form.get());
    // The second hint replaces the first. The tooltip keeps a single tool, and its text is the
    // later hint.
    lamp->SetHint("3D Camera Unavailable");
    lamp->SetHint("3D Camera Attached");
    char text[80] = {};
    TOOLINFOA ti = {};
    ti.cbSize = sizeof(ti);
    // The tool is looked up by the form's window and the lamp's handle as uId. wParam gives the
    // size of the buffer.
    ti.hwnd = form->Handle();
    ti.uId = reinterpret_cast<UINT_PTR>(lamp->Handle());
    ti.lpszText = text;
    SendMessageA(form->HintWindow(), TTM_GETTEXTA, sizeof(text), reinterpret_cast<LPARAM>(&ti));
    EXPECT_STREQ("3D Camera Attached", text);
    EXPECT_EQ(1, static_cast<int>(SendMessageA(form->HintWindow(), TTM_GETTOOLCOUNT, 0, 0)));
}

TEST_F(FormFixture, ScreenCursorShowsOverTheLayersWindows)
{
    auto *panel = new CPanel(form.get(), form.get());
    Screen().SetCursor(TCursor::HourGlass);
    // TRUE means the panel set the cursor itself rather than leaving it to the default handling.
    EXPECT_EQ(TRUE, SendMessageA(panel->Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(panel->Handle()),
                                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    // The screen cursor is reset so the HourGlass does not carry over into tests that run later.
    Screen().SetCursor(TCursor::Default);
    EXPECT_EQ(TCursor::Default, Screen().Cursor());
}

}  // namespace
