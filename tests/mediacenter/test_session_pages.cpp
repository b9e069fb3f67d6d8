// The session wizard pages: what each loads from the record, when it lets
// Next go, what it commits; the device, compressor and profile lists; the
// port range; the browse buttons through the dialog seam; the compressor
// and camera property dialogs; and whole wizard runs to Finish and Cancel.
#include <gtest/gtest.h>
#include <dshow.h>

#include "FormsTestSupport.h"
#include "WizardScript.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mediacenter/DeviceList.h"
#include "mediacenter/DuvoCameraWizardForm.h"
#include "mediacenter/DuvoCaptureFrame.h"
#include "mediacenter/DuvoConferenceConnectFrame.h"
#include "mediacenter/DuvoConferenceWizardForm.h"
#include "mediacenter/SessionPageLists.h"
#include "mediacenter/WMEConferenceCameraFrame.h"
#include "platform/forms/Forms.h"

namespace {

using namespace SessionPages;

// Display names that the fake device source in SetUp hands out as item values. Commits are checked
// against these strings, so a page must store an item's value and not its friendly name.
const std::string kMicA = "@device:cm:{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\wave:{A}";
const std::string kMicB = "@device:cm:{33D9A762-90C8-11D0-BD43-00A0C911CE86}\\wave:{B}";
const std::string kCodec = "@device:cm:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\jov-unplugged-codec";
const std::string kAudioCodec = "@device:cm:{33D9A761-90C8-11D0-BD43-00A0C911CE86}\\pcm";

// Resolves a path relative to the current directory. If GetFullPathNameA fails, the zeroed buffer
// is left as it was and the result is "".
std::string FullPath(const std::string &rel)
{
    char full[MAX_PATH] = "";
    GetFullPathNameA(rel.c_str(), MAX_PATH, full, nullptr);
    return full;
}

// Creates or truncates the file with a short body. The temporary ofstream is flushed and closed
// when the statement ends.
void Touch(const std::string &path) { std::ofstream(path) << "<profile/>"; }

// Each test gets a new shown form as owner and parent of its pages. It also gets a
// CRecordingDialogs, whose openAnswers feed the browse buttons and whose counters record the
// property and compressor dialogs that were shown.
struct Pages : ::testing::Test {
    std::unique_ptr<CForm> form{new CForm(nullptr)};
    CRecordingDialogs dialogs;
    std::string folder, outside;

    void SetUp() override
    {
        // Builds two .prx files in the profile folder that differ in case, one .prx in a
        // subfolder, a .txt file and one .prx outside the folder. The tests expect only a.prx and
        // B.PRX to be listed from the folder itself.
        CreateDirectoryA("profiles", nullptr);
        CreateDirectoryA("profiles\\sub", nullptr);
        CreateDirectoryA("outside", nullptr);
        Touch("profiles\\a.prx");
        Touch("profiles\\B.PRX");
        Touch("profiles\\sub\\c.prx");
        Touch("profiles\\notes.txt");
        Touch("outside\\x.prx");
        // The trailing backslash makes folder + "a.prx" equal to the full path a page commits.
        folder = FullPath("profiles") + "\\";
        outside = FullPath("outside\\x.prx");
        SetProfileFolder(folder);
        // Replaces device enumeration. Audio capture gets two microphones, each compressor
        // category gets one entry, and any other category gets an empty list.
        SetDeviceListSource([](const GUID &category) {
            std::vector<TDeviceEntry> list;
            if (category == kAudioCaptureCategory)
                list = {{"Mic A", kMicA, GUID_NULL}, {"Mic B", kMicB, GUID_NULL}};
            else if (category == kVideoCompressorCategory)
                list = {{"Cinepak Codec", kCodec, GUID_NULL}};
            else if (category == kAudioCompressorCategory)
                list = {{"PCM", kAudioCodec, GUID_NULL}};
            return list;
        });
        form->Show();
    }
    void TearDown() override
    {
        // Both seams are set through free functions, so they are reset here for the tests that
        // follow.
        SetDeviceListSource(nullptr);
        SetProfileFolder("");
    }
    template <class T> T *Make(const char *name)
    {
        // Creates a registered page by name, with the form as both owner and parent. The
        // dynamic_cast gives null when the name maps to another type, and the failed expectation
        // is recorded before null is returned.
        auto *page = dynamic_cast<T *>(CFrame::Create(name, form.get(), form.get()));
        EXPECT_NE(nullptr, page);
        return page;
    }
    static std::vector<std::string> Items(const TLookupComboBox *c)
    {
        // Collects the item texts in order, so a whole list, placeholder included, can be compared
        // as one vector.
        std::vector<std::string> items;
        for (int i = 0; i < c->Count(); ++i)
            items.push_back(c->Item(i));
        return items;
    }
};

TEST_F(Pages, BroadcastPageLoadsChecksAndCommits)
{
    auto *page = Make<TframeWMEConferenceCamera>(kWMEConferenceCameraPage);
    // Before any record is loaded, the port edit already shows 2001.
    EXPECT_EQ("2001", page->edtPort->Text());
    TJovCameraSetup setup;
    setup.AudioSource = kMicB;
    setup.Port = 8080;
    // This path is not inside the profile folder, so the page appends it by its full path as item
    // 3, after the placeholder and the two folder files.
    setup.WMEProfileFileName = outside;  // outside the folder: listed by its full path
    int changes = 0;
    // Counts change notifications. Loading a record must fire at least one, which is what lets a
    // wizard re-check its buttons.
    page->OnChanged = [&](CComponent *) { ++changes; };
    page->SetSetup(&setup);
    EXPECT_GT(changes, 0);
    // The no-audio placeholder comes first, then the devices in source order. Mic B is selected by
    // matching setup.AudioSource to an item value.
    EXPECT_EQ((std::vector<std::string>{"< No Audio >", "Mic A", "Mic B"}), Items(page->cmbAudioDevice));
    EXPECT_EQ("Mic B", page->cmbAudioDevice->Text());
    EXPECT_EQ("8080", page->edtPort->Text());
    // sub\c.prx and notes.txt are both left out. The first is in a subfolder; the second does not
    // have the .prx extension.
    EXPECT_EQ((std::vector<std::string>{"< Select from list >", "a.prx", "B.PRX", outside}),
              Items(page->cmbWMEProfileFileName))
        << "only the folder's own profiles, not its subfolders'";
    EXPECT_EQ(3, page->cmbWMEProfileFileName->ItemIndex());
    EXPECT_TRUE(page->IsNextEnabled());

    // Each requirement alone keeps Next disabled.
    page->cmbAudioDevice->SetItemIndex(0);
    // Index 0 is the placeholder, so no device is chosen.
    EXPECT_FALSE(page->IsNextEnabled()) << "an audio device is required";
    page->cmbAudioDevice->SetItemIndex(1);
    // Next reads the edit's text. A port outside 1..65535, a non-number or an empty text each
    // disable it.
    for (const char *port : {"0", "65536", "99999", "abc", ""}) {
        page->edtPort->SetText(port);
        EXPECT_FALSE(page->IsNextEnabled()) << port;
    }
    page->edtPort->SetText("65535");
    EXPECT_TRUE(page->IsNextEnabled());
    // SetValue clamps while SetText does not. 123456 becomes 65535 and 0 becomes 1, whereas the
    // text "0" above stayed "0" and only disabled Next.
    page->edtPort->SetValue(123456);
    EXPECT_EQ("65535", page->edtPort->Text()) << "the port edit clamps to the port range";
    page->edtPort->SetValue(0);
    EXPECT_EQ("1", page->edtPort->Text());
    page->edtPort->SetText("9000");
    // The placeholder at index 0 counts as no profile.
    page->cmbWMEProfileFileName->SetItemIndex(0);
    EXPECT_FALSE(page->IsNextEnabled()) << "a profile is required";
    page->cmbWMEProfileFileName->SetItemIndex(1);
    EXPECT_TRUE(page->IsNextEnabled());

    // Commit writes the port as a number, the audio device's value (kMicA for index 1) and the
    // profile as folder plus file name.
    page->Commit();
    EXPECT_EQ(9000, setup.Port);
    EXPECT_EQ(kMicA, setup.AudioSource);
    EXPECT_EQ(folder + "a.prx", setup.WMEProfileFileName);

    // A profile file that disappeared keeps Next disabled.
    DeleteFileA((folder + "a.prx").c_str());
    EXPECT_FALSE(page->IsNextEnabled());
    Touch(folder + "a.prx");

    // A stored profile that no longer exists selects the placeholder.
    setup.WMEProfileFileName = FullPath("outside\\gone.prx");
    page->SetSetup(&setup);
    EXPECT_EQ(0, page->cmbWMEProfileFileName->ItemIndex());
    EXPECT_EQ(3, page->cmbWMEProfileFileName->Count());

    // No record: the controls stay as they are.
    page->SetSetup(nullptr);
    EXPECT_EQ(3, page->cmbAudioDevice->Count());
}

TEST_F(Pages, BrowsingForAProfile)
{
    auto *page = Make<TframeWMEConferenceCamera>(kWMEConferenceCameraPage);
    TJovCameraSetup setup;
    setup.AudioSource = kMicA;
    page->SetSetup(&setup);
    // Each Click takes the next answer in order. The empty answer stands for a cancelled dialog.
    dialogs.openAnswers = {outside, folder + "B.PRX", ""};
    page->btnWMEProfileFileName->Click();
    // A file outside the folder is appended and selected, so the count rises to 4.
    EXPECT_EQ(outside, page->cmbWMEProfileFileName->Text());
    EXPECT_EQ(4, page->cmbWMEProfileFileName->Count());
    page->btnWMEProfileFileName->Click();
    // B.PRX is already item 2, so it is selected and not appended.
    EXPECT_EQ(2, page->cmbWMEProfileFileName->ItemIndex()) << "a listed file is not added twice";
    EXPECT_EQ(4, page->cmbWMEProfileFileName->Count());
    // A cancel selects the placeholder instead of keeping the previous choice.
    page->btnWMEProfileFileName->Click();  // cancelled
    EXPECT_EQ(0, page->cmbWMEProfileFileName->ItemIndex());
}

TEST_F(Pages, CameraPropertiesAbsentShowsNothing)
{
    auto *page = Make<TframeWMEConferenceCamera>(kWMEConferenceCameraPage);
    SetDeviceListSource(nullptr);  // the system's legacy filters: the camera property filter is not there
    // Enumeration now goes to the system. The failure comes back as VFW_E_NOT_FOUND.
    EXPECT_EQ(VFW_E_NOT_FOUND, page->ShowCameraProperties());
    // The button swallows the same failure: no property frame is counted.
    page->btnSetupCamera->Click();
    EXPECT_EQ(0, dialogs.propertyFrames);
}

TEST_F(Pages, ConnectPage)
{
    auto *page = Make<TframeDuvoConferenceConnect>(kDuvoConferenceConnectPage);
    TJovCameraSetup setup;
    setup.HostName = "example.test";
    setup.Port = 2002;
    page->SetSetup(&setup);
    // Host and port are loaded from the record.
    EXPECT_EQ("example.test", page->cmbHost->Text());
    EXPECT_EQ("2002", page->edtPort->Text());
    EXPECT_TRUE(page->IsNextEnabled());
    // The host text is not trimmed before the check.
    page->cmbHost->SetText("   ");
    EXPECT_TRUE(page->IsNextEnabled()) << "only emptiness is refused";
    page->cmbHost->SetText("");
    EXPECT_FALSE(page->IsNextEnabled());
    page->cmbHost->SetText("other.test");
    // With a valid host, port 0 alone disables Next.
    page->edtPort->SetText("0");
    EXPECT_FALSE(page->IsNextEnabled());
    page->edtPort->SetText("443");
    page->Commit();
    EXPECT_EQ("other.test", setup.HostName);
    EXPECT_EQ(443, setup.Port);
    // A null record leaves the controls as they were, including the text committed just before.
    page->SetSetup(nullptr);
    EXPECT_EQ("other.test", page->cmbHost->Text());
}

TEST_F(Pages, CapturePageNextRules)
{
    auto *page = Make<TframeDuvoCaptureCamera>(kDuvoCaptureCameraPage);
    EXPECT_EQ(page->tsCustom, page->pcCaptureType->ActivePage()) << "Custom until a record is loaded";
    EXPECT_FALSE(page->IsNextEnabled()) << "no record";

    TJovCameraSetup setup;
    // The capture lists use "< none >" as the audio placeholder, unlike the "< No Audio >" of the
    // broadcast page.
    setup.CaptureType = 1;
    setup.CaptureFilename = "C:\\capture.avi";
    page->SetSetup(&setup);
    EXPECT_EQ((std::vector<std::string>{"< none >", "Mic A", "Mic B"}), Items(page->cmbAudioDevice));
    EXPECT_EQ((std::vector<std::string>{"< Select from list >", "Cinepak Codec"}),
              Items(page->cmbVideoCompressor));
    EXPECT_EQ((std::vector<std::string>{"< Select from list >", "PCM"}), Items(page->cmbAudioCompressor));

    // One row gives the tab, the file text, the item index of each of the four lists, and the
    // expected Next state. Index 0 is the placeholder in every list.
    struct Row {
        const char *what;
        CTabSheet *tab;
        const char *file;
        int audio, video, audioCodec, profile;
        bool next;
    };
    // On the custom tab, Next needs a file and a video codec, and an audio codec only when an
    // audio device is chosen. On the encoder tab it needs a file and a profile, and compressors do
    // not stand in for a profile.
    const Row rows[] = {
        {"custom: a codec, no audio", page->tsCustom, "a.avi", 0, 1, 0, 0, true},
        {"custom: audio without an audio codec", page->tsCustom, "a.avi", 1, 1, 0, 0, false},
        {"custom: audio with an audio codec", page->tsCustom, "a.avi", 1, 1, 1, 0, true},
        {"custom: no video codec", page->tsCustom, "a.avi", 0, 0, 0, 0, false},
        {"custom: no file", page->tsCustom, "", 0, 1, 0, 0, false},
        {"encoder: a profile", page->tsWME, "a.wmv", 2, 0, 0, 1, true},
        {"encoder: no profile", page->tsWME, "a.wmv", 0, 1, 1, 0, false},
        {"encoder: no file", page->tsWME, "", 0, 0, 0, 1, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Each row sets every control, so no state carries over from the previous row.
        page->pcCaptureType->SetActivePage(r.tab);
        page->edtCaptureFilename->SetText(r.file);
        page->cmbAudioDevice->SetItemIndex(r.audio);
        page->cmbVideoCompressor->SetItemIndex(r.video);
        page->cmbAudioCompressor->SetItemIndex(r.audioCodec);
        page->cmbWMEProfileFileName->SetItemIndex(r.profile);
        EXPECT_EQ(r.next, page->IsNextEnabled());
    }

    // Commit on the encoder page writes the profile, not the compressors.
    page->pcCaptureType->SetActivePage(page->tsWME);
    page->edtCaptureFilename->SetText("D:\\out.wmv");
    page->cmbAudioDevice->SetItemIndex(2);
    page->cmbWMEProfileFileName->SetItemIndex(2);
    page->cmbVideoCompressor->SetItemIndex(1);
    page->Commit();
    // The encoder tab commits CaptureType 0 and the custom tab commits 1. The profile committed is
    // B.PRX, list index 2.
    EXPECT_EQ(0, setup.CaptureType);
    EXPECT_EQ("D:\\out.wmv", setup.CaptureFilename);
    EXPECT_EQ(kMicB, setup.AudioSource);
    EXPECT_EQ(folder + "B.PRX", setup.WMEProfileFileName);
    EXPECT_EQ("", setup.Compressor);
    // And on the custom page the compressors, not the profile.
    page->pcCaptureType->SetActivePage(page->tsCustom);
    page->cmbAudioCompressor->SetItemIndex(1);
    page->cmbWMEProfileFileName->SetItemIndex(1);
    page->Commit();
    EXPECT_EQ(1, setup.CaptureType);
    EXPECT_EQ(kCodec, setup.Compressor);
    EXPECT_EQ(kAudioCodec, setup.AudioCompressor);
    // The profile stays B.PRX from the earlier commit although index 1 is selected now: a custom
    // commit leaves the profile alone.
    EXPECT_EQ(folder + "B.PRX", setup.WMEProfileFileName);

    // Loading a record of capture type 0 shows the encoder page and its values.
    setup.CaptureType = 0;
    // The custom tab is made active first, so the switch to the encoder tab can only come from
    // CaptureType 0 in the record.
    page->pcCaptureType->SetActivePage(page->tsCustom);
    page->SetSetup(&setup);
    EXPECT_EQ(page->tsWME, page->pcCaptureType->ActivePage());
    // Every list is loaded from the record whatever the capture type, so the compressors show too.
    EXPECT_EQ("Mic B", page->cmbAudioDevice->Text());
    EXPECT_EQ("Cinepak Codec", page->cmbVideoCompressor->Text());
    EXPECT_EQ("PCM", page->cmbAudioCompressor->Text());
    EXPECT_EQ("B.PRX", page->cmbWMEProfileFileName->Text());

    // No record empties the four lists.
    page->SetSetup(nullptr);
    for (TLookupComboBox *c : {page->cmbAudioDevice, page->cmbWMEProfileFileName, page->cmbVideoCompressor,
                               page->cmbAudioCompressor})
        EXPECT_EQ(0, c->Count());
    EXPECT_FALSE(page->IsNextEnabled());
}

TEST_F(Pages, CaptureFileAndCompressorDialogs)
{
    auto *page = Make<TframeDuvoCaptureCamera>(kDuvoCaptureCameraPage);
    TJovCameraSetup setup;
    setup.Compressor = kCodec;
    page->SetSetup(&setup);
    // A single answer for the file browse button. The chosen path goes into the edit unchanged.
    dialogs.openAnswers = {"C:\\chosen.avi"};
    page->btnCaptureFilename->Click();
    EXPECT_EQ("C:\\chosen.avi", page->edtCaptureFilename->Text());

    // A listed compressor that is gone by the time it is bound: the failure,
    // no dialog, no crash.
    EXPECT_EQ(VFW_E_NOT_FOUND, page->ConfigureCompressor(kVideoCompressorCategory, kCodec));
    page->btnVideoCompressor->Click();
    // Neither button shows a compressor dialog: the video one fails to bind, and the audio one has
    // only its placeholder to offer.
    page->btnAudioCompressor->Click();  // the placeholder: nothing to bind
    EXPECT_EQ(0, dialogs.compressorDialogs);

    // The system's compressors offer no configuration dialog here: nothing shows.
    SetDeviceListSource(nullptr);
    // The fake source is dropped, so the real system compressors are listed. The check needs at
    // least one.
    const std::vector<TDeviceEntry> codecs = ListSystemDevices(kVideoCompressorCategory);
    ASSERT_FALSE(codecs.empty());
    for (const TDeviceEntry &c : codecs) {
        SCOPED_TRACE(c.friendlyName);
        const HRESULT hr = page->ConfigureCompressor(kVideoCompressorCategory, c.displayName);
        // Each system compressor returns S_OK or S_FALSE. With S_FALSE no compressor dialog is
        // counted.
        EXPECT_TRUE(hr == S_FALSE || hr == S_OK) << std::hex << hr;
        if (hr == S_FALSE) {
            EXPECT_EQ(0, dialogs.compressorDialogs);
        }
    }
}

// The wizards run to Finish and to Cancel with their pages.
TEST_F(Pages, WizardsRunToFinishAndCancel)
{
    // The owner form is shown and becomes the parent of each modal wizard.
    std::unique_ptr<CForm> owner(new CForm(nullptr));
    owner->Show();

    // Connect: the caller hands no record and receives the page's default one.
    TJovCameraSetup *setup = nullptr;
    {
        // Each step receives the wizard while it is modal, and the steps run in order.
        TModalScript<TfrmAbstractWizard> script({
            [&](TfrmAbstractWizard &w) {
                EXPECT_EQ("JovDuvo Conference Wizard", w.Caption());
                auto *page = dynamic_cast<TframeDuvoConferenceConnect *>(w.CurrentPage());
                ASSERT_NE(nullptr, page);
                EXPECT_FALSE(w.pbNext->Enabled()) << "no host yet";
                EXPECT_FALSE(w.pbBack->Enabled());
                page->cmbHost->SetText("peer.test");
                EXPECT_TRUE(w.pbNext->Enabled()) << "the page's change re-checked the buttons";
                // The click is posted rather than sent, so the wizard's message loop handles it
                // after this step has returned.
                PostMessageA(w.pbNext->Handle(), BM_CLICK, 0, 0);
            },
        });
        // setup is passed by reference. Starting from null, RunWizard hands back a new record,
        // which the test deletes at the end. True means Finish.
        ASSERT_TRUE(TfrmAbstractWizard::RunWizard(&TfrmDuvoConferenceWizard::Create, owner.get(),
                                                  kDuvoConferenceConnectPage, setup));
    }
    ASSERT_NE(nullptr, setup);
    EXPECT_EQ("peer.test", setup->HostName);
    // 8080 comes from the default record, since no port was typed on the page.
    EXPECT_EQ(8080, setup->Port) << "the default record's port";
    EXPECT_EQ("", setup->RegistryKey);

    // Broadcast: Cancel leaves the record as it was.
    setup->AudioSource = kMicA;
    {
        TModalScript<TfrmAbstractWizard> script({
            [&](TfrmAbstractWizard &w) {
                auto *page = dynamic_cast<TframeWMEConferenceCamera *>(w.CurrentPage());
                ASSERT_NE(nullptr, page);
                page->edtPort->SetText("7000");
                PostMessageA(w.pbCancel->Handle(), BM_CLICK, 0, 0);
            },
        });
        // On Cancel, RunWizard returns false and the 7000 typed on the page never reaches the
        // record.
        EXPECT_FALSE(TfrmAbstractWizard::RunWizard(&TfrmDuvoCameraWizard::Create, owner.get(),
                                                   kWMEConferenceCameraPage, setup));
    }
    EXPECT_EQ(8080, setup->Port);

    // Broadcast to Finish, the profile chosen with the browse button.
    dialogs.openAnswers = {folder + "a.prx"};
    {
        TModalScript<TfrmAbstractWizard> script({
            [&](TfrmAbstractWizard &w) {
                auto *page = dynamic_cast<TframeWMEConferenceCamera *>(w.CurrentPage());
                ASSERT_NE(nullptr, page);
                EXPECT_FALSE(w.pbNext->Enabled()) << "no profile yet";
                // The browse click is posted, so the second step runs only after the dialog seam
                // has filled in the profile.
                PostMessageA(page->btnWMEProfileFileName->Handle(), BM_CLICK, 0, 0);
            },
            [&](TfrmAbstractWizard &w) {
                EXPECT_TRUE(w.pbNext->Enabled());
                PostMessageA(w.pbNext->Handle(), BM_CLICK, 0, 0);
            },
        });
        EXPECT_TRUE(TfrmAbstractWizard::RunWizard(&TfrmDuvoCameraWizard::Create, owner.get(),
                                                  kWMEConferenceCameraPage, setup));
    }
    EXPECT_EQ(folder + "a.prx", setup->WMEProfileFileName);
    // The audio device set before the run survives the Finish commit.
    EXPECT_EQ(kMicA, setup->AudioSource);
    // The record came from the first RunWizard call, so the test frees it here.
    delete setup;
}

}  // namespace
