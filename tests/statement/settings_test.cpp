/*
 * Tests how AppSettings reads and stores the data path in qks.ini inside the folder it is given,
 * and how EnsureDataFolder makes that folder. ReadDataPath answers the path plus two flags:
 * `defaulted` when it filled in "<folder>/data/" for a missing or empty Path, and `writeError`
 * naming qks.ini when storing that default failed. The default is still used when it cannot be
 * stored. StoreDataFolder rewrites only the Path key, with a trailing slash added, and keeps every
 * other line. Section and key names match whatever their case.
 */
#include "statement/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/os/ini_file.h"
#include "tests/support/temp_dir.h"

namespace {

using statement::AppSettings;
using testing_support::TempDir;

TEST(ProgramFolder, IsTheFolderOfTheRunningTestWithATrailingSlash) {
  const std::string folder = statement::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  char exe[4096];
  // readlink does not end the text with a NUL, so one byte is kept free for the `exe[n] = 0`
  // below.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  EXPECT_EQ(folder + std::filesystem::path(exe).filename().string(), std::string(exe));
}

TEST(Settings, NoSettingsFileWritesTheDefaultFolder) {
  TempDir dir;
  AppSettings settings(dir.path());
  const auto read = settings.ReadDataPath();
  EXPECT_EQ(read.dataPath, dir.path() + "/data/");
  EXPECT_TRUE(read.defaulted);
  EXPECT_EQ(read.writeError, "");
  // The written file holds only the Database section and its Path key, and the path keeps its
  // trailing slash.
  EXPECT_EQ(dir.read("qks.ini"), "[Database]\nPath=" + dir.path() + "/data/\n");
  // The next read takes the stored value without writing.
  const auto again = settings.ReadDataPath();
  EXPECT_FALSE(again.defaulted);
  EXPECT_EQ(again.dataPath, dir.path() + "/data/");
}

TEST(Settings, EmptyPathIsReplacedAndTheOtherLinesKept) {
  TempDir dir;
  // The lower-case "[database]" and "path=" with an empty value count as a missing path.
  dir.write("qks.ini", "; office settings\n[Printer]\nName=Laser\n[database]\npath=\n");
  const auto read = AppSettings(dir.path()).ReadDataPath();
  EXPECT_TRUE(read.defaulted);
  EXPECT_EQ(read.dataPath, dir.path() + "/data/");
  const std::string text = dir.read("qks.ini");
  EXPECT_NE(text.find("; office settings\n[Printer]\nName=Laser\n"), std::string::npos) << text;
  // Reading back through TIniFile under the canonical names finds the new value; the "?" default
  // would show that the key was lost.
  EXPECT_EQ(platform::TIniFile(dir.file("qks.ini")).ReadString("Database", "Path", "?"), dir.path() + "/data/");
}

TEST(Settings, APathWithoutTrailingSeparatorIsUsedAsStored) {
  TempDir dir;
  dir.write("qks.ini", "[DATABASE]\nPATH=/srv/office/matters\n");
  const auto read = AppSettings(dir.path()).ReadDataPath();
  EXPECT_FALSE(read.defaulted);
  EXPECT_EQ(read.dataPath, "/srv/office/matters");
  // TablePath just joins the strings, so "/srv/office/matters" plus "General.dbf" gives
  // "/srv/office/mattersGeneral.dbf". TableFolder of the same path gives "/srv/office".
  EXPECT_EQ(statement::TablePath(read.dataPath, "General.dbf"), "/srv/office/mattersGeneral.dbf");
  EXPECT_EQ(statement::TableFolder(read.dataPath), "/srv/office");
  // A usable stored value is never written back.
  EXPECT_EQ(dir.read("qks.ini"), "[DATABASE]\nPATH=/srv/office/matters\n");
}

TEST(Settings, AChosenFolderIsStoredWithItsSeparatorAndOtherSectionsKept) {
  TempDir dir;
  dir.write("qks.ini", "[Window]\nState=2\n[Database]\nPath=/old/\n[Last]\nx=1\n");
  AppSettings settings(dir.path());
  // "/mnt/share/kes" is stored as "/mnt/share/kes/", and an already slashed path is stored
  // unchanged. The second store replaces the first inside its own section, so [Window] and [Last]
  // stay where they were.
  EXPECT_EQ(settings.StoreDataFolder("/mnt/share/kes"), "/mnt/share/kes/");
  EXPECT_EQ(settings.StoreDataFolder("/mnt/share/kes2/"), "/mnt/share/kes2/");
  EXPECT_EQ(dir.read("qks.ini"), "[Window]\nState=2\n[Database]\nPath=/mnt/share/kes2/\n[Last]\nx=1\n");
  EXPECT_EQ(settings.ReadDataPath().dataPath, "/mnt/share/kes2/");
}

TEST(Settings, AReadOnlySettingsFileIsReportedAndTheDefaultStillUsed) {
  // Permission bits do not stop root, so the refusal could not happen.
  if (geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  TempDir dir;
  dir.write("qks.ini", "[Database]\n");
  ASSERT_EQ(chmod(dir.file("qks.ini").c_str(), 0444), 0);
  // The folder is made read-only too, so no file can be created in it either.
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  AppSettings settings(dir.path());
  const auto read = settings.ReadDataPath();
  EXPECT_EQ(read.dataPath, dir.path() + "/data/");
  EXPECT_NE(read.writeError.find("qks.ini"), std::string::npos) << read.writeError;
  EXPECT_THROW(settings.StoreDataFolder("/elsewhere"), platform::EIniFileError);
  // Gives the folder write permission back. The file must still hold only what was put there, so
  // the failed writes changed nothing.
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(dir.read("qks.ini"), "[Database]\n");
}

TEST(Settings, ASettingsFileThatCannotBeWrittenIsReported) {
  // A folder that cannot hold files (here: below a plain file) fails the
  // same way for every user, root included.
  TempDir dir;
  dir.write("plainfile", "x");
  AppSettings settings(dir.file("plainfile"));
  const auto read = settings.ReadDataPath();
  // The default is built on the given folder even though nothing can be created below it.
  EXPECT_EQ(read.dataPath, dir.file("plainfile") + "/data/");
  EXPECT_TRUE(read.defaulted);
  EXPECT_NE(read.writeError.find("qks.ini"), std::string::npos) << read.writeError;
  EXPECT_THROW(settings.StoreDataFolder("/elsewhere"), platform::EIniFileError);
}

TEST(DataFolder, AMissingFolderIsCreatedAndAnExistingOneLeftAlone) {
  TempDir dir;
  const std::string dataPath = dir.path() + "/office/data/";
  // Both missing levels, "office" and "data", are created, and the trailing slash is accepted.
  auto first = statement::EnsureDataFolder(dataPath);
  EXPECT_EQ(first.result, statement::FolderResult::Created);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/office/data"));
  EXPECT_EQ(statement::EnsureDataFolder(dataPath).result, statement::FolderResult::Exists);
}

TEST(DataFolder, AFolderThatCannotBeMadeIsReported) {
  TempDir dir;
  dir.write("plainfile", "x");
  // A path below a plain file cannot be created, and the outcome carries a non-empty error text.
  auto outcome = statement::EnsureDataFolder(dir.path() + "/plainfile/data/");
  EXPECT_EQ(outcome.result, statement::FolderResult::Failed);
  EXPECT_FALSE(outcome.error.empty());
}

}  // namespace
