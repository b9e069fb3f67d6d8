// Calls made with a deadline: one that comes back after it, the bound on the
// calls left running, and what the waiting thread lets in meanwhile (messages
// sent to its windows and calls into its apartment, never posted messages).
#include <gtest/gtest.h>

#include <objbase.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "common/DeadlineCall.h"

namespace {

struct Apartment {
    explicit Apartment(DWORD model) { CoInitializeEx(nullptr, model); }
    ~Apartment() { CoUninitialize(); }
};

struct Event {
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(h); }
    bool Wait(DWORD ms) const { return WaitForSingleObject(h, ms) == WAIT_OBJECT_0; }
};

// Whether pred turns true within ms; the state it reads is another thread's.
bool Eventually(const std::function<bool()> &pred, DWORD ms = 10000)
{
    const DWORD start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start > ms)
            return false;
        Sleep(5);
    }
    return true;
}

// Something a call captures: says on which thread it went and when.
struct Captured {
    LONG *released;
    DWORD *releasedOn;
    HANDLE gone;
    ~Captured()
    {
        *releasedOn = GetCurrentThreadId();
        InterlockedIncrement(released);
        SetEvent(gone);
    }
};

// A call that comes back only once the test lets it, capturing one Captured.
std::function<HRESULT()> HeldCall(HANDLE letGo, HRESULT result, const std::shared_ptr<Captured> &captured)
{
    return [letGo, result, captured] {
        WaitForSingleObject(letGo, INFINITE);
        return result;
    };
}

TEST(DeadlineCall, ACallBackAfterItsDeadlineKeepsWhatItCapturedUntilThenAndGivesBackItsPlace)
{
    Apartment com(COINIT_APARTMENTTHREADED);
    ASSERT_EQ(0, jov::CallsLeftRunning());
    Event letGo, gone;
    LONG released = 0;
    DWORD releasedOn = 0;
    std::function<HRESULT()> call;
    {
        const std::shared_ptr<Captured> captured(new Captured{&released, &releasedOn, gone.h});
        call = HeldCall(letGo.h, S_FALSE, captured);
    }
    EXPECT_EQ(jov::kNoAnswerInTime, jov::CallWithDeadline(std::move(call), 100));
    // The call still runs with what it captured, however long.
    EXPECT_EQ(1, jov::CallsLeftRunning());
    EXPECT_FALSE(gone.Wait(200));
    EXPECT_EQ(0, released) << "what the call captured went while it still ran";

    SetEvent(letGo.h);
    ASSERT_TRUE(gone.Wait(10000));
    EXPECT_EQ(1, released);
    EXPECT_NE(GetCurrentThreadId(), releasedOn) << "released on the worker, after the call";
    EXPECT_TRUE(Eventually([] { return jov::CallsLeftRunning() == 0; }));
    // The next call runs as usual.
    EXPECT_EQ(S_FALSE, jov::CallWithDeadline([] { return S_FALSE; }, 10000));
}

TEST(DeadlineCall, OnlySoManyCallsAreLeftRunningAndAFurtherOneAnswersAtOnceUntilOneIsBack)
{
    Apartment com(COINIT_APARTMENTTHREADED);
    ASSERT_EQ(0, jov::CallsLeftRunning());
    std::vector<std::unique_ptr<Event>> letGo;
    for (int i = 0; i < jov::kMostCallsLeftRunning; ++i) {
        letGo.emplace_back(new Event);
        const HANDLE h = letGo.back()->h;
        EXPECT_EQ(jov::kNoAnswerInTime, jov::CallWithDeadline(
                                            [h] {
                                                WaitForSingleObject(h, INFINITE);
                                                return S_OK;
                                            },
                                            50));
    }
    EXPECT_EQ(jov::kMostCallsLeftRunning, jov::CallsLeftRunning());

    // Full: answered at once, and the call never runs.
    bool ran = false;
    const DWORD start = GetTickCount();
    EXPECT_EQ(jov::kTooManyCallsLeftRunning, jov::CallWithDeadline(
                                                 [&ran] {
                                                     ran = true;
                                                     return S_OK;
                                                 },
                                                 10000));
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_FALSE(ran);

    // One comes back: there is room for one more.
    SetEvent(letGo[0]->h);
    EXPECT_TRUE(Eventually([] { return jov::CallsLeftRunning() == jov::kMostCallsLeftRunning - 1; }));
    EXPECT_EQ(S_OK, jov::CallWithDeadline([] { return S_OK; }, 10000));

    for (auto &e : letGo)
        SetEvent(e->h);
    EXPECT_TRUE(Eventually([] { return jov::CallsLeftRunning() == 0; }));
}

// A window of the waiting thread that notes what reaches it.
struct NotedWindow {
    static constexpr UINT kSent = WM_APP + 1;
    static constexpr UINT kPosted = WM_APP + 2;
    HWND hwnd = nullptr;
    bool sent = false;
    bool posted = false;

    NotedWindow()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"DeadlineCallNoted";
        RegisterClassW(&wc);
        hwnd = CreateWindowW(wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                             wc.hInstance, nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~NotedWindow() { DestroyWindow(hwnd); }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
    {
        auto *self = reinterpret_cast<NotedWindow *>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && msg == kSent)
            self->sent = true;
        if (self && msg == kPosted)
            self->posted = true;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
};

// An object of the waiting thread's apartment, as an apartment-threaded
// filter made during a graph's building is: reached from the worker only
// through that apartment.
struct ApartmentObject : IPersist {
    LONG refs = 1;
    DWORD calledOn = 0;
    STDMETHODIMP QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersist)) {
            *out = static_cast<IPersist *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
    STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&refs); }
    STDMETHODIMP GetClassID(CLSID *clsid) override
    {
        calledOn = GetCurrentThreadId();
        *clsid = CLSID_NULL;
        return S_OK;
    }
};

TEST(DeadlineCall, TheWaitLetsInSentMessagesAndCallsIntoItsApartmentButNoPostedMessage)
{
    Apartment com(COINIT_APARTMENTTHREADED);
    NotedWindow window;
    ASSERT_NE(nullptr, window.hwnd);
    ApartmentObject object;
    IGlobalInterfaceTable *table = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IGlobalInterfaceTable, reinterpret_cast<void **>(&table)));
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, table->RegisterInterfaceInGlobal(&object, IID_IPersist, &cookie));
    PostMessageW(window.hwnd, NotedWindow::kPosted, 0, 0);

    const HWND hwnd = window.hwnd;
    const DWORD start = GetTickCount();
    const HRESULT hr = jov::CallWithDeadline(
        [hwnd, table, cookie] {
            SendMessageW(hwnd, NotedWindow::kSent, 0, 0);
            IPersist *persist = nullptr;
            HRESULT hr = table->GetInterfaceFromGlobal(cookie, IID_IPersist, reinterpret_cast<void **>(&persist));
            if (FAILED(hr))
                return hr;
            CLSID clsid;
            hr = persist->GetClassID(&clsid);
            persist->Release();
            return hr;
        },
        5000);
    EXPECT_EQ(S_OK, hr) << "the call into the waiting apartment was not let in";
    EXPECT_LT(GetTickCount() - start, 4000u);
    EXPECT_TRUE(window.sent);
    EXPECT_EQ(GetCurrentThreadId(), object.calledOn);
    EXPECT_FALSE(window.posted) << "a posted message ran inside the wait";
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, window.hwnd, NotedWindow::kPosted, NotedWindow::kPosted, PM_REMOVE));

    table->RevokeInterfaceFromGlobal(cookie);
    table->Release();
}

}  // namespace
