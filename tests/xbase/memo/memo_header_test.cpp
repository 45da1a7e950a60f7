/*
 * Tests memo file creation: the header bytes each layout gets from its version byte and block
 * size, the extension picked from the version, a zero block size, replacing an existing file, and
 * the error number and message when creation fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/engine_test.h"
#include "tests/support/temp_dir.h"
#include "xbase/engine/engine.h"
#include "xbase/memo/memo.h"

namespace xbase {
namespace {

using testing_support::Bytes;

class MemoHeaderTest : public testing_support::EngineTest {
 protected:
  testing_support::TempDir dir;
};

TEST_F(MemoHeaderTest, NewMemoFilesOfEachLayout) {
  ASSERT_TRUE(CreateMemoFile(dir.file("a"), 0x83, 512, "T"));
  std::string d3 = dir.read("a.DBT");
  // dBASE III: a 512-byte header holding next block 1, then one 0x1A end byte, so 513 bytes.
  ASSERT_EQ(d3.size(), 513u);
  EXPECT_EQ(d3.substr(0, 4), Bytes({1, 0, 0, 0}));
  EXPECT_EQ(d3.substr(4, 508), std::string(508, '\0'));
  EXPECT_EQ(d3[512], '\x1A');

  ASSERT_TRUE(CreateMemoFile(dir.file("f.fpt"), 0xF5, 64, "T"));
  std::string fp = dir.read("f.fpt");
  ASSERT_EQ(fp.size(), 512u);
  // FoxPro stores big-endian: next free block 8 (512 / 64), block size 64 in bytes 6-7.
  EXPECT_EQ(fp.substr(0, 8), Bytes({0, 0, 0, 8, 0, 0, 0, 64}));
  EXPECT_EQ(fp.substr(8), std::string(504, '\0'));
  ASSERT_TRUE(CreateMemoFile(dir.file("g"), 0xF5, 512, "T"));
  EXPECT_EQ(dir.read("g.FPT").substr(0, 8), Bytes({0, 0, 0, 1, 0, 0, 2, 0}));

  ASSERT_TRUE(CreateMemoFile(dir.file("Generaltemp.dbt"), 0x8B, 1024, "T"));
  // dBASE IV writes only 24 bytes: next block 1, the file stem cut to eight characters, bytes 2
  // and 1, then block size 1024 little-endian.
  EXPECT_EQ(dir.read("Generaltemp.dbt"),
            Bytes({1, 0, 0, 0, 0, 0, 0, 0, 'G', 'e', 'n', 'e', 'r', 'a', 'l', 't', 0, 0, 2, 1, 0, 4, 0, 0}));

  EXPECT_EQ(MemoExtension(0x8C), "DBT");
  EXPECT_EQ(MemoExtension(0xF5), "FPT");
  EXPECT_EQ(MemoExtension(0x30), "DBT");

  // Replaces an existing file, but never one somebody has open.
  dir.write("r.dbt", std::string(5000, 'x'));
  ASSERT_TRUE(CreateMemoFile(dir.file("r.dbt"), 0x8B, 512, "T"));
  // The 5000-byte file is cut to the 24-byte dBASE IV header.
  EXPECT_EQ(dir.read("r.dbt").size(), 24u);
  platform::File held;
  ASSERT_EQ(platform::File::Open(dir.file("r.dbt"), platform::OpenAccess::Read,
                                 platform::ShareMode::DenyNone, held),
            0);
  EXPECT_FALSE(CreateMemoFile(dir.file("r.dbt"), 0x83, 512, "Pack"));
  // Held open, creation fails with error 32 and leaves the old file as it was.
  EXPECT_EQ(EngineError.number, 32);
  EXPECT_EQ(GetErrorMessage(), "Cannot create memo file " + dir.file("r.dbt") + " [Pack]");
  EXPECT_EQ(dir.read("r.dbt").size(), 24u);
}

TEST_F(MemoHeaderTest, BlockSizeZeroStandsForTheSetting) {
  ASSERT_TRUE(CreateMemoFile(dir.file("z"), 0xF5, 0, "T"));
  // A zero block size gives the same bytes as 512 for both layouts.
  EXPECT_EQ(dir.read("z.FPT").substr(0, 8), Bytes({0, 0, 0, 1, 0, 0, 2, 0}));
  ASSERT_TRUE(CreateMemoFile(dir.file("y"), 0x8B, 0, "T"));
  EXPECT_EQ(dir.read("y.DBT").substr(20, 2), Bytes({0, 2}));
}

TEST_F(MemoHeaderTest, MissingFolderIsReported) {
  EXPECT_FALSE(CreateMemoFile(dir.file("no/such/t"), 0x8B, 512, "CreateDbf()"));
  EXPECT_EQ(EngineError.number, 2);
  // With no extension given, the reported path carries the added ".DBT".
  EXPECT_EQ(GetErrorMessage(), "Cannot create memo file " + dir.file("no/such/t.DBT") + " [CreateDbf()]");
}

}  // namespace
}  // namespace xbase
