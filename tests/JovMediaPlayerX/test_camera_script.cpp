// The camera members from JScript, as a web page or a script host calls them:
// the registered control is created by ProgID, finds the camera kit's heads,
// starts a two-head and a virtual-camera preview, closes them, and refuses a
// moniker that is no capture device and a registry name that is no device.
// (Script hosts read no out-parameters: those members are tested in a
// container by test_jovmpx_camera.)
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "ChildProcess.h"
#include "ModuleRegistration.h"
#include "FakeCameraKit.h"

namespace {

// A deadline for a machine whose every core is busy: the script builds four
// camera graphs, each of which takes seconds there.
DWORD RunProgram(const std::string &commandLine) { return RunChildProcess(commandLine, 400000); }

// A kit head's display name as a JScript string literal.
std::string ScriptName(int head)
{
    const std::wstring w = FakeCamDisplayName(kFakeCamHeads[head], kFakeCamVideoInputCategory);
    std::string s = "'";
    for (wchar_t c : w) {
        if (c == L'\\' || c == L'\'')
            s += '\\';
        s += static_cast<char>(c);
    }
    return s + "'";
}

TEST(CameraScript, JScriptFindsTheCamerasStartsPreviewsAndClosesThem)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_EQ(0u, Regsvr32Module(JOV_CONTROL_PATH, false)) << "regsvr32 " << WinPath(JOV_CONTROL_PATH);
    FakeCameraSession session;  // the script's heads draw what this session says
    ASSERT_TRUE(session.Ready());
    session.ResetHeads();
    const std::string left = ScriptName(kFakeCamLeft), right = ScriptName(kFakeCamRight);
    ASSERT_GT(left.size(), 2u);
    std::ofstream("camera.js")
        << "var c = new ActiveXObject('JOVMEDIAPLAYERX.JovMediaPlayerXCtrl.1');\n"
           "var fails = 0;\n"
           "if (c.FindCameras() != 1 || c.FoundLeftCamera != 1 || c.FoundRightCamera != 1) fails |= 1;\n"
           "if (c.PreviewDuvoCamera("
        << left << ", " << right
        << ", 0, 30) != 0) fails |= 2;\n"
           "if (c.GetState() != 2) fails |= 4;\n"
           "if (c.Close() != 0 || c.GetState() != 4) fails |= 8;\n"
           "if (c.PreviewVirtualCamera(1) != 0 || c.GetState() != 2) fails |= 16;\n"
           "if (c.Close() != 0 || c.GetState() != 4) fails |= 32;\n"
           "if (c.PreviewDuvoCamera('file:///C:/windows/win.ini', "
        << right
        << ", 0, 30) == 0) fails |= 64;\n"
           "if (c.PreviewDuvoCameraSingle('clsid:E2510970-F137-11CE-8B67-00AA00A3F1A6:', 8, 30) == 0) fails "
           "|= 128;\n"
           "if (c.SetDefaultMediaTypeForSource('..\\\\..\\\\Run', 1) == 0) fails |= 256;\n"
           "if (c.GetState() != 4 || c.Exposure != -1) fails |= 512;\n"
           "WScript.Quit(100 + fails);\n";
    // A script error ends cscript with 0, so success is told by a code of its own.
    EXPECT_EQ(100u, RunProgram("cscript.exe //nologo camera.js"));
    Regsvr32Module(JOV_CONTROL_PATH, true);
    CoUninitialize();
}

}  // namespace
