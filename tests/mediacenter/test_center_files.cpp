// The media center's opening of movies, ".jov" playlists and per-movie
// alignment files against a recording fake of the control, with files made
// by the test in its folder; the open-URL dialog and the about box.
#include "CenterFakeFixture.h"

#include <psapi.h>

#include <fstream>
#include <sstream>

#include "BuiltFiles.h"
#include "WizardScript.h"
#include "mediacenter/AboutPlayer.h"
#include "mediacenter/AlignmentFile.h"
#include "mediacenter/GetURLForm.h"

namespace {

using W = CenterFake::Write;
namespace D = JovDispId;

// A fresh folder of the test's own under its working folder.
std::string Folder(const std::string &name)
{
    // Builds the path under the test folder and creates the folder; when it already exists,
    // CreateDirectoryA fails and that is ignored. Files left in it by an earlier run are then
    // deleted. DeleteFileA fails on ".", ".." and any subfolder, and the loop goes on past those
    // failures, so only plain files are removed.
    std::string path = TestFolder() + "\\" + name;
    CreateDirectoryA(path.c_str(), nullptr);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do
            DeleteFileA((path + "\\" + fd.cFileName).c_str());
        while (FindNextFileA(h, &fd));
        // Closes the search handle, but only when FindFirstFileA opened one; an empty or
        // unreadable folder skips the whole loop.
        FindClose(h);
    }
    return path;
}

// Writes in binary mode so that "\r\n", bare "\n" and embedded NUL bytes reach the file exactly as
// given. A file that cannot be opened gets nothing written and no error is reported.
void Put(const std::string &path, const std::string &text)
{
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Returns the file's whole content byte for byte; a missing file gives an empty string.
std::string Get(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// True for folders as well as files, so the later checks catch a folder or a leftover file of
// either kind.
bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The user's decimal separator for the time of a test.
class ScopedDecimalSeparator {
public:
    // Saves the user's current separator before setting the new one, so the destructor can put it
    // back. The setting is the user's locale, not the C runtime's, which is what
    // TAlignmentFile::DecimalSeparator is expected to read.
    explicit ScopedDecimalSeparator(const char *sep)
    {
        GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, m_old, sizeof m_old);
        SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, sep);
    }
    ~ScopedDecimalSeparator() { SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, m_old); }

private:
    char m_old[8] = {};
};

// Every OpenFile and OpenURL call answers 0 by default, so opens succeed unless a test sets
// another answer.
struct CenterFiles : CenterFake {
    void SetUp() override
    {
        CenterFake::SetUp();
        Answer(D::OpenFile, 0);
        Answer(D::OpenURL, 0);
    }
    // The writes of one open, after its Close.
    std::vector<W> OpenWrites(const std::string &name)
    {
        // Clears the record first so that only this open's calls remain; the expected vectors show
        // Close always comes first.
        fake.Reset();
        form->OpenMediaFile(name);
        return Writes();
    }
    // Returns the name passed as the first string argument of the first OpenFile or OpenURL call
    // since the last Reset. The wide name is narrowed character by character, which holds for the
    // ASCII paths used here. Returns an empty string when nothing was opened.
    std::string OpenedName() const
    {
        for (const auto &c : fake.calls)
            if ((c.id == D::OpenFile || c.id == D::OpenURL) && !c.args.empty() && c.args[0].vt == VT_BSTR) {
                std::wstring w(c.args[0].bstrVal);
                return std::string(w.begin(), w.end());
            }
        return std::string();
    }
};

// --- the alignment file ----------------------------------------------------------

TEST(AlignmentFile, NumbersAreReadWithEitherSeparatorAndBadTextIsRefused)
{
    // The same row type serves both tables; value is checked only when ok is true.
    struct Case {
        const char *text;
        bool ok;
        double value;
    };
    // Accepted inputs cover a dot or a comma as separator, surrounding blanks and an exponent.
    // Refused inputs are empty text, a letter, two separators, nan and inf, hex, a thousands
    // separator, a lone sign and an exponent out of double's range.
    const Case floats[] = {
        {"1.5", true, 1.5},  {"-0,25", true, -0.25}, {" 3 ", true, 3},      {"1e-3", true, 0.001},
        {"", false, 0},      {"x", false, 0},        {"1.2.3", false, 0},   {"nan", false, 0},
        {"inf", false, 0},   {"0x10", false, 0},     {"1,000.5", false, 0}, {"-", false, 0},
        {"1e999", false, 0},
    };
    for (const Case &c : floats) {
        // Starts v at -7 so that a parse reporting success without storing its value would fail
        // the comparison.
        double v = -7;
        EXPECT_EQ(c.ok, TAlignmentFile::ParseFloat(c.text, v)) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(c.value, v) << c.text;
        }
    }
    // 2147483647, the largest 32-bit long, is accepted, while eleven digits are refused. A
    // fraction, trailing letters and empty text are refused as well.
    const Case ints[] = {
        {"3", true, 3},    {" -2 ", true, -2}, {"x", false, 0},           {"", false, 0},
        {"1.5", false, 0}, {"7x", false, 0},   {"99999999999", false, 0}, {"2147483647", true, 2147483647}};
    for (const Case &c : ints) {
        long v = -7;
        EXPECT_EQ(c.ok, TAlignmentFile::ParseInteger(c.text, v)) << c.text;
        if (c.ok) {
            EXPECT_EQ(static_cast<long>(c.value), v) << c.text;
        }
    }
}

TEST(AlignmentFile, NamesAreLookedForInOrderAndWrittenAsLic)
{
    // Each added file takes over as soon as it exists, which shows the lookup order .lic, then
    // .txt, then .lic.txt. SaveName always gives .lic: it replaces an extension or adds one, and a
    // dot in a folder name ("a.b") is not taken as an extension.
    const std::string dir = Folder("names");
    const std::string movie = dir + "\\movie.avi";
    EXPECT_EQ("", TAlignmentFile::Find(movie));
    Put(dir + "\\movie.lic.txt", "");
    EXPECT_EQ(dir + "\\movie.lic.txt", TAlignmentFile::Find(movie));
    Put(dir + "\\movie.txt", "");
    EXPECT_EQ(dir + "\\movie.txt", TAlignmentFile::Find(movie));
    Put(dir + "\\movie.lic", "");
    EXPECT_EQ(dir + "\\movie.lic", TAlignmentFile::Find(movie));
    EXPECT_EQ(dir + "\\movie.lic", TAlignmentFile::SaveName(movie));
    EXPECT_EQ(dir + "\\noext.lic", TAlignmentFile::SaveName(dir + "\\noext"));
    EXPECT_EQ("C:\\a.b\\c.lic", TAlignmentFile::SaveName("C:\\a.b\\c"));
}

TEST(AlignmentFile, ValuesAreWrittenWithTheUsersDecimalSeparator)
{
    {
        // The expected text shows the layout: an empty first line, then the layout, the first and
        // second values, two zero lines, the third value and the flag. Parsing accepts both
        // separators whatever the locale says.
        ScopedDecimalSeparator comma(",");
        ASSERT_EQ(',', TAlignmentFile::DecimalSeparator())
            << "the system's locale setting, not the C runtime's";
        EXPECT_EQ("\r\n2\r\n1,5\r\n-0,25\r\n0\r\n0\r\n0,012\r\n1\r\n",
                  TAlignmentFile::Format(2, 1.5, -0.25, 0.012, 1));
        double v = 0;
        EXPECT_TRUE(TAlignmentFile::ParseFloat("1.25", v));
        EXPECT_EQ(1.25, v);
        EXPECT_TRUE(TAlignmentFile::ParseFloat("1,25", v));
        EXPECT_EQ(1.25, v);
    }
    // With a dot, 100.0 / 3 is written to 15 significant digits (33.3333333333333) and -3 is
    // written without a separator.
    ScopedDecimalSeparator dot(".");
    EXPECT_EQ("\r\n0\r\n0.1\r\n33.3333333333333\r\n0\r\n0\r\n-3\r\n0\r\n",
              TAlignmentFile::Format(0, 0.1, 100.0 / 3, -3, 0));
}

// --- opening with alignment ---------------------------------------------------------

// Applied once the movie is open: the layout the control falls back to for
// a movie without stereo metadata must not replace the user's.
TEST_F(CenterFiles, AMoviesAlignmentIsAppliedOnceItIsOpenAndSavedAsLic)
{
    // Fixes the separator so the written movie.lic can be compared with a dot text.
    ScopedDecimalSeparator dot(".");
    const std::string dir = Folder("open");
    const std::string movie = dir + "\\movie.avi";
    Put(movie, "not really a movie: the fake opens it");
    Put(dir + "\\movie.txt", "reserved\r\n4\r\n1.5\r\n-2,5\r\n0\r\n0\r\n0.75\r\n1\r\n");
    AnswerShort(D::IsStopEnabled, 1);
    EXPECT_EQ((std::vector<W>{{D::Close, 0},
                              {D::OpenFile, 0},
                              {D::Splitter, 4},
                              {D::VerticalCorrection, -2.5},
                              {D::CrossCorrection, 1.5},
                              {D::ThetaCorrection, 0.75},
                              {D::Flipped, 1}}),
              OpenWrites(movie));
    EXPECT_EQ(movie, OpenedName());
    EXPECT_EQ(movie, form->CurrentFileName);
    // IsStopEnabled answers 1 here, which is what makes OpenMediaFile return true.
    EXPECT_TRUE(form->OpenMediaFile(movie)) << "true when the control has something to stop";

    // Save writes movie.lic from what the control holds now, and later opens
    // use it.
    Answer(D::Splitter, 9);
    AnswerDouble(D::CrossCorrection, -1.25);
    AnswerDouble(D::VerticalCorrection, 3);
    AnswerDouble(D::ThetaCorrection, 0.5);
    AnswerShort(D::Flipped, 0);
    form->Action("actSaveLicFile")->OnExecute(nullptr);
    EXPECT_EQ("\r\n9\r\n-1.25\r\n3\r\n0\r\n0\r\n0.5\r\n0\r\n", Get(dir + "\\movie.lic"));
    std::vector<W> w = OpenWrites(movie);
    // w[2] is the first write after Close and OpenFile; a Splitter of 9 proves the new movie.lic
    // now wins over movie.txt.
    ASSERT_GE(w.size(), 3u);
    EXPECT_EQ((W{D::Splitter, 9}), w[2]);
    // A movie that does not open gets nothing of its alignment.
    Answer(D::OpenFile, static_cast<long>(0x80004005));
    EXPECT_EQ((std::vector<W>{{D::Close, 0}, {D::OpenFile, 0}}), OpenWrites(movie));
}

TEST_F(CenterFiles, EachBadAlignmentLineFallsBackAlone)
{
    const std::string dir = Folder("bad");
    const std::string movie = dir + "\\m.wmv";
    Put(movie, "x");
    struct Case {
        std::string text;
        std::vector<W> writes;
    };
    const Case cases[] = {
        {"\r\nx\r\n1\r\n2\r\n\r\n\r\n3\r\nx\r\n",
         {{D::Splitter, 0}, {D::VerticalCorrection, 2}, {D::CrossCorrection, 1}, {D::ThetaCorrection, 3}}},
        {"",
         {{D::Splitter, 0}, {D::VerticalCorrection, 0}, {D::CrossCorrection, 0}, {D::ThetaCorrection, 0}}},
        {"\n5\n\n\n",
         {{D::Splitter, 5}, {D::VerticalCorrection, 0}, {D::CrossCorrection, 0}, {D::ThetaCorrection, 0}}},
        {std::string("\r\n2\r\n1\0junk\r\n", 13),
         {{D::Splitter, 2}, {D::VerticalCorrection, 0}, {D::CrossCorrection, 0}, {D::ThetaCorrection, 0}}},
        {"\r\n2\r\n1\r\n1\r\n0\r\n0\r\n0\r\n99999\r\n",
         {{D::Splitter, 2}, {D::VerticalCorrection, 1}, {D::CrossCorrection, 1}, {D::ThetaCorrection, 0}}},
    };
    for (const Case &c : cases) {
        Put(dir + "\\m.lic", c.text);
        std::vector<W> expected = {{D::Close, 0}, {D::OpenFile, 0}};
        expected.insert(expected.end(), c.writes.begin(), c.writes.end());
        EXPECT_EQ(expected, OpenWrites(movie)) << c.text;
    }
    // A long file of junk: only the first lines are read.
    Put(dir + "\\m.lic", std::string(1 << 20, '\n') + "5\r\n");
    EXPECT_EQ((std::vector<W>{{D::Close, 0},
                              {D::OpenFile, 0},
                              {D::Splitter, 0},
                              {D::VerticalCorrection, 0},
                              {D::CrossCorrection, 0},
                              {D::ThetaCorrection, 0}}),
              OpenWrites(movie));
    // None of these bad files raised a message box.
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(CenterFiles, WithoutAnAlignmentFileTheCorrectionsResetAndLayoutAndEyeOrderStay)
{
    // With no file of any of the three names, the three corrections are written as 0 before the
    // open; Splitter and Flipped are left as the control holds them.
    const std::string dir = Folder("none");
    Put(dir + "\\plain.avi", "x");
    EXPECT_EQ((std::vector<W>{{D::Close, 0},
                              {D::VerticalCorrection, 0},
                              {D::ThetaCorrection, 0},
                              {D::CrossCorrection, 0},
                              {D::OpenFile, 0}}),
              OpenWrites(dir + "\\plain.avi"));
}

TEST_F(CenterFiles, MissingNamesFoldersAndFailedOpensOpenNothing)
{
    // A missing file and a folder each reach only Close; an empty name returns false and leaves
    // CurrentFileName empty.
    const std::string dir = Folder("missing");
    EXPECT_EQ((std::vector<W>{{D::Close, 0}}), OpenWrites(dir + "\\gone.avi"));
    EXPECT_EQ((std::vector<W>{{D::Close, 0}}), OpenWrites(dir)) << "a folder is not a movie";
    EXPECT_FALSE(form->OpenMediaFile(""));
    EXPECT_EQ("", form->CurrentFileName);
    // A refused open: nothing remembered, no message...
    Put(dir + "\\refused.avi", "x");
    // The fake returns this failure code from OpenFile; it clears the remembered name and shows no
    // box, unlike the code answered below.
    Answer(D::OpenFile, static_cast<long>(0x80004005));
    form->OpenMediaFile(dir + "\\refused.avi");
    EXPECT_EQ("", form->CurrentFileName);
    EXPECT_TRUE(dialogs.boxes.empty());
    // ...except for a playlist holding a URL the user may not open.
    Answer(D::OpenFile, static_cast<long>(0x80070005));
    form->OpenMediaFile(dir + "\\refused.avi");
    ASSERT_EQ(1u, dialogs.boxes.size());
    EXPECT_EQ("The playlist file contained a URL and you are not authorized to open URL media files.",
              dialogs.boxes[0].text);
    // The box must be a plain OK box with the error icon.
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), dialogs.boxes[0].type);
}

TEST_F(CenterFiles, AUrlOpensThroughOpenURLAndSavingWritesNothing)
{
    const std::string dir = Folder("url");
    // A URL is passed to OpenURL, and that is the last write of the open.
    std::vector<W> w = OpenWrites("http://example.invalid/clip.wmv");
    ASSERT_FALSE(w.empty());
    EXPECT_EQ((W{D::OpenURL, 0}), w.back());
    EXPECT_EQ("http://example.invalid/clip.wmv", form->CurrentFileName);
    form->SaveAlignment();
    AnswerShort(D::IsOpen, 1);
    // Ctrl+S on a URL is still consumed (key set to 0), yet no file named from the URL (a relative
    // "http:") is created.
    WORD key = 'S';
    form->FormKeyUp(form.get(), key, ssCtrl);
    EXPECT_EQ(0, key);
    EXPECT_FALSE(Exists("http:"));
    EXPECT_TRUE(dialogs.boxes.empty());
}

TEST_F(CenterFiles, CtrlSSavesTheAlignmentAndIsConsumed)
{
    const std::string dir = Folder("ctrls");
    const std::string movie = dir + "\\k.avi";
    Put(movie, "x");
    form->OpenMediaFile(movie);
    // IsOpen must answer 1 for Ctrl+S to save; the .lic is written next to the movie.
    AnswerShort(D::IsOpen, 1);
    Answer(D::Splitter, 2);
    WORD key = 'S';
    form->FormKeyUp(form.get(), key, ssCtrl);
    EXPECT_EQ(0, key) << "the control never sees the key-up that would swap its eyes";
    EXPECT_TRUE(Exists(dir + "\\k.lic"));
    // Without Ctrl, S does nothing and stays the control's.
    DeleteFileA((dir + "\\k.lic").c_str());
    key = 'S';
    form->FormKeyUp(form.get(), key, 0);
    EXPECT_EQ('S', key);
    EXPECT_FALSE(Exists(dir + "\\k.lic"));
}

// A folder named r.lic makes the save fail; the box must name the file, and no r.lic.new may
// remain afterwards.
TEST_F(CenterFiles, AnAlignmentThatCannotBeWrittenIsReportedInTheErrorBox)
{
    const std::string dir = Folder("readonly");
    const std::string movie = dir + "\\r.avi";
    Put(movie, "x");
    form->OpenMediaFile(movie);
    CreateDirectoryA((dir + "\\r.lic").c_str(), nullptr);  // a folder in the way
    AnswerShort(D::IsOpen, 1);
    WORD key = 'S';
    form->FormKeyUp(form.get(), key, ssCtrl);
    ASSERT_EQ(1u, dialogs.boxes.size());
    EXPECT_NE(std::string::npos, dialogs.boxes[0].text.find("r.lic")) << dialogs.boxes[0].text;
    EXPECT_FALSE(Exists(dir + "\\r.lic.new")) << "nothing is left of the attempt";
    // Folder deletes only files, so this folder has to be removed here or it would stay in the
    // test folder for later runs.
    RemoveDirectoryA((dir + "\\r.lic").c_str());
}

// --- playlists --------------------------------------------------------------------------

// Entries are looked for only when they come to play: one missing then is
// dropped and the next one plays.
TEST_F(CenterFiles, APlaylistPlaysEntriesFoundAsGivenOrInItsFolderSkipsMissingOnesAndLoops)
{
    const std::string dir = Folder("playlist");
    Put(dir + "\\one.avi", "1");
    Put(dir + "\\two.avi", "2");
    Put(dir + "\\three.avi", "3");
    // An absolute entry, an empty line, a missing file, a relative entry
    // next to the playlist (not in the current folder), a URL, blanks and a
    // tab around a name.
    Put(dir + "\\list.JOV",
        dir + "\\one.avi\r\n\r\n" + dir + "\\gone.avi\r\ntwo.avi\r\nhttp://host/x.avi\r\n \tthree.avi \r\n");
    AnswerShort(D::IsStopEnabled, 1);
    fake.Reset();
    form->Action("actOpen");
    // The recording dialog fake answers the next file-open dialog with this path.
    dialogs.openAnswers.push_back(dir + "\\list.JOV");
    form->Action("actOpen")->Execute();
    EXPECT_TRUE(form->PlaylistActive);
    EXPECT_EQ((std::vector<std::string>{dir + "\\one.avi", dir + "\\gone.avi", "two.avi", "three.avi"}),
              form->Playlist);
    EXPECT_EQ(dir + "\\list.JOV", form->PlaylistFileName);
    EXPECT_EQ(dir + "\\one.avi", OpenedName());

    // Drives the form's event sink directly, the way the control reports a graph event; DISPPARAMS
    // holds arguments last first, so the 1 is the first argument. Returns the name the form opens
    // in response.
    auto endOfStream = [&] {
        VARIANT args[3] = {AxVar(0L), AxVar(0L), AxVar(1L)};
        DISPPARAMS p = {args, nullptr, 3, 0};
        fake.Reset();
        form->player->EventSink()->Invoke(JovEventId::OnGraphEvent, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr,
                                          nullptr, nullptr);
        return OpenedName();
    };
    // gone.avi is dropped from the list when its turn comes, and two.avi is resolved against the
    // playlist's folder.
    EXPECT_EQ(dir + "\\two.avi", endOfStream())
        << "the missing entry is dropped, the playlist's folder is tried";
    EXPECT_EQ((std::vector<std::string>{dir + "\\one.avi", "two.avi", "three.avi"}), form->Playlist);
    EXPECT_EQ(dir + "\\three.avi", endOfStream());
    form->Action("actLoopMovie")->Execute();
    EXPECT_TRUE(form->Looping);
    EXPECT_EQ(dir + "\\one.avi", endOfStream()) << "looping returns to the first entry";
    // A vanished entry is dropped like one missing from the start.
    DeleteFileA((dir + "\\two.avi").c_str());
    EXPECT_EQ(dir + "\\three.avi", endOfStream());
    EXPECT_TRUE(form->PlaylistActive);
    // With every entry gone nothing plays, and the end of the list is not passed.
    DeleteFileA((dir + "\\one.avi").c_str());
    DeleteFileA((dir + "\\three.avi").c_str());
    // With every entry missing, the list empties and nothing opens, even with looping on.
    EXPECT_EQ("", endOfStream());
    EXPECT_TRUE(form->Playlist.empty());
}

// Only the first 10,000 entries of a playlist are read.
TEST_F(CenterFiles, APlaylistReadsAtMostTenThousandEntries)
{
    // The first 10,000 entries are all missing. The real file is entry 10,001, so with the cap it
    // is never read and the list ends up empty.
    const std::string dir = Folder("longlist");
    Put(dir + "\\far.avi", "x");
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "missing" + std::to_string(i) + ".avi\r\n";
    text += dir + "\\far.avi\r\n";
    Put(dir + "\\long.jov", text);
    fake.Reset();
    form->OpenPlaylist(dir + "\\long.jov");
    for (const auto &c : fake.calls)
        EXPECT_NE(D::OpenFile, c.id) << "the entry past the first 10,000 is not read";
    EXPECT_FALSE(form->PlaylistActive);
    EXPECT_TRUE(form->Playlist.empty());
}

// The largest playlist taken, 16 MiB of blank lines (16.7 million of them),
// is read in memory bounded by the entry cap, not by its lines: the process's
// peak working set grows by far less than one small string per line.
TEST_F(CenterFiles, APlaylistOfBlankLinesIsReadInBoundedMemory)
{
    const std::string dir = Folder("blanklist");
    // 16 MiB of "\n" is 16,777,216 lines, the largest playlist the test's header comment says is
    // taken.
    Put(dir + "\\blank.jov", std::string(16 * 1024 * 1024, '\n'));
    PROCESS_MEMORY_COUNTERS before{}, after{};
    ASSERT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &before, sizeof before));
    fake.Reset();
    form->OpenPlaylist(dir + "\\blank.jov");
    ASSERT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &after, sizeof after));
    EXPECT_FALSE(form->PlaylistActive);
    EXPECT_TRUE(form->Playlist.empty());
    // Compares peak working set before and after the open. Under 64 MiB of rise means memory did
    // not grow with the 16.7 million lines.
    const SIZE_T rise = after.PeakWorkingSetSize - before.PeakWorkingSetSize;
    EXPECT_LT(rise, SIZE_T(64) << 20) << "peak working set rose by " << (rise >> 20) << " MiB";
}

// A UTF-8 playlist saved with a byte-order mark keeps its first entry.
TEST_F(CenterFiles, APlaylistWithAByteOrderMarkKeepsItsFirstEntry)
{
    const std::string dir = Folder("bomlist");
    Put(dir + "\\one.avi", "1");
    Put(dir + "\\two.avi", "2");
    // The three bytes before "one.avi" are the UTF-8 byte-order mark; they must be stripped or the
    // first entry would not be found.
    Put(dir + "\\list.jov", "\xEF\xBB\xBFone.avi\r\ntwo.avi\r\n");
    fake.Reset();
    form->OpenPlaylist(dir + "\\list.jov");
    EXPECT_TRUE(form->PlaylistActive);
    EXPECT_EQ((std::vector<std::string>{"one.avi", "two.avi"}), form->Playlist);
    EXPECT_EQ(dir + "\\one.avi", OpenedName());
}

TEST_F(CenterFiles, UnreadableOrMeaninglessPlaylistsStartNothing)
{
    const std::string dir = Folder("badlists");
    // Set true first so that each failing open is seen to clear it.
    form->PlaylistActive = true;
    form->OpenPlaylist(dir + "\\missing.jov");
    EXPECT_FALSE(form->PlaylistActive);
    // Control bytes, NULs, 0xFF and 0xFE, then a 5,000-character line.
    Put(dir + "\\junk.jov", std::string("\x01\x02\xff\0\0zz\r\n\xfe", 10) + std::string(5000, 'a'));
    form->OpenPlaylist(dir + "\\junk.jov");
    EXPECT_FALSE(form->PlaylistActive);
    Put(dir + "\\empty.jov", "");
    form->OpenPlaylist(dir + "\\empty.jov");
    EXPECT_FALSE(form->PlaylistActive);
    EXPECT_TRUE(dialogs.boxes.empty());
    for (const auto &c : fake.calls)
        EXPECT_NE(D::OpenFile, c.id);
}

TEST_F(CenterFiles, OpeningASingleFileEndsThePlaylistAndADropDoesNot)
{
    const std::string dir = Folder("single");
    Put(dir + "\\a.avi", "a");
    form->PlaylistActive = true;
    // Opening one file through the dialog turns the playlist off.
    dialogs.openAnswers.push_back(dir + "\\a.avi");
    form->Action("actOpen")->Execute();
    EXPECT_FALSE(form->PlaylistActive);
    EXPECT_EQ(dir + "\\a.avi", OpenedName());
    // Cancelling the dialog opens nothing.
    fake.Reset();
    // openAnswers is empty now, so the dialog is treated as cancelled and no call reaches the
    // control.
    form->Action("actOpen")->Execute();
    EXPECT_TRUE(fake.calls.empty());
}

// --- the open-URL dialog and the about box ------------------------------------------------

TEST_F(CenterFiles, TheUrlDialogRemembersTheLastUrlAndOpensPlaylistsAsPlaylists)
{
    const std::string dir = Folder("urls");
    Put(dir + "\\m.avi", "m");
    Put(dir + "\\p.jov", dir + "\\m.avi\r\n");
    std::vector<std::string> seen;
    // TModalScript runs one step for each showing of the dialog, in order. The first step sees an
    // empty field with OK disabled, and any text enables it.
    TModalScript<TfrmGetURL> script({
        [&](TfrmGetURL &f) {
            seen.push_back(f.edtURL->Text());
            EXPECT_FALSE(f.btnOk->Enabled()) << "empty";
            f.edtURL->SetText("h");
            EXPECT_TRUE(f.btnOk->Enabled());
            f.edtURL->SetText(dir + "\\p.jov");
            SendMessageA(f.btnOk->Handle(), BM_CLICK, 0, 0);
        },
        [&](TfrmGetURL &f) {
            seen.push_back(f.edtURL->Text());
            f.edtURL->SetText("http://changed.invalid/");
            SendMessageA(f.btnCancel->Handle(), BM_CLICK, 0, 0);
        },
        [&](TfrmGetURL &f) {
            seen.push_back(f.edtURL->Text());
            f.edtURL->SetText("");
            EXPECT_FALSE(f.btnOk->Enabled());
            f.edtURL->SetText("http://host.invalid/a.wmv");
            SendMessageA(f.btnOk->Handle(), BM_CLICK, 0, 0);
        },
    });
    form->Action("actOpenURL")->Execute();
    // Because the text ends in .jov, it is opened as a playlist, and its one entry, m.avi, is what
    // the control opens.
    EXPECT_TRUE(form->PlaylistActive) << "a text ending in .jov is a playlist path";
    EXPECT_EQ(dir + "\\m.avi", OpenedName());
    fake.Reset();
    form->Action("actOpenURL")->Execute();
    // After the cancel the test expects no control writes and the playlist off.
    EXPECT_EQ(std::vector<W>{}, Writes()) << "cancelled";
    EXPECT_FALSE(form->PlaylistActive);
    form->Action("actOpenURL")->Execute();
    EXPECT_EQ("http://host.invalid/a.wmv", OpenedName());
    // The second and third showings start from the last URL accepted with OK; the text changed
    // before Cancel is not kept.
    EXPECT_EQ((std::vector<std::string>{"", dir + "\\p.jov", dir + "\\p.jov"}), seen);
    // All three scripted steps must have run.
    EXPECT_EQ(3u, script.StepsRun());
}

TEST_F(CenterFiles, TheAboutBoxOpensTheMakersSiteThroughTheShell)
{
    // Points the global AboutBox at this local box so actAbout shows it, and clears it before the
    // local box is destroyed.
    TAboutBox about(form.get());
    AboutBox = &about;
    EXPECT_EQ("About", about.Caption());
    EXPECT_EQ("Vistrel Media Center", about.ProductName->Caption());
    // The box must have no system menu and no minimize or maximize buttons.
    EXPECT_EQ(0, GetWindowLongA(about.Handle(), GWL_STYLE) & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    // The web address shows the hand over it, the other texts the arrow.
    const auto cursorOver = [](CControl *c) {
        // Sets the arrow first, so GetCursor returns the hand only when the control's WM_SETCURSOR
        // handling sets it.
        SetCursor(LoadCursorA(nullptr, IDC_ARROW));
        SendMessageA(c->Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(c->Handle()),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        return GetCursor();
    };
    EXPECT_EQ(LoadCursorA(nullptr, IDC_HAND), cursorOver(about.Label1));
    EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), cursorOver(about.ProductName));
    TModalScript<TAboutBox> script({[&](TAboutBox &box) {
        box.Label1->OnClick(box.Label1);
        SendMessageA(box.OKButton->Handle(), BM_CLICK, 0, 0);
    }});
    form->Action("actAbout")->Execute();
    AboutBox = nullptr;
    // Clicking the label must make exactly one shell call, recorded as the verb "open" followed by
    // the site address.
    ASSERT_EQ(1u, dialogs.shell.size());
    EXPECT_EQ(std::string("open ") + TAboutBox::kWebAddress, dialogs.shell[0]);
    EXPECT_EQ(1u, script.StepsRun());
}

}  // namespace
