// The control's member table against its type library: the programs call by
// dispatch id through wrappers made from the library, so both must agree on
// every id, kind, answer type and parameter type.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"
#include "ModuleRegistration.h"

namespace {

std::wstring ControlPath()
{
    // Prefixes the drive letter to the build-supplied control path. Widening copies each byte into
    // one wide character, so this holds only for single-byte (ASCII) paths.
    std::string path = std::string("Z:") + JOV_CONTROL_PATH;
    std::wstring wide(path.begin(), path.end());
    // The backslash form is the one the path is handed to LoadTypeLibEx in, by both tests that
    // load the library.
    for (wchar_t &c : wide)
        if (c == L'/')
            c = L'\\';
    return wide;
}

// A type as the member table writes it: pointers become by-reference types.
VARTYPE TableType(const TYPEDESC &t)
{
    // A void return maps to VT_EMPTY, the type the member table and the contract write for members
    // that answer nothing, such as AboutBox and ResetCorrection.
    if (t.vt == VT_VOID)
        return VT_EMPTY;
    // Plain types pass through unchanged, so a BSTR return stays VT_BSTR.
    if (t.vt != VT_PTR)
        return t.vt;
    // For one pointer level the pointee is marked by-reference: a LONG* (VT_PTR to VT_I4) gives
    // VT_BYREF | VT_I4, written PI4 in the contract below.
    const TYPEDESC &inner = *t.lptdesc;
    // Two pointer levels, as in an IUnknown** out-parameter (VT_PTR to VT_PTR to VT_UNKNOWN), also
    // collapse to one by-reference type, VT_BYREF | VT_UNKNOWN, matching PUNK for
    // GetCameraSample's ppSample.
    if (inner.vt == VT_PTR)
        return static_cast<VARTYPE>(VT_BYREF | inner.lptdesc->vt);
    return static_cast<VARTYPE>(inner.vt == VT_UNKNOWN ? VT_BYREF | VT_UNKNOWN : VT_BYREF | inner.vt);
}

// Compares the control's own member table with the dispinterface in the type library, in both
// directions. Each library member must have a table entry of matching kind and types, and the
// final count shows that the table holds nothing the library lacks.
TEST(Contract, MemberTableAndTypeLibraryAgree)
{
    ITypeLib *lib = nullptr;
    ASSERT_EQ(S_OK, LoadTypeLibEx(ControlPath().c_str(), REGKIND_NONE, &lib));
    ITypeInfo *info = nullptr;
    ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(DIID_DJovMediaPlayerX, &info));
    TYPEATTR *attr = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));

    const AxControlInfo &control = CJovMediaPlayerXCtrl::ControlInfo();
    std::map<DISPID, const AxDispEntry *> table;
    // Indexes the table by dispatch id; a repeated id is reported, and the later entry wins in the
    // map.
    for (size_t i = 0; i < control.memberCount; ++i) {
        EXPECT_EQ(0u, table.count(control.members[i].id)) << "id twice: " << control.members[i].id;
        table[control.members[i].id] = &control.members[i];
    }

    size_t declared = 0;
    // Properties are declared as variables in the dispinterface, so they come from cVars. Their
    // type is compared raw, without TableType, because a property's type is never a pointer here.
    for (UINT i = 0; i < attr->cVars; ++i) {
        VARDESC *vd = nullptr;
        ASSERT_EQ(S_OK, info->GetVarDesc(i, &vd));
        const DISPID id = vd->memid;
        ++declared;
        ASSERT_EQ(1u, table.count(id)) << "property " << id << " has no member";
        const AxDispEntry &e = *table[id];
        EXPECT_EQ(AX_PROPERTY, e.kind) << id;
        EXPECT_EQ(vd->elemdescVar.tdesc.vt, e.type) << id;
        // A read-only library property must have no put handler, and a writable one must have one.
        EXPECT_EQ((vd->wVarFlags & VARFLAG_FREADONLY) != 0, e.put == nullptr) << id;
        info->ReleaseVarDesc(vd);
    }
    // Methods come from cFuncs, which also lists the inherited IDispatch functions; those are
    // skipped before counting.
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC *fd = nullptr;
        ASSERT_EQ(S_OK, info->GetFuncDesc(i, &fd));
        const DISPID id = fd->memid;
        if (id < 0 && id != DISPID_ABOUTBOX) {  // IDispatch's own methods
            info->ReleaseFuncDesc(fd);
            continue;
        }
        ++declared;
        ASSERT_EQ(1u, table.count(id)) << "method " << id << " has no member";
        const AxDispEntry &e = *table[id];
        EXPECT_EQ(AX_METHOD, e.kind) << id;
        EXPECT_EQ(TableType(fd->elemdescFunc.tdesc), e.type) << id;
        // ASSERT, not EXPECT, so that e.params is never indexed past paramCount in the loop below.
        ASSERT_EQ(fd->cParams, e.paramCount) << id;
        for (int p = 0; p < fd->cParams; ++p)
            EXPECT_EQ(TableType(fd->lprgelemdescParam[p].tdesc), e.params[p]) << id << " parameter " << p;
        info->ReleaseFuncDesc(fd);
    }
    // Every counted library member found its own table entry, so equal counts mean the table has
    // no extra ids.
    EXPECT_EQ(control.memberCount, declared) << "members the library does not declare";
    info->ReleaseTypeAttr(attr);
    info->Release();
    lib->Release();
}

}  // namespace

// ---- the contract typed out: every member, event and persisted property

namespace {

// Short names for the variant types, so that the contract rows below fit on one line each.
constexpr VARTYPE I2 = VT_I2, I4 = VT_I4, I8 = VT_I8, R8 = VT_R8, STR = VT_BSTR, BOOLV = VT_BOOL,
                  UNK = VT_UNKNOWN, NONE = VT_EMPTY;
// By-reference types as TableType produces them for out-parameters.
constexpr VARTYPE PI4 = VT_BYREF | VT_I4, PR8 = VT_BYREF | VT_R8, PUNK = VT_BYREF | VT_UNKNOWN;

struct Param {
    const wchar_t *name;
    VARTYPE type;
};

// ReadOnly properties are the ones the library flags VARFLAG_FREADONLY. Property and ReadOnly are
// both invoked with DISPATCH_PROPERTYGET in the Invoke test.
enum class Kind { Method, Property, ReadOnly };

// What a member answers on a control with nothing open, called with empty
// arguments (zero, empty text, null objects); Unchecked for members whose
// answer depends on the machine or that show a window.
constexpr double Unchecked = 1e300;

// One row of the typed-out contract: the dispatch id, the name the library must give, the kind,
// the answer type, the parameters in declaration order and the expected nothing-open answer.
struct Member {
    DISPID id;
    const wchar_t *name;
    Kind kind;
    VARTYPE type;
    std::vector<Param> params;
    // Stored as a double so that one field holds I2, I4, I8 and R8 answers. HRESULT constants such
    // as E_FAIL appear here because those methods answer that value as their I4 result.
    double nothingOpen;
};

// Built once on first call; the reference stays valid for the whole run.
const std::vector<Member> &Members()
{
    // Parameters shared by several rows, for example FrameRate and Splitter. Each row gets its own
    // copy when the static vector is built.
    const Param left{L"LeftDisplayName", STR}, right{L"RightDisplayName", STR},
        deint{L"NeedsDeinterlace", I2}, rate{L"FrameRate", R8}, split{L"Splitter", I4},
        comp{L"compressorDisplayName", STR}, port{L"port", I4}, session{L"sessionName", STR},
        renderer{L"Renderer", I4}, width{L"width", I4}, height{L"height", I4}, sound{L"hasSound", BOOLV},
        stereo{L"isStereo", BOOLV};
    static const std::vector<Member> members = {
        {-552, L"AboutBox", Kind::Method, NONE, {}, Unchecked},
        {-525, L"ReadyState", Kind::ReadOnly, I4, {}, Unchecked},
        {1, L"Play", Kind::Method, I4, {}, E_FAIL},
        {2, L"Pause", Kind::Method, I4, {}, E_FAIL},
        {3, L"Stop", Kind::Method, I4, {}, E_FAIL},
        {4, L"Step", Kind::Method, I4, {{L"numsteps", I4}}, E_FAIL},
        {5, L"Restart", Kind::Method, I4, {}, E_FAIL},
        {6, L"SeekFrame", Kind::Method, I4, {{L"framenum", I8}}, S_OK},
        {7, L"Rate", Kind::Property, R8, {}, 1.0},
        {8, L"OpenFile", Kind::Method, I4, {{L"filename", STR}}, E_FAIL},
        {9, L"OpenURL", Kind::Method, I4, {{L"url", STR}}, E_FAIL},
        {10, L"Close", Kind::Method, I4, {}, S_OK},
        {11, L"IsOpen", Kind::Method, I2, {}, 0},
        {12, L"Size", Kind::Property, R8, {}, Unchecked},  // the renderer's zoom once one exists
        {15, L"Renderer", Kind::Property, I4, {}, Unchecked},
        {16, L"Flipped", Kind::Property, I2, {}, Unchecked},
        {17, L"GetState", Kind::Method, I4, {}, 4},
        {18, L"GetFrame", Kind::Method, I8, {}, 0},
        {19, L"SetFrame", Kind::Method, I4, {{L"framenum", I8}}, S_OK},
        {20, L"Fullscreen", Kind::Property, I2, {}, 0},
        {21, L"ShowToolbar", Kind::Property, I2, {}, 1},
        {23, L"IsRewindEnabled", Kind::Method, I2, {}, 0},
        {24, L"IsStepBackEnabled", Kind::Method, I2, {}, 0},
        {25, L"IsPlayEnabled", Kind::Method, I2, {}, 0},
        {26, L"IsStopEnabled", Kind::Method, I2, {}, 0},
        {27, L"IsPauseEnabled", Kind::Method, I2, {}, 0},
        {28, L"IsStepForwardEnabled", Kind::Method, I2, {}, 0},
        {29, L"IsFastForwardEnabled", Kind::Method, I2, {}, 0},
        {30, L"GetVersion", Kind::Method, R8, {}, 0.0},
        {31, L"CheckVersion", Kind::Method, I2, {{L"requiredVersion", R8}}, 1},
        {32, L"VerticalCorrection", Kind::Property, R8, {}, 0.0},
        {33, L"CrossCorrection", Kind::Property, R8, {}, 0.0},
        {34, L"Splitter", Kind::Property, I4, {}, 0},
        {35, L"IsOpenGLStereoAvailable", Kind::Method, I2, {}, 0},
        {36, L"LoopPlay", Kind::Property, I2, {}, 0},
        {37, L"GetDurationTime", Kind::Method, I8, {}, 0},
        {38, L"GetDurationFrame", Kind::Method, I8, {}, 0},
        {39, L"GetPosition", Kind::Method, I8, {}, 0},
        {40, L"SeekPosition", Kind::Method, I4, {{L"position", I8}}, E_FAIL},
        {41, L"PreviewDuvoCamera", Kind::Method, I4, {left, right, deint, rate}, E_FAIL},
        {42, L"PreviewDuvoCameraSingle", Kind::Method, I4, {left, split, rate}, E_FAIL},
        {43, L"CameraProperties", Kind::Method, I4, {}, E_FAIL},
        {44, L"IsPreview", Kind::Method, I2, {}, 0},
        {53, L"ConferenceConnect", Kind::Method, I4, {{L"host", STR}, port, session}, E_FAIL},
        {54,
         L"ConferenceDuvoCameraSingle",
         Kind::Method,
         I4,
         {left, split, rate, comp, port, session},
         E_FAIL},
        {55,
         L"ConferenceDuvoCamera",
         Kind::Method,
         I4,
         {left, right, deint, rate, comp, port, session},
         E_FAIL},
        {59, L"UseEntireDesktopForFullscreen", Kind::Property, I2, {}, 0},
        {60,
         L"GetDefaultMediaTypeForSource",
         Kind::Method,
         I4,
         {{L"sourceDisplayName", STR}, {L"pMediaTypeNum", PI4}},
         E_FAIL},
        {61,
         L"SetDefaultMediaTypeForSource",
         Kind::Method,
         I4,
         {{L"sourceDisplayName", STR}, {L"mediaTypeNum", I4}},
         E_FAIL},
        {66, L"FlashFPS", Kind::Property, R8, {}, 15.0},
        {67,
         L"AttachToFlash",
         Kind::Method,
         I4,
         {{L"flashControl", UNK}, split, {L"left", I4}, {L"top", I4}, width, height},
         Unchecked},
        {68, L"ExternalControllerOptions", Kind::Method, I4, {}, 0},
        {69,
         L"OpenWMEHttpHost",
         Kind::Method,
         I4,
         {{L"audioDisplayName", STR}, {L"broadcastPort", I4}, {L"profileFilename", STR}},
         E_FAIL},
        {70, L"DrawLibrary", Kind::Property, I4, {}, Unchecked},
        {71, L"DrawLibraryQuality", Kind::Property, I4, {}, Unchecked},
        {72,
         L"OpenWMEWebHost",
         Kind::Method,
         I4,
         {port, {L"profilePath", STR}, renderer, rate, width, height, sound, stereo},
         E_FAIL},
        {73,
         L"OpenURLCredentials",
         Kind::Method,
         I4,
         {{L"url", STR}, {L"uname", STR}, {L"pword", STR}},
         E_FAIL},
        {74, L"OpenJPS", Kind::Method, I4, {{L"filename", STR}}, Unchecked},
        {76, L"Src", Kind::Property, STR, {}, Unchecked},
        {77,
         L"OpenWMEFileCapture",
         Kind::Method,
         I4,
         {{L"audioDisplayName", STR}, {L"profileFilename", STR}, {L"outputFilename", STR}},
         E_FAIL},
        {78,
         L"OpenWMEFileCapture2",
         Kind::Method,
         I4,
         {{L"outputFilename", STR},
          {L"audioDisplayName", STR},
          {L"profileFilename", STR},
          renderer,
          rate,
          width,
          height,
          sound,
          stereo},
         E_FAIL},
        {80,
         L"OpenDSFileCapture",
         Kind::Method,
         I4,
         {{L"audioDisplayName", STR},
          {L"audioCompressor", STR},
          {L"videoCompressor", STR},
          {L"outputFilename", STR}},
         E_FAIL},
        {81,
         L"OpenDSFileCapture2",
         Kind::Method,
         I4,
         {{L"outputFilename", STR},
          {L"audioDisplayName", STR},
          {L"audioCompressor", STR},
          {L"videoCompressor", STR},
          renderer,
          rate,
          width,
          height,
          sound,
          stereo},
         S_OK},
        {82, L"IsOpenGLSoftwareStereoAvailable", Kind::Method, I2, {}, 0},
        {83, L"IsOpenGLDrawLibraryAvailable", Kind::Method, I2, {}, 1},
        {84, L"ThetaCorrection", Kind::Property, R8, {}, 0.0},
        {85, L"FlippedInput", Kind::Property, I2, {}, 0},
        {86, L"ResetCorrection", Kind::Method, NONE, {}, Unchecked},
        {87, L"BarrelCorrection", Kind::Property, R8, {}, 0.0},
        {88, L"PreviewVirtualCamera", Kind::Method, I4, {{L"render", I2}}, Unchecked},
        {90, L"AllowPopup", Kind::Property, I2, {}, Unchecked},
        {91, L"GetCameraSample", Kind::Method, I4, {{L"ppSample", PUNK}}, S_OK},
        {92, L"RenderTestPattern", Kind::Property, I2, {}, 0},
        {93, L"PopupMenuMode", Kind::Property, I2, {}, 0},
        {94, L"AutoCalibrate", Kind::Method, I4, {}, S_OK},
        {95, L"CancelAutoCalibrate", Kind::Method, I4, {}, S_OK},
        {96, L"GetAutoCalibrateStatus", Kind::Method, I4, {{L"pStatus", PI4}}, S_OK},
        {97,
         L"SetCameraCalibration",
         Kind::Method,
         I4,
         {{L"correctX", R8}, {L"correctY", R8}, {L"theta", R8}, {L"barrel", R8}, {L"zoom", R8}},
         S_OK},
        {98,
         L"GetCameraCalibration",
         Kind::Method,
         I4,
         {{L"correctX", PR8}, {L"correctY", PR8}, {L"theta", PR8}, {L"barrel", PR8}, {L"zoom", PR8}},
         S_OK},
        {99, L"Allow3D", Kind::Property, I2, {}, 1},
        {100, L"GammaRed", Kind::Property, R8, {}, 1.0},
        {101, L"GammaGreen", Kind::Property, R8, {}, 1.0},
        {102, L"GammaBlue", Kind::Property, R8, {}, 1.0},
        {103, L"Brightness", Kind::Property, R8, {}, 1.0},
        {104, L"ColorTransformType", Kind::Property, I4, {}, 3},
        {105, L"ReloadViewingPreferences", Kind::Method, NONE, {}, Unchecked},
        {106, L"FastForward", Kind::Method, I4, {}, E_FAIL},
        {107, L"IsCameraSharing", Kind::Method, I2, {}, Unchecked},
        {108, L"Exposure", Kind::Property, R8, {}, -1.0},
        {109, L"ExposureAuto", Kind::Property, I2, {}, -1},
        {110, L"FindCameras", Kind::Method, I4, {}, Unchecked},
        // What FindCameras found on this machine.
        {111, L"FoundLeftCamera", Kind::ReadOnly, I2, {}, Unchecked},
        {112, L"FoundRightCamera", Kind::ReadOnly, I2, {}, Unchecked},
        {113, L"SharedKey", Kind::Property, I4, {}, Unchecked},
    };
    // Ids are unique across the rows, which the tests rely on when they key maps by id.
    return members;
}

// One event of the events dispinterface: id, name and parameters in declaration order. Every event
// answers nothing.
struct EventRow {
    DISPID id;
    const wchar_t *name;
    std::vector<Param> params;
};

const std::vector<EventRow> &Events()
{
    // The four mouse events share one parameter list.
    const std::vector<Param> mouse = {{L"Button", I2}, {L"Shift", I2}, {L"x", I4}, {L"y", I4}};
    static const std::vector<EventRow> events = {
        {1, L"OnGraphEvent", {{L"evCode", I4}, {L"param1", I4}, {L"param2", I4}}},
        {2, L"OnUpdateMenu", {}},
        {3, L"OnSharingChange", {}},
        {-609, L"ReadyStateChange", {{L"ReadyState", I4}}},
        {-600, L"Click", {}},
        {-605, L"MouseDown", mouse},
        {-607, L"MouseUp", mouse},
        {-606, L"MouseMove", mouse},
        {-601, L"DblClick", {}},
    };
    return events;
}

// GetNames returns the member name first, then its parameter names in order. Only the extra names
// go into params, and every returned BSTR is freed. Sixteen slots cover a name plus fifteen
// parameters; the widest member, OpenDSFileCapture2, has ten.
std::wstring MemberName(ITypeInfo *info, MEMBERID id, std::vector<std::wstring> *params = nullptr)
{
    BSTR names[16] = {};
    UINT got = 0;
    // An unknown id or a failed call gives an empty name, which then fails the caller's name
    // comparison.
    if (FAILED(info->GetNames(id, names, 16, &got)) || got == 0)
        return std::wstring();
    std::wstring name(names[0]);
    for (UINT i = 0; i < got; ++i) {
        if (i > 0 && params)
            params->push_back(names[i]);
        SysFreeString(names[i]);
    }
    return name;
}

// Loads the type library before each test and releases it afterwards. TearDown checks for null
// because a failed load leaves lib unset.
class TypeLibrary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, LoadTypeLibEx(ControlPath().c_str(), REGKIND_NONE, &lib)); }
    void TearDown() override
    {
        if (lib)
            lib->Release();
    }
    // Records a failure and returns null when the interface is missing; callers ASSERT on the
    // result before using it.
    ITypeInfo *Info(REFIID iid)
    {
        ITypeInfo *info = nullptr;
        EXPECT_EQ(S_OK, lib->GetTypeInfoOfGuid(iid, &info));
        return info;
    }
    ITypeLib *lib = nullptr;
};

// Checks the library against the hand-written contract: names, parameter names, kinds, read-only
// flags and types.
TEST_F(TypeLibrary, DeclaresEveryMemberAsTheContractTypesIt)
{
    ITypeInfo *info = Info(DIID_DJovMediaPlayerX);
    ASSERT_NE(nullptr, info);
    TYPEATTR *attr = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    // The contract keyed by id, for lookup as the library's members are walked.
    std::map<DISPID, const Member *> golden;
    for (const Member &m : Members())
        golden[m.id] = &m;
    size_t seen = 0;
    for (UINT i = 0; i < attr->cVars; ++i) {
        VARDESC *vd = nullptr;
        ASSERT_EQ(S_OK, info->GetVarDesc(i, &vd));
        auto it = golden.find(vd->memid);
        ASSERT_NE(golden.end(), it) << "property " << vd->memid << " is not in the contract";
        const Member &m = *it->second;
        ++seen;
        EXPECT_EQ(m.name, MemberName(info, vd->memid)) << m.id;
        EXPECT_NE(Kind::Method, m.kind) << m.id;
        // Writable and read-only properties must match the library's read-only flag exactly.
        EXPECT_EQ(m.kind == Kind::ReadOnly, (vd->wVarFlags & VARFLAG_FREADONLY) != 0) << m.id;
        EXPECT_EQ(m.type, vd->elemdescVar.tdesc.vt) << m.id;
        info->ReleaseVarDesc(vd);
    }
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC *fd = nullptr;
        ASSERT_EQ(S_OK, info->GetFuncDesc(i, &fd));
        if (fd->memid < 0 && fd->memid != DISPID_ABOUTBOX) {  // IDispatch's own methods
            info->ReleaseFuncDesc(fd);
            continue;
        }
        auto it = golden.find(fd->memid);
        ASSERT_NE(golden.end(), it) << "method " << fd->memid << " is not in the contract";
        const Member &m = *it->second;
        ++seen;
        std::vector<std::wstring> params;
        EXPECT_EQ(m.name, MemberName(info, fd->memid, &params)) << m.id;
        EXPECT_EQ(Kind::Method, m.kind) << m.id;
        // Every contract method must be a plain function; property accessors would show up with
        // another invkind.
        EXPECT_EQ(INVOKE_FUNC, fd->invkind) << m.id;
        EXPECT_EQ(m.type, TableType(fd->elemdescFunc.tdesc)) << m.id;
        // Both counts are asserted before the loop so that neither fd->lprgelemdescParam nor
        // params is indexed past its end.
        ASSERT_EQ(m.params.size(), static_cast<size_t>(fd->cParams)) << m.id;
        ASSERT_EQ(m.params.size(), params.size()) << m.id;
        for (size_t p = 0; p < m.params.size(); ++p) {
            EXPECT_EQ(m.params[p].name, params[p]) << m.id << " parameter " << p;
            EXPECT_EQ(m.params[p].type, TableType(fd->lprgelemdescParam[p].tdesc))
                << m.id << " parameter " << p;
        }
        info->ReleaseFuncDesc(fd);
    }
    // Each library member matched a distinct contract row, so equal counts mean every contract row
    // is declared.
    EXPECT_EQ(Members().size(), seen) << "contract members the library does not declare";
    info->ReleaseTypeAttr(attr);
    info->Release();
}

// Same check for the outgoing events interface, which must declare functions only.
TEST_F(TypeLibrary, DeclaresTheEventsAsTheContractTypesThem)
{
    ITypeInfo *info = Info(DIID_DJovMediaPlayerXEvents);
    ASSERT_NE(nullptr, info);
    TYPEATTR *attr = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
    EXPECT_EQ(0, attr->cVars);
    size_t seen = 0;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        FUNCDESC *fd = nullptr;
        ASSERT_EQ(S_OK, info->GetFuncDesc(i, &fd));
        const EventRow *row = nullptr;
        // A linear scan is enough for the nine rows.
        for (const EventRow &e : Events())
            if (e.id == fd->memid)
                row = &e;
        // Functions not in the contract are skipped only if their id falls in this
        // inherited-function range. Any other unknown id fails the ASSERT below.
        if (!row && (static_cast<ULONG>(fd->memid) & 0x7FFF0000u) == 0x60000000u) {  // IDispatch's own
            info->ReleaseFuncDesc(fd);
            continue;
        }
        ASSERT_NE(nullptr, row) << "event " << fd->memid << " is not in the contract";
        ++seen;
        std::vector<std::wstring> params;
        EXPECT_EQ(row->name, MemberName(info, fd->memid, &params));
        // Events must return void, which TableType maps to VT_EMPTY.
        EXPECT_EQ(VT_EMPTY, TableType(fd->elemdescFunc.tdesc)) << row->id;
        ASSERT_EQ(row->params.size(), static_cast<size_t>(fd->cParams)) << row->id;
        ASSERT_EQ(row->params.size(), params.size()) << row->id;
        for (size_t p = 0; p < row->params.size(); ++p) {
            EXPECT_EQ(row->params[p].name, params[p]) << row->id;
            // Raw vt is compared, not TableType, because every contract event parameter is a plain
            // value.
            EXPECT_EQ(row->params[p].type, fd->lprgelemdescParam[p].tdesc.vt) << row->id;
        }
        info->ReleaseFuncDesc(fd);
    }
    EXPECT_EQ(Events().size(), seen);
    info->ReleaseTypeAttr(attr);
    info->Release();
}

// The control's persisted-property list must hold exactly these properties, in this order, with
// these types and defaults, and under this persistence version.
TEST(Persistence, PropertiesInTheirOrderWithDefaultsAndVersion)
{
    struct Row {
        const char *name;
        VARTYPE type;
        double number;
        const char *text;
    };
    const Row rows[] = {
        {"Rate", R8, 1.0, nullptr},
        {"Size", R8, -2.0, nullptr},
        {"Splitter", I4, 0, nullptr},
        {"VerticalCorrection", R8, 0.0, nullptr},
        {"CrossCorrection", R8, 0.0, nullptr},
        {"ThetaCorrection", R8, 0.0, nullptr},
        {"BarrelCorrection", R8, 0.0, nullptr},
        {"Src", STR, 0, ""},
        {"ShowToolbar", I2, 1, nullptr},
        {"Flipped", I2, 0, nullptr},
        {"FlippedInput", I2, 0, nullptr},
        {"AllowPopup", I2, 0, nullptr},
    };
    const AxControlInfo &control = CJovMediaPlayerXCtrl::ControlInfo();
    EXPECT_EQ(0x00040000u, control.persistVersion);
    // Asserted first so that rows[i] stays in bounds in the loop.
    ASSERT_EQ(sizeof rows / sizeof rows[0], control.persistCount);
    for (size_t i = 0; i < control.persistCount; ++i) {
        const AxPersistEntry &e = control.persist[i];
        EXPECT_STREQ(rows[i].name, e.name) << i;
        EXPECT_EQ(rows[i].type, e.vt) << rows[i].name;
        // A row with text checks the string default; the others check the numeric default.
        if (rows[i].text)
            EXPECT_STREQ(rows[i].text, e.defaultText) << rows[i].name;
        else
            EXPECT_EQ(rows[i].number, e.defaultNumber) << rows[i].name;
    }
}

// Arguments of the declared types, empty: zero, empty text, null objects, and
// out-parameters that point at storage of their own.
struct EmptyArguments {
    // The caller reverses these into DISPPARAMS order; the VARIANTs here own their BSTRs.
    std::vector<VARIANT> args;  // in declaration order
    // Every PI4 parameter of one call points at this single LONG.
    LONG outLong = 0;
    // Five slots, one for each double out-parameter. GetCameraCalibration, with five PR8
    // parameters, fills all of them in order.
    double outDouble[5] = {};
    IUnknown *outObject = nullptr;
    explicit EmptyArguments(const std::vector<Param> &params)
    {
        // Hands each PR8 parameter the next free slot.
        int doubles = 0;
        for (const Param &p : params) {
            VARIANT v;
            VariantInit(&v);
            v.vt = p.type;
            switch (p.type) {
            case VT_BSTR:
                v.bstrVal = SysAllocString(L"");
                break;
            case VT_UNKNOWN:
                v.punkVal = nullptr;
                break;
            case VT_BYREF | VT_I4:
                v.plVal = &outLong;
                break;
            case VT_BYREF | VT_R8:
                v.pdblVal = &outDouble[doubles++];
                break;
            case VT_BYREF | VT_UNKNOWN:
                v.ppunkVal = &outObject;
                break;
            default:
                // All-zero bits read as 0 for I2, I4, I8 and VT_BOOL, and as 0.0 for R8.
                v.llVal = 0;
                break;
            }
            args.push_back(v);
        }
    }
    // Only value variants are cleared, which frees the BSTRs. By-reference variants point into
    // this object's own fields and are not freed.
    ~EmptyArguments()
    {
        for (VARIANT &v : args)
            if (!(v.vt & VT_BYREF))
                VariantClear(&v);
        // Releases an object that a call such as GetCameraSample wrote into the out-parameter.
        if (outObject)
            outObject->Release();
    }
};

// Reads any numeric answer as a double for comparison with the contract. Other types give
// Unchecked, which the caller never compares.
double Number(const VARIANT &v)
{
    switch (v.vt) {
    case VT_I2:
        return v.iVal;
    case VT_I4:
        return v.lVal;
    case VT_I8:
        return static_cast<double>(v.llVal);
    case VT_R8:
        return v.dblVal;
    default:
        return Unchecked;
    }
}

constexpr DISPID kPreviewVirtualCamera = 88;
// No arguments; used for Close at the end of the Invoke test.
DISPPARAMS none = {nullptr, nullptr, 0, 0};

// OLE stays initialised for the test's scope. Declared first in the test, it is torn down only
// after the control is released.
struct OleScope {
    OleScope() { OleInitialize(nullptr); }
    ~OleScope() { OleUninitialize(); }
};

// Every member by IDispatch::Invoke on a control with nothing open (no window,
// as a script host has it): the answer has the declared type and, where the
// contract names one, the value a control with nothing open gives.
TEST(Invoke, EveryMemberAnswersWithNothingOpen)
{
    // Drives the control only through IDispatch, as a script host would, checking each answer's
    // type and its nothing-open value.
    OleScope ole;
    CJovMediaPlayerXCtrl *control = new CJovMediaPlayerXCtrl();
    // The control is used without a window or site throughout.
    IDispatch *disp = static_cast<IDispatch *>(control);
    for (const Member &m : Members()) {
        // A modal box; and the virtual camera, which opens whatever camera
        // this machine shares (called last, below).
        if (m.id == DISPID_ABOUTBOX || m.id == kPreviewVirtualCamera)
            continue;
        SCOPED_TRACE(std::string(m.name, m.name + wcslen(m.name)));
        EmptyArguments in(m.params);
        // DISPPARAMS lists arguments last to first. For GetDefaultMediaTypeForSource(name,
        // pMediaTypeNum), rgvarg[0] is the PI4 and rgvarg[1] is the BSTR. These are shallow
        // copies, and only `in` frees them.
        std::vector<VARIANT> reversed(in.args.rbegin(), in.args.rend());
        DISPPARAMS params = {reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        VARIANT result;
        VariantInit(&result);
        const WORD flags = m.kind == Kind::Method ? DISPATCH_METHOD : DISPATCH_PROPERTYGET;
        // Every member must succeed at the dispatch level even with nothing open; a failing member
        // answers its failure as its I4 result.
        ASSERT_EQ(S_OK, disp->Invoke(m.id, IID_NULL, 0, flags, &params, &result, nullptr, nullptr));
        EXPECT_EQ(m.type, result.vt);
        if (m.nothingOpen != Unchecked) {
            // For example, Play must answer E_FAIL as its I4 value, and GetState must answer 4.
            EXPECT_EQ(m.nothingOpen, Number(result));
        }
        VariantClear(&result);
        // A property takes back the value it answered.
        if (m.kind == Kind::Property) {
            VARIANT value;
            VariantInit(&value);
            // Properties take no arguments here, so the empty params built above serve the get.
            ASSERT_EQ(S_OK, disp->Invoke(m.id, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &value, nullptr,
                                         nullptr));
            // IDispatch requires a property put's value to be named DISPID_PROPERTYPUT, hence one
            // named argument.
            DISPID named = DISPID_PROPERTYPUT;
            DISPPARAMS put = {&value, &named, 1, 1};
            EXPECT_EQ(S_OK,
                      disp->Invoke(m.id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr));
            VariantClear(&value);
        }
    }
    // The sweep over every member must leave the state where a control with nothing open has it; 4
    // is GetState's nothing-open answer in the contract.
    EXPECT_EQ(4, control->GetState());
    // PreviewVirtualCamera runs last because it opens whatever camera the machine shares. Its
    // answer's value depends on the machine, so only its type is checked.
    VARIANT render = AxVarI2(0), result;
    VariantInit(&result);
    DISPPARAMS one = {&render, nullptr, 1, 0};
    EXPECT_EQ(S_OK, disp->Invoke(kPreviewVirtualCamera, IID_NULL, 0, DISPATCH_METHOD, &one, &result, nullptr,
                                 nullptr));
    EXPECT_EQ(VT_I4, result.vt);
    // Close by its id, 10. Its answer is not checked; only the state afterwards is.
    disp->Invoke(10, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr);  // Close
    // After Close the control is back in the nothing-open state.
    EXPECT_EQ(4, control->GetState());
    control->Release();
}

}  // namespace
