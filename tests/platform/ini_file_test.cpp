#include "platform/os/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

using platform::EIniFileError;
using platform::TIniFile;
using testing_support::TempDir;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(IniFile, MissingFileReadsFallbackAndFirstWriteCreatesIt) {
  TempDir dir;
  TIniFile ini(dir.file("qks.ini"));
  EXPECT_EQ(ini.ReadString("Database", "Path", "none"), "none");
  EXPECT_FALSE(std::filesystem::exists(dir.file("qks.ini")));  // reading creates nothing

  ini.WriteString("Database", "Path", "/opt/kestrane/data/");
  EXPECT_EQ(dir.read("qks.ini"), "[Database]\nPath=/opt/kestrane/data/\n");
  EXPECT_EQ(ini.ReadString("Database", "Path", ""), "/opt/kestrane/data/");
  // A new file gets the permissions the umask leaves, not the temporary's 0600.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ModeOf(dir.file("qks.ini")), 0666 & ~mask);
}

TEST(IniFile, ReadsNamesWithoutLetterCaseAndValuesAsStored) {
  TempDir dir;
  dir.write("qks.ini",
            "; settings\r\n"
            "Path=before any section\r\n"
            "[Other]\r\n"
            "Path=/wrong/\r\n"
            "[ database ]\r\n"
            "  PATH =  /srv/share/data   \r\n"
            "Empty=\r\n"
            "Quoted=\"/with blanks/ \"\r\n"
            "NoSeparator=/srv/data\r\n"
            "not an entry\r\n"
            "[DATABASE]\r\n"
            "Later=only in the second section of the name\r\n");
  TIniFile ini(dir.file("qks.ini"));
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {"Database", "Path", "/srv/share/data"},         // blanks around name and value dropped
      {"DATABASE", "path", "/srv/share/data"},         // letter case of names ignored
      {"Database", "Empty", ""},                       // an empty value is not the fallback
      {"Database", "Quoted", "/with blanks/ "},        // one pair of quotes removed
      {"Database", "NoSeparator", "/srv/data"},        // no separator added
      {"Database", "Later", "fallback"},               // the first section of a name answers
      {"Database", "not an entry", "fallback"},
      {"Other", "Path", "/wrong/"},
      {"Missing", "Path", "fallback"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ini.ReadString(c.section, c.key, "fallback"), c.expected) << c.section << "/" << c.key;
}

TEST(IniFile, WritingKeepsEveryOtherLineAsItIs) {
  TempDir dir;
  const std::string before =
      "; Kestrane settings\r\n"
      "[Window]\r\n"
      "Left = 10   ; position\r\n"
      "\r\n"
      "[database]\r\n"
      "path=/old/\r\n"
      "Extra=kept\r\n"
      "\r\n"
      "[Printer]\r\n"
      "Name=Laser";  // no line end at the end of the file
  dir.write("qks.ini", before);
  TIniFile ini(dir.file("qks.ini"));

  // An existing entry changes in place and keeps the file's spelling of its key.
  ini.WriteString("Database", "Path", "/new/");
  std::string expected = before;
  expected.replace(expected.find("path=/old/"), 10, "path=/new/");
  EXPECT_EQ(dir.read("qks.ini"), expected);

  // A new entry goes after the section's last entry, before its blank lines.
  ini.WriteString("DATABASE", "User", "smith");
  expected.insert(expected.find("Extra=kept\r\n") + 12, "User=smith\r\n");
  EXPECT_EQ(dir.read("qks.ini"), expected);

  // A new section goes at the end, after a blank line, with the file's line ends.
  ini.WriteString("Help", "File", "Help/Kestrane.html");
  expected += "\r\n\r\n[Help]\r\nFile=Help/Kestrane.html\r\n";
  EXPECT_EQ(dir.read("qks.ini"), expected);

  // An entry in the last section, which had no line end.
  ini.WriteString("Printer", "Copies", "2");
  expected.insert(expected.find("Name=Laser") + 10, "\r\nCopies=2");
  EXPECT_EQ(dir.read("qks.ini"), expected);
  EXPECT_EQ(ini.ReadString("printer", "copies", ""), "2");
}

TEST(IniFile, WriteKeepsPermissionsAndALinkStaysALink) {
  TempDir dir;
  dir.write("real.ini", "[Database]\nPath=/a/\n");
  ASSERT_EQ(chmod(dir.file("real.ini").c_str(), 0640), 0);
  ASSERT_EQ(symlink(dir.file("real.ini").c_str(), dir.file("qks.ini").c_str()), 0);

  TIniFile(dir.file("qks.ini")).WriteString("Database", "Path", "/b/");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("qks.ini")));
  EXPECT_EQ(dir.read("real.ini"), "[Database]\nPath=/b/\n");
  EXPECT_EQ(ModeOf(dir.file("real.ini")), 0640u);
  // No temporary file stays behind.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 2);
}

TEST(IniFile, FailedWritesAreReportedAndChangeNothing) {
  TempDir dir;
  const std::string before = "[Database]\nPath=/a/\n";

  // A read-only file, refused even for the superuser.
  dir.write("readonly.ini", before);
  ASSERT_EQ(chmod(dir.file("readonly.ini").c_str(), 0444), 0);
  TIniFile readonly(dir.file("readonly.ini"));
  try {
    readonly.WriteString("Database", "Path", "/b/");
    ADD_FAILURE() << "a read-only file was written";
  } catch (const EIniFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + dir.file("readonly.ini"));
  }
  EXPECT_EQ(dir.read("readonly.ini"), before);
  EXPECT_EQ(readonly.ReadString("Database", "Path", ""), "/a/");

  // A folder that does not exist.
  EXPECT_THROW(TIniFile(dir.file("missing/qks.ini")).WriteString("Database", "Path", "/b/"), EIniFileError);

  // A value with a line break would add a line of its own.
  dir.write("qks.ini", before);
  EXPECT_THROW(TIniFile(dir.file("qks.ini")).WriteString("Database", "Path", "/b/\n[Evil]"), EIniFileError);
  EXPECT_EQ(dir.read("qks.ini"), before);

  // A file that exists but cannot be read is not replaced by one entry.
  ASSERT_EQ(mkdir(dir.file("folder.ini").c_str(), 0755), 0);
  EXPECT_THROW(TIniFile(dir.file("folder.ini")).WriteString("Database", "Path", "/b/"), EIniFileError);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.ini")));

  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 3);  // no temporary file left
}

}  // namespace
