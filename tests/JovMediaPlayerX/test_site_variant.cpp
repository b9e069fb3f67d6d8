// The test variant of the control module and the shipped one, registered in
// turn and created by class id in child processes as a program would: only
// the variant, and only with the test variable naming the loopback address,
// opens a loopback URL; the shipped module refuses it whatever the
// environment says, and sends nothing to the server.
#include "LoopbackHttpServer.h"  // winsock2.h before windows.h

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "ModuleRegistration.h"
#include "MediaFixtures.h"
#include "testsite/TestSiteAllowance.h"
#include "JovMediaPlayerX/JovMediaPlayerXIds.h"
#include "platform/axhost/AxDispatchCall.h"
#include "platform/axhost/AxHost.h"

namespace {

constexpr DISPID kOpenURL = 9;
constexpr DISPID kClose = 10;
constexpr DISPID kGetState = 17;

constexpr char kUrlVariable[] = "JOV_SITE_VARIANT_URL";

// What a child answers as its exit code. None is 0: a child's exit 0 is
// judged as a GoogleTest run's end (ChildProcess.h), and this child ends
// itself with its answer before its run ends.
enum ChildAnswer : DWORD {
    kPlays = 10,     // the open succeeded and the control plays
    kRefused = 11,   // the open was refused
    kOther = 12,     // any other answer
    kNoControl = 13, // the class could not be created
};

// This program again, running only the child role with the environment given.
DWORD RunChild(const std::string &url, const char *site)
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    SetEnvironmentVariableA(kUrlVariable, url.c_str());
    SetEnvironmentVariableA(kTestAllowedSiteVariable, site);
    const DWORD code = RunChildProcess(
        std::string("\"") + exe + "\" --gtest_brief=1 --gtest_filter=SiteVariantChild.*", 120000);
    SetEnvironmentVariableA(kUrlVariable, nullptr);
    SetEnvironmentVariableA(kTestAllowedSiteVariable, nullptr);
    return code;
}

// The child: one control of the registered module, in place in a window,
// opens the URL; the exit code says how that went.
TEST(SiteVariantChild, Open)
{
    char url[512] = "";
    const DWORD n = GetEnvironmentVariableA(kUrlVariable, url, sizeof url);
    if (n == 0 || n >= sizeof url)
        GTEST_SKIP() << "runs as a child";
    OleInitialize(nullptr);
    DWORD answer = kNoControl;
    {
        HWND parent = CreateWindowExA(0, "STATIC", "site variant", WS_POPUP | WS_VISIBLE, 40, 40, 320, 240,
                                      nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        CAxHost host;
        RECT rc = {0, 0, 320, 240};
        if (SUCCEEDED(host.Create(parent, rc, CLSID_JovMediaPlayerXCtrl)) &&
            SUCCEEDED(host.DoVerb(OLEIVERB_INPLACEACTIVATE))) {
            VARIANT r;
            VariantInit(&r);
            const HRESULT call = AxCallMethod(host.Dispatch(), kOpenURL, {AxArgStr(url)}, &r);
            answer = kOther;
            if (SUCCEEDED(call) && r.vt == VT_I4 && r.lVal == S_OK) {
                VARIANT state;
                VariantInit(&state);
                AxCallMethod(host.Dispatch(), kGetState, {}, &state);
                if (state.vt == VT_I4 && state.lVal == 2)
                    answer = kPlays;
                VariantClear(&state);
                VARIANT closed;
                VariantInit(&closed);
                AxCallMethod(host.Dispatch(), kClose, {}, &closed);
                VariantClear(&closed);
            } else if (SUCCEEDED(call) && r.vt == VT_I4 && r.lVal == E_FAIL) {
                answer = kRefused;
            }
            VariantClear(&r);
        }
        host.Destroy();
        DestroyWindow(parent);
    }
    OleUninitialize();
    fflush(stdout);
    ExitProcess(answer);
}

class SiteVariant : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::vector<BYTE> clip = media::ReadAll("sbs.avi");
        ASSERT_FALSE(clip.empty());
        server.Add("/clip.avi", std::string(clip.begin(), clip.end()), "video/avi");
    }
    static void TearDownTestSuite() { Regsvr32Module(JOV_TEST_CONTROL_PATH, true); }

    LoopbackHttpServer server;
};

struct Case {
    const char *module;  // registered for the case
    const char *site;    // the test variable, null: not set
    DWORD answer;
};

TEST_F(SiteVariant, OnlyTheTestModuleWithTheVariableOpensALoopbackUrl)
{
    const Case cases[] = {
        {JOV_CONTROL_PATH, "127.0.0.1", kRefused},  // the shipped module reads no variable
        {JOV_CONTROL_PATH, nullptr, kRefused},
        {JOV_TEST_CONTROL_PATH, nullptr, kRefused},  // the variant without it is the shipped list
        {JOV_TEST_CONTROL_PATH, "", kRefused},
        {JOV_TEST_CONTROL_PATH, "localhost", kRefused},  // another host than the URL's
        {JOV_TEST_CONTROL_PATH, "127.0.0.1", kPlays},
    };
    const std::string url = server.Url("/clip.avi");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.module) + " with " +
                     (c.site ? "\"" + std::string(c.site) + "\"" : "no variable"));
        ASSERT_EQ(0u, Regsvr32Module(c.module, false));
        const int before = server.Requests();
        EXPECT_EQ(c.answer, RunChild(url, c.site));
        if (c.answer == kRefused)
            EXPECT_EQ(before, server.Requests()) << "a refused URL is never fetched";
        else
            EXPECT_GT(server.Requests(), before);
    }
}

}  // namespace
