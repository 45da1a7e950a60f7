// The converter programs themselves, run as the user runs them: from a
// folder of their own, on the offscreen platform, where their messages go
// to standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/convert/convert_fixture.h"

namespace {

using testing_support::StoredTable;

// Ended holds how the program finished: status is its exit code when it exited normally and -1
// when a signal ended it, so a crash matches no expected status; stderrText is everything it wrote
// to standard error.
struct Ended {
  int status = -1;
  std::string stderrText;
};

class Programs : public testing_support::ConvertTest {
 protected:
  // Copies the program into the test's folder and runs it there.
  Ended Run(const std::string& built) {
    // The copy keeps the built file's name and sits in the test's own folder, where Data() and the
    // tables are made.
    const std::string program = dir.file(std::filesystem::path(built).filename().string());
    std::filesystem::copy_file(built, program, std::filesystem::copy_options::overwrite_existing);
    // The standard error file sits beside the test folder, not inside it, so it never shows up in
    // a Folder(Data()) snapshot.
    const std::string errPath = dir.path() + ".stderr";
    const pid_t pid = ::fork();
    // In the child, standard error goes to the file, the offscreen platform is set, and the
    // program runs with no arguments; if execl fails, the child ends with 127.
    if (pid == 0) {
      const int fd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, 2);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    Ended ended;
    ended.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    ended.stderrText = testing_support::FileBytes(errPath);
    // The file is removed once read, so nothing is left beside the folder.
    std::filesystem::remove(errPath);
    return ended;
  }
  // Calling Data() again is harmless: mkdir fails on an existing folder and the same path comes
  // back.
  std::string Data() {
    const std::string data = dir.file("data");
    ::mkdir(data.c_str(), 0755);
    return data;
  }
};

// A table with 21 fields should come back with 22, both tables should get a BUv6 backup, the memo
// should survive, and success should write nothing that names the program's caption.
TEST_F(Programs, KSConvtConvertsTheDataFolderBelowItAndEndsWithoutAWord) {
  MakeOldTable(Data(), "General.dbf", "General.dbf", 21, {{{{"matter", "A"}, {"plainfiff", "memo"}}}});
  MakeOldTable(Data(), "Support.dbf", "Support.dbf", 32, {{{{"matter", "A"}}}});
  const Ended ended = Run(KSCONVT_PATH);
  EXPECT_EQ(ended.status, 0) << ended.stderrText;
  EXPECT_EQ(ended.stderrText.find("Convert Kestrane"), std::string::npos) << ended.stderrText;
  EXPECT_EQ(StoredTable(dir.file("data/General.dbf")).fields.size(), 22u);
  EXPECT_TRUE(platform::PathExists(dir.file("data/GeneralBUv6.dbf")));
  EXPECT_TRUE(platform::PathExists(dir.file("data/SupportBUv6.dbf")));
  EXPECT_EQ(Memos(dir.file("data/General.dbf"), "plainfiff"), std::vector<std::string>{"memo"});
}

TEST_F(Programs, KSConvtSaysSoAndFailsWhenAnotherWorkstationHasATableOpen) {
  MakeOldTable(Data(), "General.dbf", "General.dbf", 21, {{{{"matter", "A"}}}});
  const std::string general = dir.file("data/General.dbf");
  // The snapshot is taken before the other process opens the table, so a failed run must leave the
  // folder exactly as it was made.
  const auto before = Folder(Data());
  testing_support::TableOpenElsewhere other(general);
  ASSERT_TRUE(other.Ready());
  const Ended ended = Run(KSCONVT_PATH);
  EXPECT_EQ(ended.status, 1);
  EXPECT_NE(ended.stderrText.find("Convert Kestrane Data  to Ver.1.0.5: \"" + general +
                                  "\" is in use by another workstation."),
            std::string::npos)
      << ended.stderrText;
  EXPECT_EQ(Folder(Data()), before);
}

// Three runs in one folder: with no table it fails and claims no success; with a 10-field table it
// succeeds with 11 fields; a third run finds nothing to do and must leave the backup from the
// second run byte for byte.
TEST_F(Programs, KSexpConvtReportsSuccessOnlyAfterASuccessfulRun) {
  Ended ended = Run(KSEXPCONVT_PATH);
  EXPECT_EQ(ended.status, 1);
  EXPECT_NE(ended.stderrText.find("d_business.dbf\" was not found. Nothing was changed."), std::string::npos)
      << ended.stderrText;
  EXPECT_EQ(ended.stderrText.find("Successfully"), std::string::npos);

  MakeOldTable(dir.path(), "d_business.dbf", "D_business.dbf", 10, {{{{"matter", "A"}, {"capital", "12.5"}}}});
  ended = Run(KSEXPCONVT_PATH);
  EXPECT_EQ(ended.status, 0) << ended.stderrText;
  EXPECT_NE(ended.stderrText.find("Convert Kestrane Data  to Ver.1.0.9: Data Converted Successfully"),
            std::string::npos)
      << ended.stderrText;
  EXPECT_EQ(StoredTable(dir.file("d_business.dbf")).fields.size(), 11u);

  const std::string backup = testing_support::FileBytes(dir.file("d_businessBUv9.dbf"));
  ended = Run(KSEXPCONVT_PATH);
  EXPECT_EQ(ended.status, 0);
  EXPECT_NE(ended.stderrText.find("has the current layout already"), std::string::npos) << ended.stderrText;
  EXPECT_EQ(ended.stderrText.find("Successfully"), std::string::npos);
  EXPECT_EQ(testing_support::FileBytes(dir.file("d_businessBUv9.dbf")), backup);
}

}  // namespace
