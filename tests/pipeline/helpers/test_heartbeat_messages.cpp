/*
 * Exercises three helpers. The WarningBox fixture swaps the error-message sink for Capture, so
 * every ShowErrorMessage call is recorded in g_boxes, and TearDown puts the earlier sink back. The
 * heartbeat tests create a named mapping with WriteTickHeartbeat, overwrite the stored tick by
 * hand to probe ReadTickHeartbeat's age threshold from both sides, and close the last handle to
 * show the name goes away. The stereo pixel-format probe runs under the WarningBox fixture, so any
 * warning it raises is counted instead of shown.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "pipeline/TickHeartbeat.h"
#include "pipeline/WarningBox.h"
#include "pipeline/WindowHelpers.h"

namespace {

// One message as the sink received it: the formatted text and the MessageBox style flags.
struct CapturedBox {
    std::string text;
    UINT style;
};
// Global because the sink is a bare function pointer with no context argument. SetUp clears it, so
// each test counts only its own messages.
std::vector<CapturedBox> g_boxes;
void Capture(const char *text, UINT style) { g_boxes.push_back({text, style}); }

class WarningBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_boxes.clear();
        // SetErrorMessageSink returns the sink it replaced. Keeping it lets TearDown restore it,
        // so later tests in the process see the sink they expect.
        m_previous = SetErrorMessageSink(Capture);
    }
    void TearDown() override { SetErrorMessageSink(m_previous); }
    ErrorMessageSink m_previous = nullptr;
};

TEST_F(WarningBox, FormatsAndTruncates)
{
    // 0x80004005ul printed with %08lX gives "80004005", as the first expectation below checks.
    ShowErrorMessage("Camera %s failed with %d (0x%08lX)", "left", 7, 0x80004005ul);
    std::string longText(3000, 'x');
    // The argument is 3000 'x' characters followed by '!'. The expected text is 2047 x's, so both
    // the excess and the '!' are dropped.
    ShowErrorMessage("%s!", longText.c_str());
    ASSERT_EQ(2u, g_boxes.size());
    EXPECT_EQ("Camera left failed with 7 (0x80004005)", g_boxes[0].text);
    EXPECT_EQ(UINT(MB_TASKMODAL | MB_ICONWARNING), g_boxes[0].style);
    EXPECT_EQ(std::string(2047, 'x'), g_boxes[1].text);
}

TEST_F(WarningBox, SinkIsRestored)
{
    // Each swap returns what was installed before it: first Capture from SetUp, then m_previous.
    // That leaves Capture in place for TearDown to replace.
    EXPECT_EQ(Capture, SetErrorMessageSink(m_previous));
    EXPECT_EQ(m_previous, SetErrorMessageSink(Capture));
}

// The process id in the name keeps parallel test runs from opening each other's mapping.
std::string UniqueName(const char *what)
{
    return std::string("JovStereoTests.") + what + "." + std::to_string(GetCurrentProcessId());
}

TEST(TickHeartbeat, FreshStaleAndMissing)
{
    const std::string name = UniqueName("Ticks");
    EXPECT_EQ(E_FAIL, ReadTickHeartbeat(name.c_str(), 2000));  // nobody created it yet

    HANDLE mapping = nullptr;
    void *view = nullptr;
    ASSERT_EQ(S_OK, WriteTickHeartbeat(&mapping, &view, name.c_str()));
    ASSERT_NE(nullptr, mapping);
    ASSERT_NE(nullptr, view);
    // A tick written just now reads as 0. The cases below show that 1 means the tick is outside
    // the 2000 ms window.
    EXPECT_EQ(0, ReadTickHeartbeat(name.c_str(), 2000));

    // The writer keeps its slots: a second write reuses them.
    HANDLE firstMapping = mapping;
    void *firstView = view;
    // Slots that are already filled are kept: the same handle and view come back, with no second
    // mapping.
    ASSERT_EQ(S_OK, WriteTickHeartbeat(&mapping, &view, name.c_str()));
    EXPECT_EQ(firstMapping, mapping);
    EXPECT_EQ(firstView, view);

    // Set the stored tick directly to test the threshold either side.
    struct Case {
        LONG age;  // ms; negative is a tick in the future
        HRESULT want;
    } cases[] = {{2500, 1}, {-2500, 1}, {1000, 0}, {-1000, 0}, {60000, 1}};
    for (const Case &c : cases) {
        *static_cast<volatile DWORD *>(view) = GetTickCount() - static_cast<DWORD>(c.age);
        EXPECT_EQ(c.want, ReadTickHeartbeat(name.c_str(), 2000)) << "age " << c.age;
    }

    UnmapViewOfFile(view);
    CloseHandle(mapping);
    // Once the last view and handle are gone, the name no longer opens and the reader reports
    // E_FAIL again.
    EXPECT_EQ(E_FAIL, ReadTickHeartbeat(name.c_str(), 2000));  // gone with its last handle
}

TEST(TickHeartbeat, BadArguments)
{
    HANDLE mapping = nullptr;
    void *view = nullptr;
    const std::string name = UniqueName("Bad");
    EXPECT_EQ(E_FAIL, WriteTickHeartbeat(nullptr, &view, name.c_str()));
    EXPECT_EQ(E_FAIL, WriteTickHeartbeat(&mapping, nullptr, name.c_str()));
    EXPECT_EQ(E_FAIL, WriteTickHeartbeat(&mapping, &view, nullptr));
    EXPECT_EQ(E_FAIL, ReadTickHeartbeat(nullptr, 2000));

    // A mapping of that name that is not a file mapping cannot be used.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(E_FAIL, WriteTickHeartbeat(&mapping, &view, name.c_str()));
    EXPECT_EQ(E_FAIL, ReadTickHeartbeat(name.c_str(), 2000));
    CloseHandle(event);
    // A failed write leaves the view slot null.
    EXPECT_EQ(nullptr, view);
}

// Creates a plain STATIC window that owns no pixel format yet and destroys it when it goes out of
// scope. The handle may be null, which the tests check before use.
class ProbeWindow {
public:
    ProbeWindow()
    {
        m_hwnd = CreateWindowExA(0, "STATIC", "probe", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    }
    ~ProbeWindow()
    {
        if (m_hwnd)
            DestroyWindow(m_hwnd);
    }
    HWND Get() const { return m_hwnd; }

private:
    HWND m_hwnd = nullptr;
};

TEST_F(WarningBox, StereoPixelFormatProbe)
{
    bool stereo = true, doubleBuffer = true;
    // With a null window the call returns false and clears both flags, even though they start out
    // true.
    EXPECT_FALSE(ProbeWindowStereoPixelFormat(nullptr, true, &stereo, &doubleBuffer));
    EXPECT_FALSE(stereo);
    EXPECT_FALSE(doubleBuffer);

    ProbeWindow disabled;
    ASSERT_NE(nullptr, disabled.Get());
    stereo = doubleBuffer = true;
    // With the second argument false, the probe reports nothing and sets no format, as
    // GetPixelFormat returning 0 confirms.
    EXPECT_FALSE(ProbeWindowStereoPixelFormat(disabled.Get(), false, &stereo, &doubleBuffer));
    EXPECT_FALSE(stereo);
    EXPECT_FALSE(doubleBuffer);
    HDC dc = GetDC(disabled.Get());
    EXPECT_EQ(0, GetPixelFormat(dc));  // the disabled probe set nothing
    ReleaseDC(disabled.Get(), dc);

    ProbeWindow window;
    ASSERT_NE(nullptr, window.Get());
    // The probe sets a format on the window. The flags it reports are then checked against what
    // DescribePixelFormat says that format really has.
    const bool granted = ProbeWindowStereoPixelFormat(window.Get(), true, &stereo, &doubleBuffer);
    // What was granted must be what the window's format really has (Wine's
    // drivers grant double buffering but no stereo).
    dc = GetDC(window.Get());
    const int format = GetPixelFormat(dc);
    ASSERT_NE(0, format);
    PIXELFORMATDESCRIPTOR pfd = {};
    ASSERT_NE(0, DescribePixelFormat(dc, format, sizeof pfd, &pfd));
    ReleaseDC(window.Get(), dc);
    EXPECT_EQ((pfd.dwFlags & PFD_STEREO) != 0, stereo);
    EXPECT_EQ((pfd.dwFlags & PFD_DOUBLEBUFFER) != 0, doubleBuffer);
    // The return value is true exactly when either stereo or double buffering was granted.
    EXPECT_EQ(stereo || doubleBuffer, granted);
    EXPECT_TRUE(pfd.dwFlags & PFD_SUPPORT_OPENGL);
    // The warning shows only for a format without stencil bits.
    EXPECT_EQ(pfd.cStencilBits == 0 ? 1u : 0u, g_boxes.size());

    // Null out pointers are allowed.
    ProbeWindow third;
    // A fresh window of the same kind, with null out pointers, should give the same answer as the
    // previous one.
    EXPECT_EQ(granted, ProbeWindowStereoPixelFormat(third.Get(), true, nullptr, nullptr));
    // Expected to be true once the window has a pixel format.
    EXPECT_TRUE(CanPresentToWindow(window.Get()));
}

}  // namespace
