/*
 * Tests the engine's file helpers with gtest: splitting and re-extending path names, matching
 * names on disk whatever their letter case, packed file dates, wildcard directory searches,
 * erasing files that are held open, free disk space and temporary file creation. Checks that touch
 * only path strings run as plain tests. Tests that touch disk use FilesTest, which gives each one
 * a fresh TempDir and resets the shared EngineError before and after. Erase tests hold files open
 * either through a handle in this process or through OtherProcess in a second one, then check the
 * codes and stored messages the engine leaves.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>

#include "platform/os/file.h"
#include "tests/support/other_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"

namespace xbase {
namespace {

using testing_support::OtherProcess;
using testing_support::TempDir;

// Fixture for tests that touch disk; each test gets its own temporary folder.
class FilesTest : public ::testing::Test {
 protected:
  // The engine stores failures in EngineError, so resetting it on both sides keeps an error from
  // one test out of another test's checks of number and message.
  void SetUp() override { EngineError = EngineErrorState{}; }
  void TearDown() override { EngineError = EngineErrorState{}; }
  // Folder holding the files a test writes; path() is the folder and file(name) a path inside it.
  TempDir dir;
};

// FSplit keeps the trailing slash on the folder part and takes the extension from the last dot of
// the last component only.
TEST(FileNames, SplitAndExtensions) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
    const char* ext;
  };
  // For "a/b.c/d.e.f" the folder ends at the last slash, giving "a/b.c/", and the last dot splits
  // "d.e" from ".f"; a path ending in a slash gives an empty name and extension.
  const Case cases[] = {
      {"/data/General.dbf", "/data/", "General", ".dbf"},
      {"t", "", "t", ""},
      {"old.files/t", "old.files/", "t", ""},
      {"a/b.c/d.e.f", "a/b.c/", "d.e", ".f"},
      {"/x/", "/x/", "", ""},
      {"my alias files/t.dbf", "my alias files/", "t", ".dbf"},
  };
  for (const auto& c : cases) {
    std::string dir, name, ext;
    FSplit(c.path, dir, name, ext);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
  // DefaultExtension adds the extension only when the name has none, dropping trailing blanks
  // first; ForceExtension replaces any extension. A dot in a folder name never counts as one.
  EXPECT_EQ(DefaultExtension("T", "DBF"), "T.DBF");
  EXPECT_EQ(DefaultExtension("T.X", "DBF"), "T.X");
  EXPECT_EQ(DefaultExtension("d.d/T  ", "DBF"), "d.d/T.DBF");
  EXPECT_EQ(ForceExtension("T.DBF", "MDX"), "T.MDX");
  EXPECT_EQ(ForceExtension("a.b/T", "MDX"), "a.b/T.MDX");
  EXPECT_EQ(StripExtension("a.b/T.DBF"), "a.b/T");
}

TEST(FileNames, CompanionFilesTakeTheLetterCaseOfTheTablesExtension) {
  struct Case {
    const char* table;
    const char* ext;
    const char* expected;
  };
  // Each letter of the new extension copies the case at the same position of the table's
  // extension, so "dBf" with MDX gives "mDx"; the in-line notes cover shorter extensions, digits
  // and names without one.
  const Case cases[] = {
      {"/data/Family.dbf", "DBT", "/data/Family.dbt"},
      {"/data/FAMILY.DBF", "DBT", "/data/FAMILY.DBT"},
      {"/data/family.DBF", "dbt", "/data/family.DBT"},
      {"Family.Dbf", "FPT", "Family.Fpt"},
      {"Family.dBf", "MDX", "Family.mDx"},
      {"t.db", "DBT", "t.dbt"},      // letters beyond take the last letter's case
      {"t.d2", "MDX", "t.mdx"},      // a digit keeps the case before it
      {"Old.Files/t", "DBT", "Old.Files/t.DBT"},  // no extension: as given
      {"t.dbf", "$$$", "t.$$$"},
  };
  for (const auto& c : cases) EXPECT_EQ(CompanionFileName(c.table, c.ext), c.expected) << c.table;
  // ExtensionLike returns only the extension text, cased after the file's extension, or as given
  // when the file has none.
  EXPECT_EQ(ExtensionLike("a.dbf", "DBT"), "dbt");
  EXPECT_EQ(ExtensionLike("a", "DBT"), "DBT");
}

TEST(FileNames, LongNamesAreNeverCut) {
  std::string name(200, 'n');
  // A 200-letter name and a 100-letter extension, 101 characters with its dot, pass through FSplit
  // and ForceExtension unshortened.
  std::string path = "/folder/" + name + "." + std::string(100, 'e');
  std::string dir, n, ext;
  FSplit(path, dir, n, ext);
  EXPECT_EQ(n, name);
  EXPECT_EQ(ext.size(), 101u);
  EXPECT_EQ(ForceExtension(path, "MDX"), "/folder/" + name + ".MDX");
}

// FullFileName resolves ".." and relative names against the current folder. ShortPathName finds a
// file whatever its letter case and returns the name as stored on disk, or empty when the path
// does not exist.
TEST_F(FilesTest, FullAndShortPathNames) {
  dir.write("General.DBF", "x");
  EXPECT_EQ(FullFileName(dir.path() + "/sub/../General.DBF"), dir.file("General.DBF"));
  std::string cwd = std::filesystem::current_path().string();
  EXPECT_EQ(FullFileName("t.dbf"), cwd + "/t.dbf");
  EXPECT_EQ(ShortPathName(dir.file("general.dbf")), dir.file("General.DBF"));
  EXPECT_EQ(ShortPathName(dir.file("missing/general.dbf")), "");
}

TEST_F(FilesTest, FileExistFindsOtherLetterCase) {
  dir.write("GENERAL.DBF", "x");
  EXPECT_TRUE(FileExist(dir.file("GENERAL.DBF")));
  EXPECT_TRUE(FileExist(dir.file("general.dbf")));
  EXPECT_FALSE(FileExist(dir.file("other.dbf")));
  EXPECT_FALSE(FileExist(dir.path()));  // a folder is not a file
}

// FileDate reads a packed date and time from an open file and sets FindResult to zero; a file just
// written unpacks to the date that GetDate reports.
TEST_F(FilesTest, FileDatesPackAndUnpack) {
  dir.write("t.dbf", "x");
  platform::File f;
  ASSERT_EQ(platform::File::Open(dir.file("t.dbf"), platform::OpenAccess::Read,
                                 platform::ShareMode::DenyNone, f),
            0);
  uint32_t packed = 0;
  FileDate(f, packed);
  EXPECT_EQ(FindResult, 0);
  FileDateParts parts{};
  UnpackFileDate(packed, parts);
  uint16_t y, m, d, dow;
  GetDate(y, m, d, dow);
  EXPECT_EQ(parts.year, y);
  EXPECT_EQ(parts.month, m);
  EXPECT_EQ(parts.day, d);
  EXPECT_TRUE(FileDatedToday(dir.file("t.dbf")));

  // 2024-03-15 13:45:58
  uint32_t fixed = (((2024u - 1980) << 9 | 3 << 5 | 15) << 16) | (13u << 11 | 45 << 5 | 29);
  // The upper 16 bits hold the year minus 1980 from bit 9, the month from bit 5 and the day; the
  // lower 16 bits hold the hour from bit 11, the minute from bit 5 and the seconds halved. So 44,
  // 3, 15 and 13, 45, 29 unpack with seconds 29 × 2 = 58 and milliseconds 0.
  UnpackFileDate(fixed, parts);
  EXPECT_EQ(parts.year, 2024);
  EXPECT_EQ(parts.month, 3);
  EXPECT_EQ(parts.day, 15);
  EXPECT_EQ(parts.hour, 13);
  EXPECT_EQ(parts.minute, 45);
  EXPECT_EQ(parts.second, 58);
  EXPECT_EQ(parts.millisecond, 0);

  // A File that was never opened gives a packed value of zero and a nonzero FindResult.
  platform::File closed;
  FileDate(closed, packed);
  EXPECT_EQ(packed, 0u);
  EXPECT_NE(FindResult, 0);
}

TEST_F(FilesTest, FileDatedTodayIsFalseForOldOrMissingFiles) {
  dir.write("old.@S@", "x");
  struct timespec times[2] = {{946684800, 0}, {946684800, 0}};  // 2000-01-01
  // Both the access and the modification time are set back, so the file's date cannot be today.
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("old.@S@").c_str(), times, 0), 0);
  EXPECT_FALSE(FileDatedToday(dir.file("old.@S@")));
  EXPECT_FALSE(FileDatedToday(dir.file("missing")));
}

// The pattern applies to the last component only and matches names whatever their letter case; the
// folder sub.dbf stays out because faDirectory is not requested.
TEST_F(FilesTest, DirectorySearchMatchesTheLastComponent) {
  dir.write("A.DBF", "1");
  dir.write("b.dbf", "22");
  dir.write("c.mdx", "3");
  dir.write("noext", "4");
  std::filesystem::create_directory(dir.file("sub.dbf"));
  TSearchRec rec;
  std::set<std::string> names;
  // DosFindFirst and DosFindNext return zero while a name is found. The loop stops on the first
  // nonzero code, here 18, which is also left in FindResult.
  for (int32_t rc = DosFindFirst(dir.file("*.DBF"), faArchive, rec); rc == 0; rc = DosFindNext(rec))
    names.insert(rec.Name);
  EXPECT_EQ(FindResult, 18);
  DosFindClose(rec);
  EXPECT_EQ(names, (std::set<std::string>{"A.DBF", "b.dbf"}));

  names.clear();
  for (int32_t rc = DosFindFirst(dir.file("*.*"), faArchive, rec); rc == 0; rc = DosFindNext(rec))
    names.insert(rec.Name);
  // "*.*" also matches "noext", which has no dot, so all four files count and only the folder is
  // left out.
  EXPECT_EQ(names.size(), 4u);

  // "?" stands for exactly one character, so A.DBF and b.dbf both qualify; the Attr of a file
  // found includes faArchive.
  ASSERT_EQ(DosFindFirst(dir.file("?.dbf"), faArchive | faDirectory, rec), 0);
  EXPECT_EQ(rec.Attr & faArchive, faArchive);
  // A pattern that matches nothing returns 2 and stores it in FindResult; a folder that does not
  // exist returns 3.
  EXPECT_EQ(DosFindFirst(dir.file("*.xyz"), faArchive, rec), 2);
  EXPECT_EQ(FindResult, 2);
  EXPECT_EQ(DosFindFirst(dir.file("nofolder/*.dbf"), faArchive, rec), 3);
}

// What a directory search reports of one file.
struct Found {
  uint32_t attr = 0;
  uint64_t size = 0;
  // Packed date and time, compared bit for bit.
  uint32_t time = 0;
  bool operator==(const Found&) const = default;
};

// Lets a failed EXPECT_EQ on Found print all three fields.
std::ostream& operator<<(std::ostream& out, const Found& f) {
  return out << "attr " << f.attr << " size " << f.size << " time " << f.time;
}

// A name starting with a dot reports faHidden, mode 0444 reports faReadOnly, and a folder reports
// faDirectory without faArchive.
TEST_F(FilesTest, DirectorySearchReportsAttributesSizeAndTime) {
  dir.write(".hidden.dbf", "h");
  dir.write("ro.dbf", "12345");
  std::filesystem::create_directory(dir.file("sub.dbf"));
  ASSERT_EQ(::chmod(dir.file("ro.dbf").c_str(), 0444), 0);
  std::tm local{};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 58;
  local.tm_isdst = -1;
  // mktime reads the fields as local time, and tm_isdst -1 lets it choose daylight saving, so the
  // search is expected to report the file's time as local time.
  const std::time_t when = std::mktime(&local);
  const struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("ro.dbf").c_str(), times, 0), 0);

  // Maps each name found to its attributes, size and packed time; every call builds a fresh map.
  const auto search = [&](uint32_t attributes) {
    std::map<std::string, Found> found;
    TSearchRec rec;
    for (int32_t rc = DosFindFirst(dir.file("*.dbf"), attributes, rec); rc == 0; rc = DosFindNext(rec))
      found[rec.Name] = {rec.Attr, rec.Size, rec.Time};
    DosFindClose(rec);
    return found;
  };
  // 2024-03-15 13:45:58 in the DOS packed form.
  const uint32_t packed = (((2024u - 1980) << 9 | 3 << 5 | 15) << 16) | (13u << 11 | 45 << 5 | 29);
  // ro.dbf is read-only after chmod 0444 and holds the five bytes "12345".
  const Found readOnly{faArchive | faReadOnly, 5, packed};

  // Hidden files and folders only when asked for.
  auto found = search(faArchive);
  // Only ro.dbf is found, because the hidden file and the folder are reported only when their
  // attribute bits are requested.
  EXPECT_EQ(found.size(), 1u);
  EXPECT_EQ(found["ro.dbf"], readOnly);
  found = search(faArchive | faHidden | faDirectory);
  // Requesting faHidden and faDirectory adds .hidden.dbf and sub.dbf, for three names in all.
  EXPECT_EQ(found.size(), 3u);
  EXPECT_EQ(found["ro.dbf"], readOnly);
  EXPECT_EQ(found[".hidden.dbf"].attr, faArchive | faHidden);
  EXPECT_EQ(found[".hidden.dbf"].size, 1u);
  EXPECT_EQ(found["sub.dbf"].attr & (faDirectory | faArchive), faDirectory);
}

TEST_F(FilesTest, EraseFileRefusesAFileOpenInAnotherProcess) {
  dir.write("t.dbf", "keep me");
  const std::string path = dir.file("t.dbf");
  OtherProcess other([&] {
    // Static, so the handle outlives the lambda and the file stays open in the other process until
    // Release.
    static platform::File held;
    return platform::File::Open(path, platform::OpenAccess::ReadWrite,
                                platform::ShareMode::DenyNone, held) == 0;
  });
  ASSERT_TRUE(other.Ready());
  // While another process holds the file, EraseFile returns 32 and the contents stay as written.
  EXPECT_EQ(EraseFile(path), 32);
  EXPECT_EQ(dir.read("t.dbf"), "keep me");
  other.Release();
  EXPECT_EQ(EraseFile(path), 0);
  EXPECT_FALSE(FileExist(path));
}

TEST_F(FilesTest, EraseFileRefusesAFileOpenInThisProcess) {
  dir.write("t.dbf", "x");
  platform::File held;
  ASSERT_EQ(platform::File::Open(dir.file("t.dbf"), platform::OpenAccess::Read,
                                 platform::ShareMode::DenyNone, held),
            0);
  // A handle held by this process also blocks the erase. After Close the erase succeeds, and
  // erasing the file again returns 2.
  EXPECT_EQ(EraseFile(dir.file("t.dbf")), 32);
  held.Close();
  EXPECT_EQ(EraseFile(dir.file("t.dbf")), 0);
  EXPECT_EQ(EraseFile(dir.file("t.dbf")), 2);
}

TEST_F(FilesTest, EraseFilesWithoutMatchesStoresTheSearchResultOnly) {
  EngineError.message = "earlier message";
  EraseFiles(dir.file("*.tmp"));  // immediate handling is on: must not halt
  // With no file matching the mask, only the search's code 2 is stored as the error number, and
  // the earlier message is cleared.
  EXPECT_EQ(EngineError.number, 2);
  EXPECT_EQ(EngineError.message, "");
}

TEST_F(FilesTest, EraseFilesCountsFilesOpenElsewhere) {
  for (const char* n : {"a.tmp", "b.tmp", "c.tmp", "d.dat"}) dir.write(n, "x");
  const std::string a = dir.file("a.tmp"), b = dir.file("b.tmp");
  OtherProcess other([&] {
    static platform::File fa, fb;
    return platform::File::Open(a, platform::OpenAccess::Read, platform::ShareMode::DenyNone, fa) == 0 &&
           platform::File::Open(b, platform::OpenAccess::Read, platform::ShareMode::DenyNone, fb) == 0;
  });
  ASSERT_TRUE(other.Ready());
  DeferErrors deferred;
  const std::string mask = dir.file("*.tmp");
  // Each matching file that can be erased is erased. The two files the other process holds stay,
  // and the failure count goes into the message under code 5; d.dat does not match the mask.
  EraseFiles(mask);
  EXPECT_EQ(EngineError.number, 5);
  EXPECT_EQ(GetErrorMessage(), "Could not erase 2 files like " + mask);
  EXPECT_TRUE(FileExist(a));
  EXPECT_TRUE(FileExist(b));
  EXPECT_FALSE(FileExist(dir.file("c.tmp")));
  EXPECT_TRUE(FileExist(dir.file("d.dat")));
}

TEST_F(FilesTest, WildcardsAreOnlyStarAndQuestionMark) {
  dir.write("a[1].tmp", "x");
  dir.write("a1.tmp", "x");
  dir.write("b\\x.tmp", "x");
  // Brackets are plain characters in a mask, so "a[1]*" matches a[1].tmp but not a1.tmp, and the
  // upper-case extension still matches ".tmp".
  EraseFiles(dir.file("a[1]*.TMP"));
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_FALSE(FileExist(dir.file("a[1].tmp")));
  EXPECT_TRUE(FileExist(dir.file("a1.tmp")));
  // A backslash is a plain character as well, so "b\?" matches the file named b\x.
  EraseFiles(dir.file("b\\?.tmp"));
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_FALSE(FileExist(dir.file("b\\x.tmp")));
}

TEST_F(FilesTest, EraseFilesTakesAnExactPathLiterally) {
  std::filesystem::create_directory(dir.file("a*b"));
  dir.write("a*b/t.dbf", "x");
  dir.write("axb.dbf", "x");
  // With no wildcard in the last component the path is taken as given, so axb.dbf, which the star
  // would match as a wildcard, is kept.
  EraseFiles(dir.file("a*b/t.dbf"));
  EXPECT_EQ(EngineError.number, 0);
  EXPECT_FALSE(FileExist(dir.file("a*b/t.dbf")));
  EXPECT_TRUE(FileExist(dir.file("axb.dbf")));

  DeferErrors deferred;
  // Erasing one missing file stores 2 and a message naming the path.
  EraseFiles(dir.file("missing.dbf"));
  EXPECT_EQ(EngineError.number, 2);
  EXPECT_EQ(GetErrorMessage(), "Error erasing " + dir.file("missing.dbf"));
}

TEST_F(FilesTest, DiskFreeSpace) {
  // Free space is reported in kilobytes within int32_t range. A file not yet written still gives a
  // positive count, and a folder that does not exist gives 0x7FFFFFFF rather than zero.
  int32_t kb = DiskFreeKB(dir.path());
  EXPECT_GT(kb, 0);
  EXPECT_LE(kb, 0x7FFFFFFF);
  EXPECT_GT(DiskFreeKB(dir.file("not-yet-written.dbf")), 0);
  EXPECT_GT(DiskFreeOnDrive(0), 0);
  EXPECT_EQ(DiskFreeKB("/no/such/folder/at/all"), 0x7FFFFFFF);
}

TEST_F(FilesTest, UniqueFilenameMakesAPrivateEmptyFile) {
  std::string a, b;
  {
    testing_support::ScopedEnv tmp;
    tmp.Set("TMPDIR", dir.path());
    // Each call creates an empty file with mode 0600 under TMPDIR, named with the XBP prefix and
    // different each time; ScopedEnv puts TMPDIR back when the block ends.
    a = UniqueFilename();
    b = UniqueFilename();
  }
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(dir.path() + "/XBP", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FilesTest, UniqueFilenameFailureIsReported) {
  DeferErrors deferred;
  std::string path;
  {
    testing_support::ScopedEnv tmp;
    tmp.Set("TMPDIR", dir.file("missing"));
    // A TMPDIR that does not exist makes UniqueFilename return an empty name and store 2 with its
    // message.
    path = UniqueFilename();
  }
  EXPECT_EQ(path, "");
  EXPECT_EQ(EngineError.number, 2);
  EXPECT_EQ(GetErrorMessage(), "Error requesting unique file name [UniqueFilename]");
}

}  // namespace
}  // namespace xbase
