/*
 * These tests check two things: FindOnDisk's lookup of a path whatever its letter case, and
 * RenamePlan, a list of from→to renames. Check vets a plan before anything moves: every source
 * exists, no target exists in any case unless an earlier step frees it, no two targets share a
 * name ignoring case, and no file is open in another process. Run does the renames in order and,
 * on a failure, puts the finished ones back in reverse order. Run can take its own rename function
 * returning a DOS error code; the tests use it to count steps or to fail one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "convert/files.h"
#include "convert/rename_plan.h"
#include "platform/os/file.h"
#include "tests/support/other_process.h"
#include "tests/support/temp_dir.h"

namespace {

using convert::FindOnDisk;
using convert::RenamePlan;
using testing_support::TempDir;

// The folder's files and their contents.
std::map<std::string, std::string> Listing(const TempDir& dir, const std::vector<std::string>& names) {
  // Only names that exist go into the map, so a renamed-away or never-made file is absent rather
  // than empty, and comparing two listings shows any move.
  std::map<std::string, std::string> files;
  for (const std::string& name : names) {
    if (platform::PathExists(dir.file(name))) files[name] = dir.read(name);
  }
  return files;
}

// The path's case differs from the file on disk; a missing file and an empty path both give an
// empty string.
TEST(FindOnDisk, FindsANameWhateverItsLetterCase) {
  TempDir dir;
  dir.write("GENERAL.DBF", "table");
  dir.write("General.DBT", "memo");
  EXPECT_EQ(FindOnDisk(dir.file("General.dbf")), dir.file("GENERAL.DBF"));
  EXPECT_EQ(FindOnDisk(dir.file("general.dbt")), dir.file("General.DBT"));
  EXPECT_EQ(FindOnDisk(dir.file("General.mdx")), "");
  EXPECT_EQ(FindOnDisk(""), "");
}

// On a case-sensitive file system both spellings can exist at once; the exact one must be chosen.
TEST(FindOnDisk, PrefersTheExactName) {
  TempDir dir;
  dir.write("Support.dbt", "lower");
  dir.write("Support.DBT", "upper");
  EXPECT_EQ(FindOnDisk(dir.file("Support.DBT")), dir.file("Support.DBT"));
  EXPECT_EQ(FindOnDisk(dir.file("Support.dbt")), dir.file("Support.dbt"));
}

class RenamePlanTest : public ::testing::Test {
 protected:
  // The first two renames move the old files to backups, and the last two move the temp files onto
  // the names just freed. So the third and fourth targets exist when Check runs, and Check must
  // accept them because earlier steps clear them.
  void SetUp() override {
    dir.write("General.dbf", "old table");
    dir.write("General.DBT", "old memo");
    dir.write("Generaltemp.dbf", "new table");
    dir.write("Generaltemp.dbt", "new memo");
    plan.Add(dir.file("General.dbf"), dir.file("GeneralBUv6.dbf"));
    plan.Add(dir.file("General.DBT"), dir.file("GeneralBUv6.DBT"));
    plan.Add(dir.file("Generaltemp.dbf"), dir.file("General.dbf"));
    plan.Add(dir.file("Generaltemp.dbt"), dir.file("General.DBT"));
  }
  std::map<std::string, std::string> Files() const { return Listing(dir, names); }

  TempDir dir;
  RenamePlan plan;
  // The lowercase "generalbuv6.dbt" is listed so that the backup written in a different case by
  // one test is seen.
  const std::vector<std::string> names = {"General.dbf",     "General.DBT",     "Generaltemp.dbf",
                                          "Generaltemp.dbt", "GeneralBUv6.dbf", "GeneralBUv6.DBT",
                                          "generalbuv6.dbt"};
};

TEST_F(RenamePlanTest, RenamesInOrderOntoNamesItFreedItself) {
  EXPECT_EQ(plan.Check(), "");
  const convert::RenameResult result = plan.Run();
  EXPECT_TRUE(result.done) << result.message;
  // On success the temp names are gone, leaving exactly four files with their contents swapped as
  // planned.
  EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"GeneralBUv6.dbf", "old table"},
                                                         {"GeneralBUv6.DBT", "old memo"},
                                                         {"General.dbf", "new table"},
                                                         {"General.DBT", "new memo"}}));
}

// "generalbuv6.dbt" clashes with the target GeneralBUv6.DBT only when case is ignored; Run must
// refuse before its rename function is called even once.
TEST_F(RenamePlanTest, AnExistingTargetInAnyLetterCaseStopsThePlanBeforeAnyRename) {
  dir.write("generalbuv6.dbt", "earlier backup");
  const auto before = Files();
  EXPECT_NE(plan.Check().find("generalbuv6.dbt\" exists already"), std::string::npos) << plan.Check();
  int renames = 0;
  const convert::RenameResult result = plan.Run([&](const std::string& from, const std::string& to) {
    ++renames;
    return convert::RenameKeepingExisting(from, to);
  });
  EXPECT_FALSE(result.done);
  EXPECT_FALSE(result.changed);
  EXPECT_NE(result.message.find("No file was renamed."), std::string::npos) << result.message;
  EXPECT_EQ(renames, 0);
  EXPECT_EQ(Files(), before);
}

TEST_F(RenamePlanTest, AMissingSourceOrTwoTargetsOfOneNameStopThePlan) {
  RenamePlan missing = plan;
  // General.mdx was never written, so the extra step has no source.
  missing.Add(dir.file("General.mdx"), dir.file("GeneralBUv6.mdx"));
  EXPECT_NE(missing.Check().find("General.mdx\" was not found"), std::string::npos) << missing.Check();
  RenamePlan twice;
  twice.Add(dir.file("General.dbf"), dir.file("x.dbf"));
  // "x.dbf" and "X.DBF" are one name ignoring case, so Run must refuse and create neither.
  twice.Add(dir.file("Generaltemp.dbf"), dir.file("X.DBF"));
  EXPECT_NE(twice.Check().find("would be the name of two files"), std::string::npos) << twice.Check();
  EXPECT_FALSE(twice.Run().done);
  EXPECT_FALSE(platform::PathExists(dir.file("x.dbf")));
}

// A rename that fails at each step in turn: the steps before it are put
// back, so the folder is as it was.
TEST_F(RenamePlanTest, AFailurePartWayPutsBackWhatWasRenamed) {
  const auto before = Files();
  // The counter counts every call, put-backs included. With failing = 2, calls 0 and 1 rename,
  // call 2 fails, and the put-backs are calls 3 and 4, which succeed. The folder is restored each
  // time, so the same plan starts afresh on the next pass.
  for (int failing = 0; failing < 4; ++failing) {
    SCOPED_TRACE(failing);
    int step = 0;
    const convert::RenameResult result = plan.Run([&](const std::string& from, const std::string& to) -> uint16_t {
      if (step++ == failing) return platform::dos::kAccessDenied;
      return convert::RenameKeepingExisting(from, to);
    });
    EXPECT_FALSE(result.done);
    EXPECT_FALSE(result.changed);
    EXPECT_NE(result.message.find("Error # 5"), std::string::npos) << result.message;
    // When the first step fails nothing has moved yet, so the message differs from a failure later
    // on.
    EXPECT_NE(result.message.find(failing == 0 ? "No file was renamed." : "have their names back"),
              std::string::npos)
        << result.message;
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(RenamePlanTest, APutBackThatFailsIsReportedWithTheNamesFilesHaveNow) {
  int step = 0;
  const convert::RenameResult result = plan.Run([&](const std::string& from, const std::string& to) -> uint16_t {
    ++step;
    if (step == 3 || step == 4) return platform::dos::kAccessDenied;  // the third rename and the first put-back
    return convert::RenameKeepingExisting(from, to);
  });
  EXPECT_FALSE(result.done);
  // changed is true because General.DBT stays under its backup name; the put-back for the first
  // rename then restores General.dbf.
  EXPECT_TRUE(result.changed);
  EXPECT_NE(result.message.find("General.DBT\" is now named \"" + dir.file("GeneralBUv6.DBT")), std::string::npos)
      << result.message;
  EXPECT_TRUE(platform::PathExists(dir.file("General.dbf")));  // the second put-back worked
}

TEST_F(RenamePlanTest, AFileAnotherProcessHasOpenStopsThePlanBeforeAnyRename) {
  const std::string memo = dir.file("General.DBT");
  // The other process opens the memo for reading with no share restriction, yet Run must still
  // refuse it. After Release, the same plan must succeed.
  testing_support::OtherProcess other([&] {
    // The static handle outlives the lambda, so the file stays open until Release.
    static platform::File held;
    return platform::File::Open(memo, platform::OpenAccess::Read, platform::ShareMode::DenyNone, held) == 0;
  });
  ASSERT_TRUE(other.Ready());
  const auto before = Files();
  const convert::RenameResult result = plan.Run();
  EXPECT_FALSE(result.done);
  EXPECT_NE(result.message.find("General.DBT\" is in use by another workstation"), std::string::npos)
      << result.message;
  EXPECT_EQ(Files(), before);
  other.Release();
  EXPECT_TRUE(plan.Run().done);
}

}  // namespace
