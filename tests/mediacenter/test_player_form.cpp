// The player control as the programs meet it through the typed wrapper:
// the wrapper's member table against the control's type library, call
// sequences against a recording fake, and a small demonstration form built
// on the form layer that hosts the real control, calls it through the
// wrapper, plays an ffmpeg-made stereo clip with it, receives its events,
// updates its actions when idle from the play state and shows a modal dialog
// while a timer runs; a screenshot of it is saved.
#include <gtest/gtest.h>

#include "BmpFile.h"
#include "ChildProcess.h"
#include "FormsTestSupport.h"
#include "ModuleRegistration.h"
#include "RecordingDispatch.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "JovMediaPlayerX/JovMediaPlayerXIds.h"
#include "mediacenter/JovMediaPlayerXLib.h"
#include "platform/axhost/AxDispatchCall.h"
#include "platform/forms/Forms.h"

namespace {

// Turns the control path into a Windows path on drive Z: by prefixing "Z:" and changing every
// forward slash to a backslash, so "/build/Jov.ocx" becomes L"Z:\build\Jov.ocx". Each byte is
// widened to a wchar_t as it is, so the result matches the path only for single-byte characters.
std::wstring ControlPath()
{
    std::string path = std::string("Z:") + JOV_CONTROL_PATH;
    for (char &c : path)
        if (c == '/')
            c = '\\';
    return std::wstring(path.begin(), path.end());
}

// --- the member table against the type library ------------------------------

VARTYPE TypeOf(const TYPEDESC &t)
{
    // A pointer parameter is recorded as VT_BYREF combined with the type it points to, so a
    // pointer to VT_I4 reads as VT_BYREF|VT_I4. Only one level of pointer is unwrapped.
    if (t.vt == VT_PTR)
        return static_cast<VARTYPE>(VT_BYREF | t.lptdesc->vt);
    // An HRESULT return is compared as VT_I4, the type the wrapper table uses for such members.
    if (t.vt == VT_HRESULT)
        return VT_I4;
    return t.vt;
}

// One member as the type library describes it: its id, whether it is a method or a read-only or
// writable property, its value type and its argument types in declaration order.
struct LibMember {
    DISPID id;
    JovMemberKind kind;
    VARTYPE type;
    std::vector<VARTYPE> args;
};

// Collects every variable of the type info as a property and every function as a method, keyed by
// name. Because the map is keyed by name, a later member with the same name overwrites an earlier
// one, so the map can hold fewer entries than the library has members.
std::map<std::string, LibMember> Members(ITypeInfo *info)
{
    std::map<std::string, LibMember> out;
    TYPEATTR *attr = nullptr;
    EXPECT_EQ(S_OK, info->GetTypeAttr(&attr));
    auto name = [&](MEMBERID id) {
        BSTR n = nullptr;
        // A null name from GetDocumentation becomes an empty string rather than being
        // dereferenced.
        info->GetDocumentation(id, &n, nullptr, nullptr, nullptr);
        std::wstring w(n ? n : L"");
        SysFreeString(n);
        return std::string(w.begin(), w.end());
    };
    for (UINT i = 0; i < attr->cVars; ++i) {
        VARDESC *v = nullptr;
        info->GetVarDesc(i, &v);
        out[name(v->memid)] = {v->memid,
                               (v->wVarFlags & VARFLAG_FREADONLY) ? JovMemberKind::ReadOnlyProperty
                                                                  : JovMemberKind::Property,
                               TypeOf(v->elemdescVar.tdesc),
                               {}};
        info->ReleaseVarDesc(v);
    }
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC *f = nullptr;
        info->GetFuncDesc(i, &f);
        // Functions whose member id lies between 0x60000000 and 0x6000FFFF are left out of the
        // map, so they count neither toward the size check in Compare nor toward the lookups.
        if (f->memid < 0x60000000 || f->memid > 0x6000FFFF) {
            LibMember m{f->memid, JovMemberKind::Method, TypeOf(f->elemdescFunc.tdesc), {}};
            for (SHORT p = 0; p < f->cParams; ++p)
                m.args.push_back(TypeOf(f->lprgelemdescParam[p].tdesc));
            out[name(f->memid)] = m;
        }
        info->ReleaseFuncDesc(f);
    }
    info->ReleaseTypeAttr(attr);
    return out;
}

// Checks a wrapper table against one interface of the library: the counts must be equal and every
// table entry must be found by name with the same id, kind, type and argument types. Together, the
// count check and the lookups catch library members that the table lacks.
void Compare(ITypeLib *lib, REFIID iid, const JovMember *table, size_t count, const char *what)
{
    ITypeInfo *info = nullptr;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(iid, &info)) << what;
    std::map<std::string, LibMember> members = Members(info);
    info->Release();
    EXPECT_EQ(members.size(), count) << what << ": every member of the library is wrapped";
    for (size_t i = 0; i < count; ++i) {
        const JovMember &m = table[i];
        auto it = members.find(m.name);
        // An ASSERT here returns only from this Compare call, so a missing name stops the rest of
        // this table, while the other interface is still compared.
        ASSERT_NE(it, members.end()) << what << " " << m.name;
        EXPECT_EQ(it->second.id, m.id) << m.name;
        EXPECT_EQ(static_cast<int>(it->second.kind), static_cast<int>(m.kind)) << m.name;
        EXPECT_EQ(it->second.type, m.type) << m.name;
        ASSERT_EQ(it->second.args.size(), static_cast<size_t>(m.argc)) << m.name;
        for (int a = 0; a < m.argc; ++a)
            EXPECT_EQ(it->second.args[static_cast<size_t>(a)], m.args[a]) << m.name << " argument " << a;
    }
}

TEST(PlayerWrapper, MembersAndIdsMatchTheControlsTypeLibrary)
{
    ITypeLib *lib = nullptr;
    // REGKIND_NONE loads the library from the module without registering it, so this check does
    // not depend on the registry.
    ASSERT_EQ(S_OK, LoadTypeLibEx(ControlPath().c_str(), REGKIND_NONE, &lib));
    Compare(lib, DIID_DJovMediaPlayerX, kJovPlayerMembers, kJovPlayerMemberCount, "_DJovMediaPlayerX");
    Compare(lib, DIID_DJovMediaPlayerXEvents, kJovPlayerEvents, kJovPlayerEventCount,
            "_DJovMediaPlayerXEvents");
    lib->Release();
}

// --- call sequences against a recording fake -------------------------------

struct FakeFixture : ::testing::Test {
    // The player is owned by the form, so it is destroyed with the form and never deleted on its
    // own.
    std::unique_ptr<CForm> form{new CForm(nullptr)};
    TJovMediaPlayerX *player = new TJovMediaPlayerX(form.get(), form.get());
    CRecordingDispatch fake;
    // Bind attaches the wrapper to the recording fake in place of a real control; every later call
    // is recorded by the fake.
    void SetUp() override { ASSERT_EQ(S_OK, player->Bind(&fake)); }
    void TearDown() override
    {
        // The form is destroyed here, before the check, instead of by the unique_ptr after
        // TearDown; only then has the wrapper dropped its reference and the fake's count fallen
        // back to its own single reference.
        delete form.release();
        EXPECT_EQ(1, fake.refs) << "the wrapper released the object";
    }
};

TEST_F(FakeFixture, PlayingAClipCallsTheMembersInOrderWithTheirTypes)
{
    // Answers are set before the calls, so that OpenFile returns 0, IsOpen returns 1 and
    // GetPosition returns 1234567 through the wrapper.
    VARIANT zero = AxVar(0L);
    fake.SetAnswer(JovDispId::OpenFile, zero);
    VARIANT open = AxVar(static_cast<short>(1));
    fake.SetAnswer(JovDispId::IsOpen, open);
    VARIANT pos = AxVar(static_cast<LONGLONG>(1234567));
    fake.SetAnswer(JovDispId::GetPosition, pos);

    EXPECT_EQ(0, player->OpenFile("C:\\clips\\movie.avi"));
    player->SetRenderer(11);
    player->SetCrossCorrection(-1.5);
    EXPECT_EQ(1, player->IsOpen());
    player->Play();
    EXPECT_EQ(1234567, player->GetPosition());
    player->SeekPosition(42);
    player->SetLoopPlay(1);
    player->Pause();
    player->Stop();
    player->Close();
    // Renderer reads back 11 only because the fake stores each value it is given for a property
    // and returns it on the next get.
    EXPECT_EQ(11, player->Renderer()) << "the fake answers what was put";

    struct Expect {
        DISPID id;
        WORD flags;
        std::vector<VARTYPE> args;
    };
    // The expected calls in order, with their dispatch ids, invoke flags and argument types; for
    // example the seventh entry is SeekPosition(42), a method call with one VT_I8 argument.
    const Expect expected[] = {
        {8, DISPATCH_METHOD, {VT_BSTR}},
        {15, DISPATCH_PROPERTYPUT, {VT_I4}},
        {33, DISPATCH_PROPERTYPUT, {VT_R8}},
        {11, DISPATCH_METHOD, {}},
        {1, DISPATCH_METHOD, {}},
        {39, DISPATCH_METHOD, {}},
        {40, DISPATCH_METHOD, {VT_I8}},
        {36, DISPATCH_PROPERTYPUT, {VT_I2}},
        {2, DISPATCH_METHOD, {}},
        {3, DISPATCH_METHOD, {}},
        {10, DISPATCH_METHOD, {}},
        {15, DISPATCH_PROPERTYGET, {}},
    };
    ASSERT_EQ(std::size(expected), fake.calls.size());
    for (size_t i = 0; i < fake.calls.size(); ++i) {
        EXPECT_EQ(expected[i].id, fake.calls[i].id) << i;
        EXPECT_EQ(expected[i].flags, fake.calls[i].flags) << i;
        ASSERT_EQ(expected[i].args.size(), fake.calls[i].args.size()) << i;
        for (size_t a = 0; a < expected[i].args.size(); ++a)
            EXPECT_EQ(expected[i].args[a], fake.calls[i].args[a].vt) << i;
    }
    // Indexes follow the expected list: call 0 is OpenFile, call 2 is the cross correction and
    // call 6 is the seek.
    EXPECT_STREQ(L"C:\\clips\\movie.avi", fake.calls[0].args[0].bstrVal);
    EXPECT_EQ(-1.5, fake.calls[2].args[0].dblVal);
    EXPECT_EQ(42, fake.calls[6].args[0].llVal);
}

TEST_F(FakeFixture, EventsArriveAtTheirHandlersWithTypedArguments)
{
    std::vector<std::string> log;
    player->OnGraphEvent = [&](CComponent *s, long code, long p1, long p2) {
        EXPECT_EQ(player, s);
        log.push_back("graph " + std::to_string(code) + " " + std::to_string(p1) + " " + std::to_string(p2));
    };
    player->OnUpdateMenu = [&](CComponent *) { log.push_back("menu"); };
    player->OnSharingChange = [&](CComponent *) { log.push_back("sharing"); };
    player->OnMouseDown = [&](CComponent *, short b, short sh, long x, long y) {
        log.push_back("down " + std::to_string(b) + " " + std::to_string(sh) + " " + std::to_string(x) + " " +
                      std::to_string(y));
    };
    // DISPPARAMS holds its arguments last to first, so the list is reversed before Invoke; {1, 2,
    // 3} reaches the OnGraphEvent handler as code 1, p1 2 and p2 3.
    auto fire = [&](DISPID id, std::vector<VARIANT> args) {
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPPARAMS p = {reversed.empty() ? nullptr : reversed.data(), nullptr,
                        static_cast<UINT>(reversed.size()), 0};
        EXPECT_EQ(S_OK, player->EventSink()->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr,
                                                    nullptr));
    };
    fire(JovEventId::OnGraphEvent, {AxVar(1L), AxVar(2L), AxVar(3L)});
    fire(JovEventId::OnUpdateMenu, {});
    fire(JovEventId::OnSharingChange, {});
    fire(JovEventId::MouseDown,
         {AxVar(static_cast<short>(1)), AxVar(static_cast<short>(4)), AxVar(10L), AxVar(20L)});
    // Invoke still has to return S_OK for an event with no handler assigned, as the fire lambda
    // expects.
    fire(JovEventId::Click, {});  // no handler: nothing happens
    EXPECT_EQ((std::vector<std::string>{"graph 1 2 3", "menu", "sharing", "down 1 4 10 20"}), log);
}

// With no control created or bound, each call raises EOleException instead of returning a zero
// value.
TEST(PlayerWrapperErrors, ACallWithoutAControlRaisesInsteadOfAnsweringZero)
{
    CForm form(nullptr);
    auto *player = new TJovMediaPlayerX(&form, &form);
    EXPECT_THROW(player->Play(), EOleException);
    EXPECT_THROW(player->SetRenderer(3), EOleException);
    // Raised inside a handler, it ends in the error box.
    CRecordingDialogs dialogs;
    // The button's click handler calls Play on the unbound player; the exception ends in a single
    // error box naming the member.
    auto *button = new CButton(&form, &form);
    button->OnClick = [&](CComponent *) { player->Play(); };
    SendMessageA(button->Handle(), BM_CLICK, 0, 0);
    ASSERT_EQ(1u, dialogs.boxes.size());
    EXPECT_EQ("The player's Play failed", dialogs.boxes[0].text);
}

// --- the demonstration form with the real control ------------------------------

// The control module registered for the test run, as the programs find it.
DWORD Regsvr32(bool unregister)
{
    // Runs regsvr32 silently on the control module, adding /u to unregister, with a 60000 ms
    // limit, and returns its exit code; 0 means success.
    std::wstring path = ControlPath();
    return RunChildProcess(std::string("regsvr32.exe /s ") + (unregister ? "/u " : "") + "\"" +
                               std::string(path.begin(), path.end()) + "\"",
                           60000);
}

// Registers the control before any test runs and unregisters it after all of them have run, so
// that CreateControl can find it by class id.
class Registered : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(0u, Regsvr32(false)); }
    void TearDown() override { Regsvr32(true); }
};
::testing::Environment *const g_registered = ::testing::AddGlobalTestEnvironment(new Registered);

// Every component is owned by the form (the first constructor argument) and placed on the control
// given second, so all of them are freed together with the form.
class TfrmDemo : public CForm {
public:
    CPanel *pnlTop = new CPanel(this, this);
    CStatusLamp *lamp = new CStatusLamp(this, pnlTop);
    CButton *btnPlay = new CButton(this, pnlTop);
    CButton *btnStop = new CButton(this, pnlTop);
    CButton *btnPause = new CButton(this, pnlTop);
    CLabel *lblState = new CLabel(this, pnlTop);
    CPanel *pnlBottom = new CPanel(this, this);
    CTrackBar *progress = new CTrackBar(this, pnlBottom);
    TJovMediaPlayerX *player = new TJovMediaPlayerX(this, this);
    CActionList *actions = new CActionList(this);
    CAction *actPlay = new CAction(this, actions);
    CAction *actStop = new CAction(this, actions);
    CAction *actPause = new CAction(this, actions);
    CTimer *updater = new CTimer(this);
    // Counts the runs of actPlay's update handler; RunDemo resets it to 0 and then pumps until it
    // rises again, which proves that an idle update has happened since the last change.
    int updates = 0;

    TfrmDemo() : CForm(nullptr)
    {
        SetCaption("Demo");
        SetBounds(40, 40, 480, 360);
        pnlTop->SetHeight(36);
        pnlTop->SetAlign(TAlign::Top);
        lamp->SetBounds(8, 8, 20, 20);
        btnPlay->SetBounds(40, 6, 70, 24);
        btnStop->SetBounds(116, 6, 70, 24);
        btnPause->SetBounds(192, 6, 70, 24);
        lblState->SetBounds(276, 10, 180, 18);
        pnlBottom->SetHeight(40);
        pnlBottom->SetAlign(TAlign::Bottom);
        progress->SetAlign(TAlign::Client);
        player->SetAlign(TAlign::Client);
        actPlay->SetCaption("Play");
        actStop->SetCaption("Stop");
        actPause->SetCaption("Pause");
        // The actions follow the control's play state (0 stopped at the
        // start, 1 paused, 2 playing, 4 nothing open); the lamp is green
        // while a clip is open.
        actPlay->OnUpdate = [this](CComponent *) {
            ++updates;
            const long state = player->GetState();
            // Play is enabled when the control reports it enabled, or when the state is 0 or 1;
            // with nothing open (state 4) it is disabled unless the control says otherwise.
            actPlay->SetEnabled(player->IsPlayEnabled() > 0 || state == 0 || state == 1);
            lamp->SetColor(player->IsOpen() ? RGB(0, 200, 0) : RGB(128, 128, 128));
        };
        actStop->OnUpdate = [this](CComponent *) { actStop->SetEnabled(player->IsStopEnabled() > 0); };
        actPause->OnUpdate = [this](CComponent *) { actPause->SetEnabled(player->GetState() == 2); };
        actPlay->OnExecute = [this](CComponent *) { player->Play(); };
        actStop->OnExecute = [this](CComponent *) { player->Stop(); };
        actPause->OnExecute = [this](CComponent *) { player->Pause(); };
        btnPlay->SetAction(actPlay);
        btnStop->SetAction(actStop);
        btnPause->SetAction(actPause);
        // A 20 ms interval keeps the state label current and gives the modal dialog below several
        // ticks within a short time.
        updater->SetInterval(20);
        updater->OnTimer = [this](CComponent *) {
            lblState->SetCaption("State " + std::to_string(player->GetState()));
        };
    }
};

// Saves the window's screen rectangle as a BMP and reads each given client point from the captured
// pixels. If saving fails, nothing is added to probe.
void SaveScreenshot(HWND window, const char *file, std::vector<COLORREF> *probe,
                    const std::vector<POINT> &points)
{
    RECT rc;
    GetWindowRect(window, &rc);
    std::vector<DWORD> pixels;
    if (!SaveScreenBmp(file, rc, &pixels))
        return;
    const int w = rc.right - rc.left;
    for (POINT p : points) {
        POINT s = p;
        ClientToScreen(window, &s);
        // The index assumes rows stored top to bottom, each w pixels wide; a client point is first
        // moved to screen coordinates and then made relative to the window's top-left corner.
        const DWORD c = pixels[static_cast<size_t>(s.y - rc.top) * w + (s.x - rc.left)];
        // Each captured pixel is laid out as red, green, blue from the high byte down, and is
        // rebuilt with RGB because a COLORREF stores the bytes in the opposite order.
        probe->push_back(RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
    }
}

// A clip made for this test in its working folder (see CMakeLists.txt).
std::string ClipPath(const char *name)
{
    char dir[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, dir);
    // The clip is expected in the current working directory, where the test runs.
    return std::string(dir) + "\\" + name;
}

constexpr long kRedCyan = 11;

// Declared ahead so the test can appear before the long body of RunDemo.
void RunDemo(TfrmDemo &form);

TEST(DemoForm, HostsTheRealControlThroughTheTypedWrapper)
{
    {
        // The inner scope destroys the form, and with it the control, before the module is asked
        // whether it can unload.
        TfrmDemo form;
        RunDemo(form);
    }
    // Closing the form released every reference to the control.
    HMODULE module = GetModuleHandleW(ControlPath().c_str());
    ASSERT_NE(nullptr, module);
    auto canUnload = reinterpret_cast<HRESULT(WINAPI *)()>(
        reinterpret_cast<void *>(GetProcAddress(module, "DllCanUnloadNow")));
    ASSERT_NE(nullptr, canUnload);
    // DllCanUnloadNow answers S_OK only when no object or lock of the module remains, so this
    // checks that the form released the control.
    EXPECT_EQ(S_OK, canUnload());
}

void RunDemo(TfrmDemo &form)
{
    // The control is created by its class id before the form is shown, so its window exists and is
    // a child of the form once Show returns.
    ASSERT_EQ(S_OK, form.player->CreateControl()) << "created by its class id";
    form.Show();
    ASSERT_NE(nullptr, form.player->ControlWindow());
    EXPECT_TRUE(IsChild(form.Handle(), form.player->ControlWindow()));

    // Members through the wrapper.
    form.player->SetRenderer(11);
    EXPECT_EQ(11, form.player->Renderer());
    form.player->SetCrossCorrection(2.5);
    EXPECT_EQ(2.5, form.player->CrossCorrection());
    EXPECT_EQ(0, form.player->IsOpen());
    EXPECT_EQ(4, form.player->GetState()) << "nothing open";
    EXPECT_EQ(0, form.player->IsPreview());
    // Opening and playing reach the control; whether they succeed is the
    // control's matter (the recording fake checks the sequence).
    form.player->OpenFile("Z:\\nonexistent\\clip.avi");
    form.player->Play();

    // Events the control fires.
    int menus = 0, clicks = 0, downs = 0;
    form.player->OnUpdateMenu = [&](CComponent *) { ++menus; };
    form.player->OnClick = [&](CComponent *) { ++clicks; };
    form.player->OnMouseDown = [&](CComponent *, short button, short, long x, long y) {
        ++downs;
        EXPECT_EQ(1, button);
        EXPECT_EQ(10, x);
        EXPECT_EQ(12, y);
    };
    // ResetCorrection sets the cross correction from 2.5 back to 0 and tells the host through one
    // OnUpdateMenu event.
    form.player->ResetCorrection();
    EXPECT_EQ(1, menus);
    EXPECT_EQ(0.0, form.player->CrossCorrection());
    HWND cw = form.player->ControlWindow();
    // The mouse messages are posted, so they reach the control only while PumpUntil runs the
    // message loop; the click counts once the button is released.
    PostMessageA(cw, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 12));
    PostMessageA(cw, WM_LBUTTONUP, 0, MAKELPARAM(10, 12));
    EXPECT_TRUE(PumpUntil([&] { return clicks == 1; }));
    EXPECT_EQ(1, downs);

    // Key preview over the control's window; a replaced control window
    // procedure gets what the form did not consume, and the shell's drops.
    form.KeyPreview = true;
    std::vector<WORD> previewed;
    form.OnKeyDown = [&](CComponent *, WORD &key, TShiftState) {
        previewed.push_back(key);
        if (key == 'F')
            key = 0;
    };
    std::vector<UINT> reached;
    int keyUps = 0;
    // The previous procedure is kept so that it can be put back once these checks are done.
    auto old = form.player->ControlWindowProc;
    form.player->ControlWindowProc = [&](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_KEYUP && wp == 'S')
            ++keyUps;
        if (msg == WM_DROPFILES || (msg == WM_KEYDOWN && (wp == 'F' || wp == 'G'))) {
            reached.push_back(msg == WM_DROPFILES ? 0u : static_cast<UINT>(wp));
            // The drop is answered here with 0 and not passed to the control's default handling;
            // every other message goes on to the control.
            if (msg == WM_DROPFILES)
                return 0;
        }
        return form.player->CallControlDefault(msg, wp, lp);
    };
    form.OnKeyUp = [&](CComponent *, WORD &key, TShiftState) {
        if (key == 'S')
            key = 0;  // handled: the control never sees the key-up
    };
    PostMessageA(cw, WM_KEYUP, 'S', 0);
    PostMessageA(cw, WM_KEYDOWN, 'F', 0);
    PostMessageA(cw, WM_KEYDOWN, 'G', 0);
    PostMessageA(cw, WM_DROPFILES, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return reached.size() == 2; }));
    SendMessageA(cw, WM_KEYDOWN, 'F', 0);  // sent, not posted: still previewed
    EXPECT_EQ((std::vector<WORD>{'F', 'G', 'F'}), previewed);
    EXPECT_EQ((std::vector<UINT>{'G', 0u}), reached);
    EXPECT_EQ(0, keyUps);
    // Restoring the old procedure matters because the replacement refers to locals of this block.
    form.player->ControlWindowProc = old;

    // Actions follow the control when the application is idle.
    form.updates = 0;
    EXPECT_TRUE(PumpUntil([&] { return form.updates > 0; }));
    EXPECT_FALSE(form.actPlay->Enabled()) << "nothing to play";
    EXPECT_FALSE(IsWindowEnabled(form.btnPlay->Handle()));
    EXPECT_FALSE(form.actPause->Enabled());
    EXPECT_EQ(RGB(128, 128, 128), form.lamp->Color()) << "nothing open";

    // A stereo clip opened and played through the wrapper.
    form.player->SetRenderer(kRedCyan);
    // OpenFile returns 0 when the open succeeds.
    ASSERT_EQ(0, form.player->OpenFile(ClipPath("sbs.avi")));
    EXPECT_EQ(1, form.player->IsOpen());
    form.updates = 0;
    // Play is not called here; the wait, of up to 20000 ms, relies on the control reaching state 2
    // after the open.
    EXPECT_TRUE(PumpUntil([&] { return form.player->GetState() == 2 && form.updates > 0; }, 20000))
        << "state " << form.player->GetState();
    EXPECT_FALSE(form.actPlay->Enabled()) << "already playing";
    EXPECT_TRUE(form.actPause->Enabled());
    EXPECT_EQ(RGB(0, 200, 0), form.lamp->Color());
    // Pausing and playing again through the form's buttons; the actions
    // follow on idle.
    SendMessageA(form.btnPause->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(1, form.player->GetState());
    form.updates = 0;
    EXPECT_TRUE(PumpUntil([&] { return form.updates > 0; }));
    EXPECT_TRUE(form.actPlay->Enabled());
    EXPECT_TRUE(IsWindowEnabled(form.btnPlay->Handle()));
    EXPECT_FALSE(form.actPause->Enabled());
    EXPECT_FALSE(IsWindowEnabled(form.btnPause->Handle()));
    SendMessageA(form.btnPlay->Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(2, form.player->GetState());
    form.updates = 0;
    EXPECT_TRUE(PumpUntil([&] { return form.updates > 0; }));
    EXPECT_FALSE(form.actPlay->Enabled());
    EXPECT_TRUE(form.actPause->Enabled());
    // The screen is read while the picture stands still: under Wine reading
    // it while Direct3D presents into a child window can hang the
    // presenting thread.
    SendMessageA(form.btnPause->Handle(), BM_CLICK, 0, 0);
    ASSERT_EQ(1, form.player->GetState());

    // A modal dialog while the form's timer runs; the screenshot is taken
    // with the dialog up.
    CForm dialog(&form);
    dialog.SetCaption("Modal");
    dialog.SetBounds(0, 0, 220, 110);
    dialog.SetDialogStyle(true);
    auto *ok = new CButton(&dialog, &dialog);
    ok->SetCaption("OK");
    ok->SetBounds(70, 40, 75, 25);
    ok->ModalResult = mrOk;
    int ticksInModal = 0;
    bool shot = false;
    std::vector<COLORREF> probe;
    // The new handler wraps the old one, so the state label keeps updating while the modal loop
    // adds its own steps.
    auto tick = form.updater->OnTimer;
    form.updater->OnTimer = [&](CComponent *s) {
        tick(s);
        // Ticks that come before the dialog is modal, or after it has closed, only update the
        // label.
        if (!dialog.InModal())
            return;
        // The control's events keep arriving during the modal loop.
        if (++ticksInModal == 1) {
            PostMessageA(cw, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 12));
            PostMessageA(cw, WM_LBUTTONUP, 0, MAKELPARAM(10, 12));
        }
        // The screenshot is taken once, on the third tick or later and after the second click has
        // arrived. The client point (18, 18) falls inside the lamp, which covers 8 to 28 on both
        // axes. Posting the click on OK, whose ModalResult is mrOk, then ends ShowModal.
        if (ticksInModal >= 3 && clicks == 2 && !shot) {
            shot = true;
            // Painting both windows first keeps the capture from showing areas that have not yet
            // been drawn.
            UpdateWindow(form.Handle());
            UpdateWindow(dialog.Handle());
            SaveScreenshot(form.Handle(), "demo_form.bmp", &probe, {{18, 18}});
            PostMessageA(ok->Handle(), BM_CLICK, 0, 0);
        }
    };
    EXPECT_EQ(mrOk, dialog.ShowModal());
    EXPECT_GE(ticksInModal, 3);
    EXPECT_EQ(2, clicks);
    // "State 1" is the paused state, set by the timer while the dialog was up.
    EXPECT_EQ("State 1", form.lblState->Caption()) << "paused";
    ASSERT_EQ(1u, probe.size());
    EXPECT_EQ(RGB(0, 200, 0), probe[0]) << "the status lamp in the screenshot";
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("demo_form.bmp"));
    // Stopping the timer keeps its handler, which refers to locals of this function, from running
    // after RunDemo returns while the form still exists.
    form.updater->SetEnabled(false);

    // Closing an open clip resets the corrections, which the control tells
    // its host, and refreshes its toolbar twice (closing the graph, then the
    // close itself), each time telling the host too; the actions follow.
    const int menusBefore = menus;
    EXPECT_EQ(0, form.player->Close());
    // Three menu events: one for the corrections being reset and one for each of the two toolbar
    // refreshes.
    EXPECT_EQ(menusBefore + 3, menus);
    EXPECT_EQ(4, form.player->GetState());
    form.updates = 0;
    EXPECT_TRUE(PumpUntil([&] { return form.updates > 0; }));
    EXPECT_FALSE(form.actPlay->Enabled());
    EXPECT_FALSE(form.actPause->Enabled());
    EXPECT_EQ(RGB(128, 128, 128), form.lamp->Color());
}

}  // namespace
