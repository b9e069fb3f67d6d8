/*
 * Builds the capture-format dialog in code: a size group, a format group, a frame-rate slider and
 * an exposure slider, with OK and Cancel driven by actions. Each radio button carries its value in
 * Tag. Picking a size sets the rate slider's maximum from kSizes, and OK is enabled only when one
 * size and one format are checked. LoadFromSetup fills the controls from a record, forcing
 * exposure to automatic, and the Get methods read the answers back.
 */
#include "mediacenter/CameraCaptureFormatForm.h"

#include <cmath>

#include "pipeline/StereoFormats.h"

namespace {

// Each size button's preset, the frame-rate maximum it allows and its row.
struct SizeRow {
    int preset;
    int maxRate;
    const char *name;
    const char *text;
};
// Rows are read by index when the buttons are made and by preset in SizeOf, so the tag given to
// each button equals its row's preset.
constexpr SizeRow kSizes[] = {
    {3, 20, "rbH1024Format", "Extra Large Format (1024 x 768)"},
    {2, 20, "rbH960Format", "Large Format (960 x 720)"},
    {1, 25, "rbH800Format", "Web Hi-Def (800 x 600)"},
    {0, 30, "rbH640Format", "Web Hi-Res (640 x 480) - Skye Preferred"},
};

// Each format button's output mode and the mode the viewer switches to.
struct FormatRow {
    int outputMode;
    int viewerRenderer;
    const char *name;
    const char *text;
};
// GetViewerRenderer looks up the checked button's tag among these output modes; names and captions
// are read by index when the buttons are made.
constexpr FormatRow kFormats[] = {
    {StereoOutput_HHalfLR, kKeepOutputMode, "rb3DTVSBS", "3DTV SBS (Skype)"},
    {StereoOutput_HLR, kKeepOutputMode, "rb3DTVSBSFull", "3DTV SBS (Full Resolution)"},
    {StereoOutput_AnaglyphRedCyan, StereoOutput_MonoLeft, "rbAnaglyph",
     "Anaglyph video chat Red/Cyan (Skype, Yahoo, etc.)"},
    {StereoOutput_AnaglyphBlueYellow, StereoOutput_MonoLeft, "rbAnaglyphLCD",
     "Anaglyph video chat Blue/Yellow (LCD Skype, Yahoo, etc.)"},
};
// What the dialog answers with no format checked.
constexpr int kNoOutputFormat = StereoOutput_VHalfLR;

const SizeRow *SizeOf(long preset)
{
    for (const SizeRow &row : kSizes)
        if (row.preset == preset)
            return &row;
    return nullptr;
}

}  // namespace

TfrmCaptureFormat::TfrmCaptureFormat(CComponent *owner) : CForm(owner)
{
    SetCaption("Capture Format");
    SetDialogStyle(true);
    SetColor(RGB(255, 255, 255));
    CenterOnOwner = true;
    SetBounds(0, 0, 560, 420);

    imgSide = new CPanel(this, this);
    imgSide->Name = "imgSide";
    imgSide->SetWidth(120);
    imgSide->SetAlign(TAlign::Left);

    auto *lblSize = new CLabel(this, this);
    lblSize->SetCaption("Please select video size.");
    lblSize->SetBounds(130, 8, 400, 18);
    grpSize = new CPanel(this, this);
    grpSize->SetBounds(130, 28, 400, 92);
    // The literal tags 3 to 0 are the presets that SizeOf and GetSizePreset expect.
    rbH1024Format = AddRadio(grpSize, kSizes[0].name, kSizes[0].text, 3, 0);
    rbH960Format = AddRadio(grpSize, kSizes[1].name, kSizes[1].text, 2, 23);
    rbH800Format = AddRadio(grpSize, kSizes[2].name, kSizes[2].text, 1, 46);
    rbH640Format = AddRadio(grpSize, kSizes[3].name, kSizes[3].text, 0, 69);
    for (CRadioButton *rb : {rbH1024Format, rbH960Format, rbH800Format, rbH640Format})
        rb->OnClick = [this](CComponent *s) { SizeClick(s); };

    auto *lblFormat = new CLabel(this, this);
    lblFormat->SetCaption("Please select 3D capture format.");
    lblFormat->SetBounds(130, 126, 400, 18);
    grpFormat = new CPanel(this, this);
    grpFormat->SetBounds(130, 146, 400, 92);
    rb3DTVSBS = AddRadio(grpFormat, kFormats[0].name, kFormats[0].text, 23, 0);
    rb3DTVSBSFull = AddRadio(grpFormat, kFormats[1].name, kFormats[1].text, 22, 23);
    rbAnaglyph = AddRadio(grpFormat, kFormats[2].name, kFormats[2].text, 11, 46);
    rbAnaglyphLCD = AddRadio(grpFormat, kFormats[3].name, kFormats[3].text, 16, 69);

    lblFrameRateTitle = new CLabel(this, this);
    lblFrameRateTitle->SetCaption("Frame Rate");
    lblFrameRateTitle->SetBounds(130, 246, 80, 18);
    tbFrameRate = new CTrackBar(this, this);
    tbFrameRate->Name = "tbFrameRate";
    tbFrameRate->SetBounds(210, 242, 250, 30);
    lblFrameRate = new CLabel(this, this);
    lblFrameRate->SetBounds(465, 246, 70, 18);
    tbFrameRate->OnChange = [this](CComponent *s) { tbFrameRateChange(s); };
    // The range starts at 0, but the change handler never leaves the slider there; SizeClick later
    // lowers the maximum for the larger sizes.
    tbFrameRate->SetRange(0, 30);
    tbFrameRate->SetFrequency(5);
    tbFrameRate->SetPageSize(5);
    tbFrameRate->SetPosition(15);
    // Called directly so the label shows the starting value whether or not SetPosition raised the
    // event.
    tbFrameRateChange(tbFrameRate);

    lblExposureTitle = new CLabel(this, this);
    lblExposureTitle->SetCaption("Exposure");
    lblExposureTitle->SetBounds(130, 286, 80, 18);
    lblExposureHint = new CLabel(this, this);
    lblExposureHint->SetCaption("(Auto Exposure to Left)");
    lblExposureHint->SetBounds(130, 304, 150, 18);
    tbExposure = new CTrackBar(this, this);
    tbExposure->Name = "tbExposure";
    tbExposure->SetBounds(280, 282, 180, 30);
    lblExposure = new CLabel(this, this);
    lblExposure->SetBounds(465, 286, 70, 18);
    tbExposure->OnChange = [this](CComponent *s) { tbExposureChange(s); };
    // Both -1 and 0 read as automatic in tbExposureChange; 1 to 100 are percentages.
    tbExposure->SetRange(-1, 100);
    tbExposure->SetFrequency(10);
    tbExposure->SetPosition(-1);
    tbExposureChange(tbExposure);

    actionList = new CActionList(this);
    AddActionList(actionList);
    actOk = new CAction(this, actionList);
    actOk->Name = "actOk";
    actOk->SetCaption("OK");
    actOk->OnUpdate = [this](CComponent *s) { actOkUpdate(s); };
    actOk->OnExecute = [this](CComponent *) { SetModalResult(mrOk); };
    actCancel = new CAction(this, actionList);
    actCancel->Name = "actCancel";
    actCancel->SetCaption("Cancel");
    actCancel->OnExecute = [this](CComponent *) { SetModalResult(mrCancel); };
    pbNext = new CButton(this, this);
    pbNext->Name = "pbNext";
    pbNext->SetBounds(370, 345, 75, 25);
    pbNext->SetAction(actOk);
    pbCancel = new CButton(this, this);
    pbCancel->Name = "pbCancel";
    pbCancel->SetBounds(455, 345, 75, 25);
    pbCancel->SetAction(actCancel);
    // Run once so that OK starts disabled, since no button is checked yet.
    actOkUpdate(actOk);
}

CRadioButton *TfrmCaptureFormat::AddRadio(CPanel *group, const char *name, const char *text, long tag,
                                          int top)
{
    auto *rb = new CRadioButton(this, group);
    rb->Name = name;
    rb->Tag = tag;
    rb->SetCaption(text);
    // Each button spans the group, and callers stack them 23 pixels apart.
    rb->SetBounds(0, top, 390, 21);
    return rb;
}

void TfrmCaptureFormat::SizeClick(CComponent *sender)
{
    // The button's tag is its preset. The 1024 x 768 button has tag 3, whose row allows 20, so the
    // slider's maximum and position both become 20; an unknown tag changes nothing.
    const SizeRow *row = SizeOf(sender->Tag);
    if (!row)
        return;
    tbFrameRate->SetMax(row->maxRate);
    tbFrameRate->SetPosition(row->maxRate);
}

void TfrmCaptureFormat::tbFrameRateChange(CComponent *)
{
    if (tbFrameRate->Position() == 0)
        tbFrameRate->SetPosition(1);  // fires this handler again with the raised rate
    lblFrameRate->SetCaption(std::to_string(tbFrameRate->Position()) + " FPS");
}

void TfrmCaptureFormat::tbExposureChange(CComponent *)
{
    const int pos = tbExposure->Position();
    lblExposure->SetCaption(pos > 0 ? std::to_string(pos) + "%" : std::string("Auto"));
}

void TfrmCaptureFormat::actOkUpdate(CComponent *)
{
    const bool size = rbH1024Format->Checked() || rbH960Format->Checked() || rbH800Format->Checked() ||
                      rbH640Format->Checked();
    const bool format =
        rb3DTVSBS->Checked() || rb3DTVSBSFull->Checked() || rbAnaglyph->Checked() || rbAnaglyphLCD->Checked();
    actOk->SetEnabled(size && format);
}

int TfrmCaptureFormat::GetSizePreset() const
{
    if (rbH1024Format->Checked())
        return 3;
    if (rbH960Format->Checked())
        return 2;
    if (rbH800Format->Checked())
        return 1;
    // With no size checked, the answer is preset 0.
    return 0;
}

int TfrmCaptureFormat::GetOutputFormat() const
{
    // Tested in this order: SBS for Skype, red/cyan, blue/yellow, full SBS.
    for (CRadioButton *rb : {rb3DTVSBS, rbAnaglyph, rbAnaglyphLCD, rb3DTVSBSFull})
        if (rb->Checked())
            return static_cast<int>(rb->Tag);
    return kNoOutputFormat;
}

int TfrmCaptureFormat::GetViewerRenderer() const
{
    const int mode = GetOutputFormat();
    for (const FormatRow &row : kFormats)
        if (row.outputMode == mode)
            return row.viewerRenderer;
    // Returns 0 when the format's mode has no row in kFormats.
    return 0;
}

void TfrmCaptureFormat::LoadFromSetup(TJovCameraSetup *setup)
{
    if (!setup)
        return;
    // Every non-matching button is unchecked before the match is checked, so a record whose value
    // fits no button leaves the group empty and OK disabled.
    for (CRadioButton *rb : {rb3DTVSBS, rbAnaglyph, rbAnaglyphLCD, rb3DTVSBSFull})
        if (rb->Tag != setup->Renderer)
            rb->SetChecked(false);
    for (CRadioButton *rb : {rb3DTVSBS, rbAnaglyph, rbAnaglyphLCD, rb3DTVSBSFull})
        if (rb->Tag == setup->Renderer)
            rb->SetChecked(true);
    // Sizes are set before the rate, so the slider's maximum is already that of the chosen size
    // when the rate is clamped below.
    for (CRadioButton *rb : {rbH1024Format, rbH960Format, rbH800Format, rbH640Format})
        if (rb->Tag != setup->PreferSize)
            rb->SetChecked(false);
    for (CRadioButton *rb : {rbH1024Format, rbH960Format, rbH800Format, rbH640Format})
        if (rb->Tag == setup->PreferSize) {
            if (rb->Checked())
                SizeClick(rb);  // checking it again would not run its click
            rb->SetChecked(true);
        }

    // The stored rate comes from the registry: anything that is not a
    // number in the slider's range is brought into it before rounding.
    double rate = setup->FrameRate;
    if (!std::isfinite(rate) || rate < tbFrameRate->Min())
        rate = tbFrameRate->Min();
    if (rate > tbFrameRate->Max())
        rate = tbFrameRate->Max();
    // A stored 27.6 with the 640 x 480 size gives 28, while with 1024 x 768 it is clamped to 20.
    // NaN or a negative rate goes to the slider's minimum, which the change handler raises to 1.
    tbFrameRate->SetPosition(static_cast<int>(std::lround(rate)));
    tbFrameRateChange(tbFrameRate);

    // Exposure is set to automatic here, in the record too, and its controls are hidden.
    tbExposure->SetPosition(-1);
    setup->ExposureAuto = true;
    tbExposure->SetEnabled(false);
    tbExposure->Hide();
    lblExposure->Hide();
    lblExposureTitle->Hide();
    lblExposureHint->Hide();
    tbExposureChange(tbExposure);
    actOkUpdate(actOk);
}

void TfrmCaptureFormat::LoadFromRegistry(const std::string &company)
{
    // The record is built under the company's key and lives only for this call.
    TJovCameraSetup setup("\\Software\\" + company + "\\Virtual Camera");
    LoadFromSetup(&setup);
}
