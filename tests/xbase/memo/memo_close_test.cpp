// Memo files whose close or flush fails, as a network file system fails them
// when it could not complete the writes before: closing an open memo file
// and writing a new one report the failure with the file's name, and a
// memo write whose flush fails lets the memo file's append lock go.  This
// program puts its own close() and fdatasync() in front of the C library's,
// so that the close of a chosen file fails after the file was closed, and
// its flush fails.
#include <gtest/gtest.h>

#include <errno.h>
#include <unistd.h>

#include <functional>
#include <filesystem>
#include <string>

#include "tests/support/failing_syncs.h"
#include "tests/support/other_process.h"
#include "tests/support/real_call.h"
#include "tests/xbase/memo/memo_test_support.h"

// Closes of the files whose syncs fail fail the same way, after the file
// was closed.
extern "C" int close(int fd) {
  using CloseFunction = int (*)(int);
  static const auto real = testing_support::RealCall<CloseFunction>("close");
  const int error = testing_support::SyncFailureFor(fd);
  const int rc = real(fd);
  if (error == 0 || rc != 0) return rc;
  errno = error;
  return -1;
}

namespace xbase {
namespace {

using memo_testing::MemoAppendOfAnotherWorkstation;
using memo_testing::MakeMemoTable;

class MemoCloseTest : public testing_support::EngineTest {
 protected:
  void TearDown() override {
    testing_support::FailSyncs({}, 0);
    CloseAll();
    EngineTest::TearDown();
  }
  static void FailCloses(const std::string& name, int error) { testing_support::FailSyncs(name, error); }

  testing_support::TempDir dir;
};

TEST_F(MemoCloseTest, AFailedCloseOfTheMemoFileIsReported) {
  struct Case {
    uint8_t version;
    int error;
    uint16_t number;
  };
  for (const Case& c : {Case{0x83, EIO, 31}, Case{0x8B, ENOSPC, 101}, Case{0xF5, EIO, 31}}) {
    SCOPED_TRACE(int{c.version});
    const std::string memo = MakeMemoTable(dir.file("t.dbf"), c.version, {"a"});
    UseTable(dir.file("t.dbf"));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    FailCloses(memo.substr(memo.rfind('/')), c.error);
    CloseMemofile();
    FailCloses({}, 0);
    EXPECT_EQ(EngineError.number, c.number);
    EXPECT_EQ(GetErrorMessage(), memo + " [CloseMemofile]");
    EXPECT_EQ(CurrentDbfArea()->Memo, nullptr);
    CloseArea();
    // The file was closed all the same: nobody holds it.
    ClearError();
    UseTable(dir.file("t.dbf"), UseOptions().Exclusive());
    EXPECT_EQ(EngineError.number, 0) << GetErrorMessage();
    CloseArea();
  }
}

TEST_F(MemoCloseTest, AFailedCloseOfANewMemoFileIsReported) {
  for (const uint8_t version : {0x83, 0x8B, 0xF5}) {
    SCOPED_TRACE(int{version});
    const std::string name = version == 0xF5 ? "new.FPT" : "new.DBT";
    FailCloses("/" + name, EIO);
    ClearError();
    EXPECT_FALSE(CreateMemoFile(dir.file("new"), version, 512, "Op"));
    FailCloses({}, 0);
    EXPECT_EQ(EngineError.number, 31);
    EXPECT_EQ(GetErrorMessage(), dir.file(name) + " [Op]");
    std::filesystem::remove(dir.file(name));
  }
  // A table with memo fields whose new memo file failed is not created.
  FailCloses("/t.dbt", EIO);
  EXPECT_FALSE(testing_support::MakeTable(dir.file("t.dbf"), {{"NOTE", 'M', 10}}, {}));
  FailCloses({}, 0);
  EXPECT_EQ(EngineError.number, 31);
  EXPECT_FALSE(std::filesystem::exists(dir.file("t.dbf")));
}

// A memo write whose flush fails is reported, in raise mode by raising; the
// append lock of the memo file is gone before the report, so another
// workstation appends its memo at once instead of waiting for a lock that
// nobody would release.
TEST_F(MemoCloseTest, AMemoWriteWhoseFlushFailsLetsTheAppendLockGo) {
  struct Case {
    const char* writer;
    uint8_t version;
    std::function<int32_t()> write;
  };
  const Case cases[] = {
      {"AddMemo", 0x83, [] {
         std::string text = "the text";
         return AddMemo(text);
       }},
      {"AddMemo", 0x8B, [] {
         std::string text = "the text";
         return AddMemo(text);
       }},
      {"stream", 0x8B, [] { return memo_testing::WriteMemo("the text"); }},
      {"stream", 0xF5, [] { return memo_testing::WriteMemo("the text"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.writer) + " " + std::to_string(int{c.version}));
    const std::string memo = MakeMemoTable(dir.file("t.dbf"), c.version, {"a"});
    UseTable(dir.file("t.dbf"));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    FailCloses(memo.substr(memo.rfind('/')), EIO);
    const bool immediate = SetProcessImmediately(true);
    const bool raise = SetRaiseMode(true);
    std::string raised;
    try {
      c.write();
    } catch (const EXbError& e) {
      raised = e.what();
    }
    FailCloses({}, 0);
    SetRaiseMode(raise);
    SetProcessImmediately(immediate);
    EXPECT_NE(raised.find(memo), std::string::npos) << raised;
    EXPECT_EQ(MemoAppendOfAnotherWorkstation(dir.file("t.dbf")), 0) << "17: the append lock was kept";
    ClearError();
    CloseAll();
  }
}

}  // namespace
}  // namespace xbase
