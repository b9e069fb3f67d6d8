// The programs' own components: the combo box with values, the numeric
// edit, the folder walker with its listing helpers, and the cursor holder.
#include <gtest/gtest.h>

#include "FormsTestSupport.h"

#include <memory>
#include <string>
#include <vector>

#include "mediacenter/CursorHolder.h"
#include "mediacenter/DirectoryProcessor.h"
#include "mediacenter/FormatEdit.h"
#include "mediacenter/HalvsUtils.h"
#include "mediacenter/LookupComboBox.h"
#include "platform/forms/Forms.h"

namespace {

struct Components : ::testing::Test {
    // Components created with new in the tests take this form as owner and parent and are never
    // deleted by the tests.
    std::unique_ptr<CForm> form{new CForm(nullptr)};
};

// --- TLookupComboBox ----------------------------------------------------------

TEST_F(Components, LookupComboBoxKeepsAValuePerItem)
{
    auto *cmb = new TLookupComboBox(form.get(), form.get());
    int changes = 0;
    cmb->OnChange = [&](CComponent *) { ++changes; };
    // Fill calls this to add items. The values mix an empty string, a text and a long.
    cmb->OnFillCombo = [](TLookupComboBox *c) {
        c->AddItem("< No Audio >", TVariantValue(std::string()));
        c->AddItem("Microphone", TVariantValue(std::string("@device:cm:mic")));
        c->AddItem("Line", TVariantValue(42L));
    };
    cmb->Fill();
    EXPECT_EQ(3, cmb->Count());
    EXPECT_EQ(-1, cmb->ItemIndex()) << "Fill selects no item";
    EXPECT_EQ(1, changes) << "setting -1 always fires";

    struct Case {
        TVariantValue value;
        int index;
    };
    // The string "42" and the double 42.0 both find the long 42 at index 2. The empty string finds
    // the placeholder at 0, and no match gives -1.
    const Case cases[] = {
        {TVariantValue(std::string("@device:cm:mic")), 1},
        {TVariantValue(std::string("42")), 2},  // compared as text
        {TVariantValue(42.0), 2},
        {TVariantValue(std::string("")), 0},
        {TVariantValue(std::string("absent")), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.index, cmb->IndexOfValue(c.value)) << c.value.AsText();

    // Selecting by value fires OnChange once, so changes goes from 1 to 2.
    cmb->SelectValue(TVariantValue(std::string("@device:cm:mic")));
    EXPECT_EQ(1, cmb->ItemIndex());
    EXPECT_EQ("@device:cm:mic", cmb->GetSelectedValue().AsText());
    EXPECT_EQ(2, changes);
    cmb->SetItemIndex(1);
    EXPECT_EQ(2, changes) << "same index, no event";
    cmb->SetItemIndex(-1);
    cmb->SetItemIndex(-1);
    EXPECT_EQ(4, changes) << "-1 fires every time";

    // Nothing selected: ValueDefault as ValueType.
    EXPECT_EQ(VT_I4, cmb->GetSelectedValue().Type());
    EXPECT_EQ(-1, cmb->GetSelectedValue().AsInteger());
    cmb->ValueType = vtString;
    EXPECT_EQ(VT_BSTR, cmb->GetSelectedValue().Type());
    EXPECT_EQ("-1", cmb->GetSelectedValue().AsText());
    cmb->ValueType = vtFloat;
    cmb->ValueDefault = "2.5";
    EXPECT_EQ(VT_R8, cmb->GetSelectedValue().Type());
    EXPECT_EQ(2.5, cmb->GetSelectedValue().AsFloat());
}

TEST_F(Components, LookupComboBoxTakesNoItemBeyondItsValueTable)
{
    auto *cmb = new TLookupComboBox(form.get(), form.get());
    // AddItem returns the new index up to kSlots items. One more returns -1 and is not added, so
    // Count stays kSlots and its value is never found.
    for (int i = 0; i < TLookupComboBox::kSlots; ++i)
        ASSERT_EQ(i, cmb->AddItem("item", TVariantValue(static_cast<long>(i))));
    EXPECT_EQ(-1, cmb->AddItem("one too many", TVariantValue(9999L)));
    EXPECT_EQ(TLookupComboBox::kSlots, cmb->Count());
    EXPECT_EQ(-1, cmb->IndexOfValue(TVariantValue(9999L)));
    cmb->SetItemIndex(TLookupComboBox::kSlots - 1);
    EXPECT_EQ(TLookupComboBox::kSlots - 1, cmb->GetSelectedValue().AsInteger());
    // Clear frees every slot, so adding starts again at index 0.
    cmb->Clear();
    EXPECT_EQ(0, cmb->Count());
    EXPECT_EQ(0, cmb->AddItem("again", TVariantValue(7L)));
    EXPECT_EQ(0, cmb->IndexOfValue(TVariantValue(7L)));
}

// --- TFormatEdit ---------------------------------------------------------------

TEST_F(Components, FormatEditClampsAndFormats)
{
    auto *edt = new TFormatEdit(form.get(), form.get());
    int changes = 0;
    edt->OnChange = [&](CComponent *) { ++changes; };
    // The port edit of the wizard pages: fixed, no decimals, 0 to 99999.
    edt->SetFormat(ffFixed);
    edt->SetDigits(0);
    edt->SetValueMin(0);
    edt->SetValueMax(99999);
    struct Case {
        double in, value;
        const char *text;
    };
    // 2001 is kept. 123456 clamps to the maximum 99999 and -5 to the minimum 0. 12.6 keeps its
    // value but shows "13", because only the text is rounded to 0 digits.
    const Case cases[] = {{2001, 2001, "2001"}, {123456, 99999, "99999"}, {-5, 0, "0"}, {12.6, 12.6, "13"}};
    for (const Case &c : cases) {
        edt->SetValue(c.in);
        EXPECT_EQ(c.value, edt->Value()) << c.in;
        EXPECT_EQ(c.text, edt->Text()) << c.in;
    }
    EXPECT_GT(changes, 0) << "every text change fires";

    // Without limits the value is taken as it is; formats and digits re-format.
    auto *free = new TFormatEdit(form.get(), form.get());
    free->SetValue(-1234567.891);
    EXPECT_EQ(-1234567.891, free->Value());
    struct Fmt {
        TFloatFormat f;
        int digits;
        const char *text;
    };
    // Each format re-renders the same stored value. General ignores digits, number adds thousands
    // separators, and exponent pads the mantissa.
    const Fmt fmts[] = {
        {ffGeneral, 2, "-1234567.891"},
        {ffFixed, 2, "-1234567.89"},
        {ffNumber, 1, "-1,234,567.9"},
        {ffExponent, 2, "-1.23456789100000E+06"},
    };
    for (const Fmt &f : fmts) {
        free->SetFormat(f.f);
        free->SetDigits(f.digits);
        EXPECT_EQ(f.text, free->Text()) << f.f;
    }
    free->SetFormat(ffFixed);
    free->SetPrecision(3);
    // Precision 3 is less than the seven integer digits, so the text switches to the general
    // exponent form.
    EXPECT_EQ("-1.23E6", free->Text()) << "fixed falls back to general beyond the precision";
}

TEST_F(Components, LeavingTheEditReadsTheNumberOrRaisesTheConversionError)
{
    CRecordingDialogs dialogs;
    auto *edt = new TFormatEdit(form.get(), form.get());
    auto *other = new CEdit(form.get(), form.get());
    edt->SetFormat(ffFixed);
    edt->SetDigits(1);
    edt->SetValueMin(1);
    edt->SetValueMax(100);
    int exits = 0;
    edt->OnExit = [&](CComponent *) { ++exits; };
    form->Show();
    // The form is brought to the foreground so that SetFocus moves focus and the exit handler
    // runs.
    SetForegroundWindow(form->Handle());

    edt->SetFocus();
    // SetWindowTextA bypasses the component's setter, so the text is read only when focus leaves.
    SetWindowTextA(edt->Handle(), "250");
    other->SetFocus();
    // On exit, 250 is clamped to the maximum 100 and reformatted with one digit.
    EXPECT_EQ(100.0, edt->Value());
    EXPECT_EQ("100.0", edt->Text());
    EXPECT_EQ(1, exits);

    edt->SetFocus();
    SetWindowTextA(edt->Handle(), "");
    other->SetFocus();
    EXPECT_EQ(100.0, edt->Value()) << "an empty text keeps the value";
    EXPECT_EQ("100.0", edt->Text());

    edt->SetFocus();
    SetWindowTextA(edt->Handle(), "abc");
    other->SetFocus();
    // Invalid text shows exactly one message box through the dialog seam, carrying the conversion
    // error's text, and the previous value is kept.
    ASSERT_EQ(1u, dialogs.boxes.size());
    EXPECT_EQ("'abc' is not a valid floating point value", dialogs.boxes[0].text);
    EXPECT_EQ(100.0, edt->Value());
    // ParseFloatText rejects trailing characters but accepts blanks around the number.
    EXPECT_THROW(ParseFloatText("12x"), EConvertError);
    EXPECT_EQ(12.5, ParseFloatText(" 12.5 "));
}

TEST_F(Components, FormatEditPaintsItsTextByAlignmentWhenUnfocused)
{
    auto *edt = new TFormatEdit(form.get(), form.get());
    edt->SetBounds(0, 0, 200, 24);
    edt->SetFormat(ffFixed);
    edt->SetDigits(0);
    edt->SetValue(8);
    form->Show();
    UpdateWindow(form->Handle());
    // Find the text's left edge in the painted client area for each alignment.
    auto inkLeft = [&]() {
        RECT rc;
        GetClientRect(edt->Handle(), &rc);
        HDC screen = GetDC(edt->Handle());
        HDC mem = CreateCompatibleDC(screen);
        HBITMAP bmp = CreateCompatibleBitmap(screen, rc.right, rc.bottom);
        HGDIOBJ old = SelectObject(mem, bmp);
        // Invalidate followed by UpdateWindow repaints with the current alignment before the copy
        // is taken.
        edt->Invalidate();
        UpdateWindow(edt->Handle());
        BitBlt(mem, 0, 0, rc.right, rc.bottom, screen, 0, 0, SRCCOPY);
        int left = -1;
        COLORREF bg = GetPixel(mem, rc.right - 1, rc.bottom - 1);
        for (int x = 0; x < rc.right && left < 0; ++x)
            for (int y = 0; y < rc.bottom; ++y)
                if (GetPixel(mem, x, y) != bg) {
                    left = x;
                    break;
                }
        SelectObject(mem, old);
        DeleteObject(bmp);
        DeleteDC(mem);
        ReleaseDC(edt->Handle(), screen);
        return left;
    };
    edt->SetAlignment(TTextAlignment::Left);
    int l = inkLeft();
    edt->SetAlignment(TTextAlignment::Center);
    int c = inkLeft();
    edt->SetAlignment(TTextAlignment::Right);
    int r = inkLeft();
    // In the 200-pixel edit, "8" starts below 10 when left-aligned, between 80 and 110 when
    // centred and beyond 170 when right-aligned.
    ASSERT_GE(l, 0);
    EXPECT_LT(l, 10);
    EXPECT_GT(c, 80);
    EXPECT_LT(c, 110);
    EXPECT_GT(r, 170);
}

// --- folder walker -------------------------------------------------------------

struct Folders : ::testing::Test {
    std::string root;
    void SetUp() override
    {
        char cwd[MAX_PATH];
        GetCurrentDirectoryA(MAX_PATH, cwd);
        // root sits under the current directory and ends with a backslash. Remove clears anything
        // left over from an earlier run.
        root = std::string(cwd) + "\\walk\\";
        Remove(root);
        // The empty entry creates root itself.
        for (const char *d : {"", "a\\", "a\\aa\\", "b\\", ".hidden\\"})
            CreateDirectoryA((root + d).c_str(), nullptr);
        for (const char *f :
             {"one.prx", "two.txt", "a\\three.prx", "a\\aa\\four.prx", "b\\five.prx", ".hidden\\six.prx"})
            Touch(root + f);
        // two.txt is made hidden and read-only, so Remove has to reset its attributes before
        // DeleteFileA can delete it.
        SetFileAttributesA((root + "two.txt").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    }
    void TearDown() override { Remove(root); }
    static void Touch(const std::string &p)
    {
        // CREATE_ALWAYS leaves an empty file.
        HANDLE h = CreateFileA(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        CloseHandle(h);
    }
    static void Remove(const std::string &dir)
    {
        std::vector<std::string> subs, files;
        GetDirectoryList(dir + "*.*", subs);
        // With these arguments GetFileList returns full paths with extensions, which DeleteFileA
        // needs.
        GetFileList(dir + "*.*", files, true, false);
        for (auto &f : files) {
            SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(f.c_str());
        }
        for (auto &s : subs)
            Remove(s);
        // Hidden dot folders are not listed by GetDirectoryList.
        std::string hidden = dir + ".hidden\\";
        if (DirectoryExists(hidden)) {
            DeleteFileA((hidden + "six.prx").c_str());
            RemoveDirectoryA(hidden.c_str());
        }
        RemoveDirectoryA(dir.c_str());
    }
    std::vector<std::string> Walk(const std::string &dir, const std::string &filter, bool recursive)
    {
        tDirectoryProcessor walker(nullptr);
        walker.Directory = dir;
        walker.FileFilter = filter;
        walker.Recursive = recursive;
        std::vector<std::string> log;
        // Each callback is logged as "before", "file" or "after" with the path relative to root,
        // so the whole call order can be compared.
        walker.BeforeDirectory = [&](CComponent *, const std::string &n) {
            log.push_back("before " + Rel(n));
        };
        walker.OnProcessFile = [&](CComponent *, const std::string &n) { log.push_back("file " + Rel(n)); };
        walker.AfterDirectory = [&](CComponent *, const std::string &n) { log.push_back("after " + Rel(n)); };
        walker.Execute();
        return log;
    }
    std::string Rel(const std::string &p) const
    {
        // Strips the root prefix, so root itself logs as "before " with nothing after it.
        return p.compare(0, root.size(), root) == 0 ? p.substr(root.size()) : p;
    }
};

TEST_F(Folders, WalkOrderFilesBeforeSubfolders)
{
    // Each folder logs its before, then its own files, then each subfolder in full, then its
    // after. .hidden is never entered, so six.prx does not appear.
    const std::vector<std::string> recursive = {
        "before ",        "file one.prx",         "before a\\",    "file a\\three.prx",
        "before a\\aa\\", "file a\\aa\\four.prx", "after a\\aa\\", "after a\\",
        "before b\\",     "file b\\five.prx",     "after b\\",     "after ",
    };
    EXPECT_EQ(recursive, Walk(root, "*.prx", true));
    EXPECT_EQ((std::vector<std::string>{"before ", "file one.prx", "after "}), Walk(root, "*.prx", false));
    EXPECT_EQ((std::vector<std::string>{"before ", "file two.txt", "after "}), Walk(root, "*.txt", false))
        << "hidden and read-only files are listed";
    // A missing folder still gets a balanced before and after, with no files.
    EXPECT_EQ((std::vector<std::string>{"before missing\\", "after missing\\"}),
              Walk(root + "missing\\", "*.*", true))
        << "a folder that does not exist";
}

TEST_F(Folders, ListingHelpers)
{
    // The "stale" entry shows that GetFileList clears the list first. With false, true the result
    // is the bare name "one"; with true, false it is the full path.
    std::vector<std::string> list = {"stale"};
    GetFileList(root + "*.prx", list, false, true);
    EXPECT_EQ((std::vector<std::string>{"one"}), list);
    GetFileList(root + "*.prx", list, true, false);
    EXPECT_EQ((std::vector<std::string>{root + "one.prx"}), list);
    GetDirectoryList(root + "*.*", list);
    EXPECT_EQ((std::vector<std::string>{root + "a\\", root + "b\\"}), list) << "no dot folders, no files";
    // A folder that does not exist yields an empty list.
    GetFileList(root + "nowhere\\*.*", list, true, false);
    EXPECT_TRUE(list.empty());
}

TEST_F(Folders, LinkBackToAParentIsNotFollowed)
{
    // The build made walk-loop/inner/back as a link to walk-loop (a folder
    // link into a loop). Wine 8 cannot make one from inside: a junction
    // (FSCTL_SET_REPARSE_POINT) answers ERROR_NOT_SUPPORTED and
    // CreateSymbolicLink answers success but makes nothing. A host symbolic
    // link shows under Wine as a plain folder that leads back.
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    std::string loop = std::string(cwd) + "\\walk-loop\\";
    // The folder link inner\back has to exist before the test runs. The second check confirms that
    // it leads back into walk-loop.
    ASSERT_TRUE(DirectoryExists(loop + "inner\\back\\")) << "fixture link missing";
    ASSERT_TRUE(DirectoryExists(loop + "inner\\back\\inner\\")) << "the link leads back to its parent";
    tDirectoryProcessor walker(nullptr);
    walker.Directory = loop;
    walker.Recursive = true;
    int before = 0, after = 0, files = 0;
    walker.BeforeDirectory = [&](CComponent *, const std::string &) { ++before; };
    walker.AfterDirectory = [&](CComponent *, const std::string &) { ++after; };
    walker.OnProcessFile = [&](CComponent *, const std::string &) { ++files; };
    walker.Execute();
    // Only one file is met, even though the link leads back into the tree.
    EXPECT_EQ(2, before) << "walk-loop and inner; back is passed over";
    EXPECT_EQ(before, after);
    EXPECT_EQ(1, files);
}

TEST_F(Folders, LongNamesDoNotOverflow)
{
    // A chain of folders whose paths pass MAX_PATH, made through the wide
    // long-path form; the 8-bit walker lists what it can and stays balanced.
    std::wstring base = L"\\\\?\\";
    std::string r = root + "deep";
    base += std::wstring(r.begin(), r.end());
    CreateDirectoryW(base.c_str(), nullptr);
    std::wstring p = base;
    for (int i = 0; i < 4; ++i) {
        p += L"\\" + std::wstring(100, static_cast<wchar_t>(L'a' + i));
        ASSERT_TRUE(CreateDirectoryW(p.c_str(), nullptr)) << i;
    }
    tDirectoryProcessor walker(nullptr);
    walker.Directory = root + "deep\\";
    walker.Recursive = true;
    int before = 0, after = 0;
    size_t longest = 0;
    walker.BeforeDirectory = [&](CComponent *, const std::string &n) {
        ++before;
        longest = std::max(longest, n.size());
    };
    walker.AfterDirectory = [&](CComponent *, const std::string &) { ++after; };
    walker.Execute();
    // The walker is not required to reach every level. It must keep before and after balanced,
    // reach at least two folders and report one name longer than 200 characters.
    EXPECT_EQ(before, after);
    EXPECT_GE(before, 2);
    EXPECT_GT(longest, 200u);
    // Removes the deepest folder first. Each step drops a backslash plus 100 characters, 101 in
    // all.
    for (int i = 3; i >= 0; --i) {
        RemoveDirectoryW(p.c_str());
        p.resize(p.size() - 101);
    }
    RemoveDirectoryW(base.c_str());
}

// --- TCursorHolder ---------------------------------------------------------------

TEST(CursorHolder, ShowsTheHourglassForItsScopeAndRestores)
{
    // Starting from Hand makes the restore distinguishable from the default cursor.
    Screen().SetCursor(TCursor::Hand);
    {
        TCursorHolder outer;
        EXPECT_EQ(TCursor::HourGlass, Screen().Cursor());
        {
            // Leaving the inner holder keeps the hourglass. Only the end of the outer holder
            // brings back Hand.
            TCursorHolder inner;
            EXPECT_EQ(TCursor::HourGlass, Screen().Cursor());
        }
        EXPECT_EQ(TCursor::HourGlass, Screen().Cursor());
    }
    EXPECT_EQ(TCursor::Hand, Screen().Cursor());
    // Resets the cursor for the tests that follow.
    Screen().SetCursor(TCursor::Default);
}

}  // namespace
