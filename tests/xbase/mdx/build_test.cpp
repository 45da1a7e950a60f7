#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/os/file.h"
#include "tests/support/other_process.h"
#include "tests/support/scoped_env.h"
#include "tests/xbase/mdx/mdx_fixture.h"

namespace xbase {
namespace {

using testing_support::BuildKey;
using testing_support::BuildRow;
using testing_support::EntryRecords;
using testing_support::ExpectedEntries;
using testing_support::FiveTags;
using testing_support::Tag;
using testing_support::TagEntry;
using testing_support::TagReport;
using testing_support::ValidateTag;

namespace fs = std::filesystem;

class MdxBuildTest : public testing_support::MdxTest {
 protected:
  void TearDown() override {
    SetIndexProgress({}, 0);
    MdxTest::TearDown();
  }
  std::vector<BuildRow> RandomRows(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<BuildRow> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back(testing_support::RandomBuildRow(random));
    return rows;
  }
  void UseRows(const std::vector<BuildRow>& rows, bool exclusive = false) {
    ASSERT_TRUE(testing_support::MakeBuildTable(dir.file("T.DBF"), rows));
    UseTable(dir.file("T.DBF"), UseOptions().Exclusive(exclusive));
    ASSERT_EQ(EngineError.number, 0);
  }
  // The record numbers of the controlling order, walked by the table layer.
  static std::vector<uint32_t> EngineWalk(const std::string& tag) {
    std::vector<uint32_t> records;
    SetOrderToTag(tag);
    for (GoTop(); !dEOF() && records.size() <= 100000; SKIP(1)) records.push_back(static_cast<uint32_t>(RecNo()));
    return records;
  }
  // The XBP files in a folder.
  static int RunFiles(const std::string& folder) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder)) n += entry.path().filename().string().rfind("XBP", 0) == 0;
    return n;
  }
  std::string mdx() const { return dir.file("T.MDX"); }
};

// Five kinds of tag over 20,000 random rows: the file is sound, holds
// exactly the rows' entries in order, and another reader walks each tag in
// the same order as the table layer.
TEST_F(MdxBuildTest, BuildsEveryKindOfTagOver20000RandomRows) {
  const std::vector<BuildRow> rows = RandomRows(20000, 7);
  UseRows(rows);
  ASSERT_TRUE(MakeAndSetIndex(FiveTags(), "")) << GetErrorMessage();
  const auto positive = [](const BuildRow& r) { return r.amt > 0; };
  const struct {
    const char* tag;
    std::vector<TagEntry> expected;
  } cases[] = {
      {"BYNAME", ExpectedEntries(rows, BuildKey::Name, 'C')},
      {"BYAMT", ExpectedEntries(rows, BuildKey::Amt, 'N')},
      {"BYDAY", ExpectedEntries(rows, BuildKey::Day, 'D', true)},
      {"BYCODE", ExpectedEntries(rows, BuildKey::Code, 'C', false, true)},
      {"POSNAME", ExpectedEntries(rows, BuildKey::Name, 'C', false, false, positive)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const TagReport report = ValidateTag(mdx(), c.tag, c.expected);
    EXPECT_TRUE(report.Sound()) << report.Problems();
    EXPECT_EQ(report.entries, c.expected);
    EXPECT_GT(report.depth, 1u);
    EXPECT_EQ(EngineWalk(c.tag), EntryRecords(c.expected));
  }
  EXPECT_EQ(cases[3].expected.size(), 300u);  // one entry per code
  SKIP_WITHOUT_INDEX_DUMP();
  for (const auto& c : cases) EXPECT_EQ(testing_support::DumpedRecords(mdx(), c.tag), EntryRecords(c.expected)) << c.tag;
}

// A build leaves a quarter of each page free: keys appended later at
// random find room in their leaf, so that 10% more rows grow the file by
// far less than the splits of full pages would (about as much again).
TEST_F(MdxBuildTest, BuiltPagesLeaveRoomSoTheFileGrowsWithTheRows) {
  std::vector<BuildRow> rows = RandomRows(3000, 17);
  UseRows(rows, true);
  ASSERT_TRUE(MakeAndSetIndex({Tag("BYNAME", "NAME")}, "")) << GetErrorMessage();
  const std::size_t built = fs::file_size(mdx());
  // NAME C20: items of 24 bytes, 42 to a page, 32 taken by the build.
  const TagReport report = ValidateTag(mdx(), "BYNAME");
  ASSERT_TRUE(report.Sound()) << report.Problems();
  EXPECT_EQ(report.keysPerPage, 42);
  EXPECT_GE(report.pages, 3000u / 32);
  EXPECT_LE(report.pages, 3000u / 32 + 6);
  std::mt19937 random(18);
  for (int i = 0; i < 300; ++i) {
    rows.push_back(testing_support::RandomBuildRow(random));
    testing_support::AppendBuildRow(rows.back());
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  }
  const std::size_t grown = fs::file_size(mdx());
  EXPECT_LE(grown, built + built / 5) << built << " bytes after the build";
  const TagReport after = ValidateTag(mdx(), "BYNAME", ExpectedEntries(rows, BuildKey::Name, 'C'));
  EXPECT_TRUE(after.Sound()) << after.Problems();
}

// 8,190 rows are one record more than a run holds: two runs go through the
// run file and are merged; equal keys stay in record order across them.
TEST_F(MdxBuildTest, TwoRunsAndAMergeGiveTheOrderOfOneSort) {
  std::vector<BuildRow> rows = RandomRows(kRunRecords + 1, 11);
  for (std::size_t i = 0; i < rows.size(); i += 3) rows[i].name = "same";
  UseRows(rows);
  testing_support::ScopedEnv env;
  testing_support::TempDir temp;
  env.Set("TMPDIR", temp.path());
  // While the runs are merged, one run file is there, for this user only.
  int runFilesSeen = 0;
  bool privateToUser = true;
  SetIndexProgress([&] {
    runFilesSeen = std::max(runFilesSeen, RunFiles(temp.path()));
    for (const auto& entry : fs::directory_iterator(temp.path()))
      privateToUser = privateToUser && entry.status().permissions() == (fs::perms::owner_read | fs::perms::owner_write);
  }, 100);
  ASSERT_TRUE(MakeIndex({Tag("BYNAME", "NAME"), Tag("BYAMT", "AMT")}, "")) << GetErrorMessage();
  EXPECT_EQ(runFilesSeen, 1);
  EXPECT_TRUE(privateToUser);
  EXPECT_EQ(RunFiles(temp.path()), 0);
  for (const auto& [tag, key, type] : {std::tuple{"BYNAME", BuildKey::Name, 'C'}, std::tuple{"BYAMT", BuildKey::Amt, 'N'}}) {
    const std::vector<TagEntry> expected = ExpectedEntries(rows, key, type);
    const TagReport report = ValidateTag(mdx(), tag, expected);
    EXPECT_TRUE(report.Sound()) << tag << "\n" << report.Problems();
    EXPECT_EQ(report.entries, expected) << tag;
  }
  SKIP_WITHOUT_INDEX_DUMP();
  EXPECT_EQ(testing_support::DumpedRecords(mdx(), "BYNAME"), EntryRecords(ExpectedEntries(rows, BuildKey::Name, 'C')));
}


// Progress comes exactly `steps` times per tag, whatever the table's size
// and however many records a tag keeps.
TEST_F(MdxBuildTest, ProgressIsCalledExactlyStepsTimesPerTag) {
  for (std::size_t n : {0u, 10u, 1000u, 1999u}) {
    SCOPED_TRACE(n);
    UseRows(RandomRows(n, 3));
    int calls = 0;
    SetIndexProgress([&] { ++calls; }, 100);
    ASSERT_TRUE(MakeIndex({Tag("BYNAME", "NAME"), Tag("BYCODE", "CODE", "", false, true), Tag("POS", "AMT", "AMT > 0")},
                          ""))
        << GetErrorMessage();
    EXPECT_EQ(calls, 300);
    SetIndexProgress({}, 0);
    calls = 0;
    ASSERT_TRUE(MakeIndex({Tag("BYNAME", "NAME")}, ""));
    EXPECT_EQ(calls, 0);
    CloseAll();
  }
}

// A build that fails half-way leaves no run file behind and no index file.
TEST_F(MdxBuildTest, AFailedBuildLeavesNoRunFileAndNoTag) {
  UseRows(RandomRows(kRunRecords * 2 + 5, 13));
  testing_support::ScopedEnv env;
  testing_support::TempDir temp;
  env.Set("TMPDIR", temp.path());
  int calls = 0;
  SetIndexProgress([&] {
    if (++calls == 60) throw std::runtime_error("stopped");  // in the merge
  }, 100);
  EXPECT_THROW(MakeIndex({Tag("BYNAME", "NAME")}, ""), std::runtime_error);
  EXPECT_EQ(RunFiles(temp.path()), 0);
  EXPECT_FALSE(FileExist(mdx()));  // closed and erased
  // A page that cannot be written: the build stores the system's failure.
  calls = 0;
  SetIndexProgress([&] {
    if (++calls == 60) {
      platform::File& file = CurrentMdxBlock()->file;
      file.Close();
      ASSERT_EQ(platform::File::Open(mdx(), platform::OpenAccess::Read, platform::ShareMode::DenyNone, file), 0);
    }
  }, 100);
  EXPECT_FALSE(MakeIndex({Tag("BYNAME", "NAME")}, ""));
  EXPECT_NE(EngineError.number, 0);
  EXPECT_NE(GetErrorMessage().find("[MakeIndex]"), std::string::npos);
  EXPECT_FALSE(FileExist(mdx()));
  EXPECT_EQ(RunFiles(temp.path()), 0);
  // The table is as it was.
  GO(3);
  EXPECT_EQ(RecNo(), 3);
  EXPECT_EQ(EngineError.number, 0);
}

// A program that ends while it builds an index (killed in the first or the
// second tag) leaves a file that the next open refuses with 222, saying
// that its build did not finish, instead of opening it short of tags.
TEST_F(MdxBuildTest, ABuildCutShortLeavesAFileTheNextOpenRefuses) {
  UseRows(RandomRows(kRunRecords * 2 + 5, 29));
  for (const int call : {10, 150}) {
    SCOPED_TRACE(call);
    testing_support::ChildProcess child([&] {
      int calls = 0;
      SetIndexProgress([&] {
        if (++calls == call) ::kill(::getpid(), SIGKILL);
      }, 100);
      MakeIndex({Tag("BYNAME", "NAME"), Tag("BYAMT", "AMT")}, "");
      return 0;
    });
    EXPECT_EQ(child.Wait(), -1) << "not killed";
    ASSERT_TRUE(FileExist(mdx()));
    std::string raised;
    try {
      EXPECT_FALSE(SetIndexTo(""));
    } catch (const EXbError& e) {
      raised = e.what();
    }
    EXPECT_EQ(EngineError.number, 222);
    // A file cut short before its first page is refused for its size.
    if (call == 150) {
      EXPECT_GE(fs::file_size(mdx()), 3072u) << "the first tag's pages are written";
    }
    const std::string message = fs::file_size(mdx()) < 3072
                                    ? "Unable to open index: " + mdx()
                                    : "Index file " + mdx() + " holds no tags: its build did not finish";
    EXPECT_EQ(raised, "Error # 222 (Corrupted index file)\r\n" + message + " [OpenIndex/Set_Index_To]");
    EXPECT_EQ(CurrentTag(1), nullptr);
    ClearError();
  }
}

// Failures that stop one tag: each stores a nonzero error, the tag gets no
// entry, MakeIndex answers false and goes on with the other tags.
TEST_F(MdxBuildTest, FailingTagsGetNoEntry) {
  UseRows(RandomRows(50, 17));
  const struct {
    TTagDef tag;
    uint16_t error;
    std::string message;
  } cases[] = {
      {Tag("BADFOR", "NAME", "AMT"), 362, "Invalid FOR expression for BADFOR [AddIndexTag()]"},
      {Tag("EMPTY", "TRIM(NAME)"), 266, "Incorrect key length: Must be 1 to 100. [AddIndexTag()]"},
      {Tag("LONG", "NAME+" + std::string(230, 'X')), 300, "Expression longer than 220 characters for LONG [AddIndexTag()]"},
      {Tag("LOGIC", "AMT > 0"), 254, "Wrong parser return type [AddIndexTag()]"},
      {Tag("NOFIELD", "NOSUCH"), 351, ""},
      // Deleting and recalling leave keys alone: such a tag would go stale.
      {Tag("LIVE", "NAME", ".NOT. DELETED()"), 220,
       "A FOR condition may not test DELETED(): deleting or recalling a record does not update the tag LIVE "
       "[AddIndexTag()]"},
      {Tag("GONE", "NAME", "AMT > 0 .AND. deleted()"), 220, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag.name);
    EXPECT_FALSE(MakeIndex({Tag("FIRST", "NAME"), c.tag, Tag("LAST", "AMT")}, ""));
    EXPECT_EQ(EngineError.number, c.error);
    if (!c.message.empty()) {
      EXPECT_EQ(GetErrorMessage(), c.message);
    }
    std::vector<std::string> tags;
    ReadTagList(tags, "T");
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0], "FIRST,F,F,NAME");
    EXPECT_EQ(tags[2], "LAST,F,F,AMT");
  }
}

// A file holds 47 tags: a 48th is refused before anything is built for it.
TEST_F(MdxBuildTest, AFortyEighthTagIsRefused) {
  UseRows(RandomRows(5, 53));
  std::vector<TTagDef> tags;
  for (int i = 1; i <= 48; ++i) tags.push_back(Tag("T" + std::to_string(i), i % 2 ? "NAME" : "AMT"));
  EXPECT_FALSE(MakeIndex(tags, ""));
  EXPECT_EQ(EngineError.number, 220);
  EXPECT_EQ(GetErrorMessage(), "No room for a 48th tag: T48 [AddIndexTag()]");
  std::vector<std::string> lines;
  ReadTagList(lines, "T");
  EXPECT_EQ(lines.size(), 94u);
  const TagReport last = ValidateTag(mdx(), "T47");
  EXPECT_TRUE(last.Sound()) << last.Problems();
  EXPECT_EQ(last.entries.size(), 5u);
}

// A record longer than half the build buffer cannot be indexed: a nonzero
// error, no tag.
TEST_F(MdxBuildTest, ARecordTooLongForTheBufferFailsTheTag) {
  std::vector<testing_support::FieldSpec> fields;
  static std::vector<std::string> names;
  for (int i = 0; i < 130; ++i) names.push_back("F" + std::to_string(i));
  for (const std::string& name : names) fields.push_back({name.c_str(), 'C', 254});
  ASSERT_TRUE(testing_support::MakeTable(dir.file("T.DBF"), fields, {"a", "b"}));
  UseTable(dir.file("T.DBF"));
  ASSERT_GT(CurrentDbfArea()->RecordLength, kBuildBufferBytes / 2);
  EXPECT_FALSE(MakeIndex({Tag("F0", "F0")}, ""));
  EXPECT_EQ(EngineError.number, 266);
  std::vector<std::string> tags;
  ReadTagList(tags, "T");
  EXPECT_TRUE(tags.empty());
}

// A tag header that cannot be written whole (the disk full) fails the tag
// with a nonzero error and leaves it out of the file.
TEST_F(MdxBuildTest, ATagHeaderThatCannotBeWrittenAddsNoTag) {
  UseRows(RandomRows(30, 19), true);
  ASSERT_TRUE(MakeIndex({Tag("BYNAME", "NAME")}, ""));
  const uintmax_t built = fs::file_size(mdx());  // the header, the pages, the tag header
  testing_support::ChildProcess child([&] {
    // Files may grow to the pages but not to the tag header after them.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{built - 1024, built - 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    const bool made = MakeIndex({Tag("BYNAME", "NAME")}, "");
    return !made && EngineError.number == platform::dos::kWriteError ? 0 : 1;
  });
  EXPECT_EQ(child.Wait(), 0);
  std::vector<std::string> tags;
  ReadTagList(tags, "T");
  EXPECT_TRUE(tags.empty());
}

// The layout of a built tag header and where a tag over no rows lies.
TEST_F(MdxBuildTest, TagHeadersAndEmptyTags) {
  std::vector<BuildRow> rows = RandomRows(3, 23);
  UseRows(rows);
  std::vector<testing_support::FieldSpec> wide{{"MATTER", 'C', 50}};
  ASSERT_TRUE(testing_support::MakeTable(dir.file("G.DBF"), wide, {"one", "two"}));
  Select(2);
  UseTable(dir.file("G.DBF"));
  ASSERT_TRUE(MakeIndex({Tag("mykey", "matter", "", false, true)}, ""));
  std::string file = dir.read("G.MDX");
  const std::string anchor = file.substr(file.size() - 1024);
  EXPECT_EQ(std::string(file.c_str() + 512 + 32 + 4), "MYKEY");
  EXPECT_EQ(static_cast<uint8_t>(anchor[8]), 0x50);
  EXPECT_EQ(anchor[9], 'C');
  EXPECT_EQ(anchor[12], 50);
  EXPECT_EQ(anchor[14], 18);
  EXPECT_EQ(anchor[18], 56);
  EXPECT_EQ(anchor[23], 1);
  EXPECT_EQ(std::string(anchor.c_str() + 24), "matter");
  EXPECT_EQ(anchor.substr(983), std::string(41, '\0'));

  // No row meets the condition: an empty leaf right after what the file
  // held, the tag header after it, has-keys 0; one row: has-keys 1.
  Select(1);
  ASSERT_TRUE(MakeIndex({Tag("FIRST", "NAME"), Tag("NONE", "NAME", "AMT > 100000"), Tag("ONE", "NAME", "RECNO() = 2")},
                        ""));
  file = dir.read("T.MDX");
  const TagReport none = ValidateTag(mdx(), "NONE");
  EXPECT_TRUE(none.Sound()) << none.Problems();
  EXPECT_TRUE(none.entries.empty());
  uint32_t header = 0;
  for (int n = 1; n <= 3; ++n)
    if (std::string(file.c_str() + 512 + 32 * n + 4) == "NONE") std::memcpy(&header, file.data() + 512 + 32 * n, 4);
  uint32_t root = 0;
  std::memcpy(&root, file.data() + uint64_t{header} * 512, 4);
  EXPECT_EQ(header, root + 2);
  EXPECT_EQ(file.substr(uint64_t{root} * 512, 1024), std::string(1024, '\0'));
  EXPECT_EQ(file[uint64_t{header} * 512 + 245], 1);
  EXPECT_EQ(file[uint64_t{header} * 512 + 246], 0);
  EXPECT_EQ(std::string(file.c_str() + uint64_t{header} * 512 + 762), "AMT > 100000");
  const TagReport one = ValidateTag(mdx(), "ONE", {{testing_support::BuildKeyOf(rows[1], BuildKey::Name), 2}});
  EXPECT_TRUE(one.Sound()) << one.Problems();
  EXPECT_EQ(file.substr(file.size() - 1024)[246], 1);
  uint32_t marker = 0;
  std::memcpy(&marker, file.data() + 32, 4);
  EXPECT_EQ(marker, file.size() / 512);  // the file's length in blocks
}

// A unique build keeps the first key whatever its bytes (a date key of day
// 0 is eight zero bytes).
TEST_F(MdxBuildTest, AUniqueBuildKeepsAFirstKeyOfZeroBytes) {
  std::vector<BuildRow> rows(4);
  rows[0].day = "20000102";
  rows[1].day = "20000101";
  rows[2].day = "20000101";
  rows[3].day = "20000103";
  UseRows(rows);
  ASSERT_TRUE(MakeIndex({Tag("DAYS", "DAY - 2451545", "", false, true)}, "")) << GetErrorMessage();
  const TagReport report = ValidateTag(mdx(), "DAYS");
  EXPECT_TRUE(report.Sound()) << report.Problems();
  EXPECT_EQ(report.entries, (std::vector<TagEntry>{{testing_support::DateKey(0), 2}, {testing_support::DateKey(1), 1},
                                                   {testing_support::DateKey(2), 4}}));
}

// A character key is as long as the expression's text for the blank record
// (which is what opening the tag checks), whatever record the table stands
// on; each record's text is padded or cut to it.
TEST_F(MdxBuildTest, ACharacterKeyHasTheExpressionsLength) {
  std::vector<BuildRow> rows(3);
  rows[0] = {"a long name here", 5, "20240101", "C1"};
  rows[1] = {"ab", 2, "20240101", "C2"};
  rows[2] = {"xyz", -1, "20240101", "C3"};
  UseRows(rows);
  GO(1);
  ASSERT_TRUE(MakeAndSetIndex({Tag("MIXED", "IIF(AMT > 0, TRIM(NAME), CODE)")}, "")) << GetErrorMessage();
  const TagReport report = ValidateTag(mdx(), "MIXED");
  EXPECT_TRUE(report.Sound()) << report.Problems();
  EXPECT_EQ(report.keyLength, 6);
  EXPECT_EQ(report.entries, (std::vector<TagEntry>{{"C3    ", 3}, {"a long", 1}, {"ab    ", 2}}));
}

// The disk is checked before a build: the index file's folder for the
// pages, the temporary folder for the runs.  Keys of 100 characters: 9 to a
// page, 104 bytes to a sort record.
TEST_F(MdxBuildTest, DiskSpaceIsCheckedOnBothFolders) {
  UseRows(RandomRows(1, 31));
  CloseAll();
  // A table of far more records, the file made as long as they need
  // (sparse, so it takes no room on the disk).
  auto claim = [&](uint32_t records) {
    std::fstream table(dir.file("T.DBF"), std::ios::in | std::ios::out | std::ios::binary);
    uint8_t header[12] = {};
    table.read(reinterpret_cast<char*>(header), sizeof header);
    std::memcpy(header + 4, &records, 4);
    table.seekp(0);
    table.write(reinterpret_cast<const char*>(header), sizeof header);
    table.close();
    ASSERT_TRUE(table) << "the header could not be rewritten";
    const uint64_t headerLength = header[8] | header[9] << 8, recordLength = header[10] | header[11] << 8;
    std::filesystem::resize_file(dir.file("T.DBF"), headerLength + uint64_t{records} * recordLength + 1);
    UseTable(dir.file("T.DBF"), UseOptions().Exclusive());
    ASSERT_EQ(RecCount(), static_cast<int32_t>(records)) << GetErrorMessage();
  };
  const TTagDef wide = Tag("WIDE", "NAME+NAME+NAME+NAME+NAME");
  uint64_t disk = 0;
  ASSERT_TRUE(platform::FreeBytes(dir.path(), disk));
  const uint32_t most = 2147483646;  // the most records a table holds
  if (disk > uint64_t{most} / 9 * 1024) GTEST_SKIP() << "the disk has room even for the claimed table";
  claim(most);
  EXPECT_FALSE(MakeIndex({wide}, ""));
  EXPECT_EQ(EngineError.number, 227);
  const std::string message = GetErrorMessage();
  EXPECT_EQ(message.rfind("Available disk space: ", 0), 0u) << message;
  EXPECT_NE(message.find(" KBytes;needed: "), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with(" KBytes [MakeIndex]")) << message;
  CloseAll();
  // A temporary folder too small for the runs beside an index folder with
  // room for the pages.
  uint64_t shm = 0;
  const uint64_t records = platform::FreeBytes("/dev/shm", shm) ? shm / 104 + shm / 1040 : 0;
  if (records == 0 || records > most || records / 9 * 1024 * 11 / 10 > disk)
    GTEST_SKIP() << "no temporary folder smaller than the index folder";
  testing_support::ScopedEnv env;
  env.Set("TMPDIR", "/dev/shm");
  claim(static_cast<uint32_t>(records));
  EXPECT_FALSE(MakeIndex({wide}, ""));
  EXPECT_EQ(EngineError.number, 227);
  EXPECT_EQ(RunFiles("/dev/shm"), 0);
}


// Making the index of a shared table while another workstation has the
// table and its index open: the old file cannot be erased, the table
// cannot be had exclusively: 225, and nothing changes.
TEST_F(MdxBuildTest, AnIndexAnotherWorkstationUsesIsNotRebuilt) {
  UseRows(RandomRows(20, 37));
  ASSERT_TRUE(MakeIndex({Tag("BYNAME", "NAME")}, ""));
  CloseAll();
  const std::string before = dir.read("T.MDX");
  testing_support::OtherProcess other([&] {
    UseTable(dir.file("T.DBF"));
    return EngineError.number == 0 && SetIndexTo("");
  });
  ASSERT_TRUE(other.Ready());
  UseTable(dir.file("T.DBF"));
  EXPECT_FALSE(MakeIndex({Tag("BYAMT", "AMT")}, ""));
  EXPECT_EQ(EngineError.number, 225);
  EXPECT_EQ(GetErrorMessage(), dir.file("T.DBF") + " MakeIndex(" + mdx() + ")");
  EXPECT_FALSE(CurrentDbfArea()->Exclusive);
  EXPECT_EQ(dir.read("T.MDX"), before);
  other.Release();
  // Alone with it, the table is rebuilt and stays shared.
  ASSERT_TRUE(MakeIndex({Tag("BYAMT", "AMT")}, ""));
  EXPECT_FALSE(CurrentDbfArea()->Exclusive);
  std::vector<std::string> tags;
  ReadTagList(tags, "T");
  EXPECT_EQ(tags, (std::vector<std::string>{"BYAMT,F,F,AMT", ""}));
}

// Reindex rebuilds the open index from its own tag headers (names, keys,
// conditions as stored, directions, uniqueness) and keeps the controlling
// tag.
TEST_F(MdxBuildTest, ReindexRebuildsFromTheTagHeaders) {
  std::vector<BuildRow> rows = RandomRows(500, 43);
  UseRows(rows);
  // A condition whose text, once blanks are taken out, no longer compiles.
  const std::string condition = "AMT > 0 .AND. AMT < 2000";
  ASSERT_TRUE(MakeAndSetIndex({Tag("BYNAME", "NAME"), Tag("DOWN", "DAY", "", true), Tag("ONCE", "CODE", "", false, true),
                               Tag("PLUS", "NAME", condition)},
                              ""));
  SetOrderToTag("DOWN");
  // Rows changed while the index was not open.
  CloseIndexes();
  for (int32_t r : {3, 100, 250}) {
    GO(r);
    ASSERT_TRUE(RLock());
    rows[static_cast<std::size_t>(r - 1)].name = "changed " + std::to_string(r);
    CurrentDbfArea()->Converted->SetText(0, rows[static_cast<std::size_t>(r - 1)].name);
    Replace();
    Unlock();
  }
  ASSERT_TRUE(SetIndexTo(""));
  SetOrderToTag("DOWN");
  Reindex();
  ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
  EXPECT_EQ(CurrentTagName(), "DOWN");
  const auto plus = [](const BuildRow& r) { return r.amt > 0 && r.amt < 2000; };
  const struct {
    const char* tag;
    std::vector<TagEntry> expected;
    bool descending, unique;
  } cases[] = {
      {"BYNAME", ExpectedEntries(rows, BuildKey::Name, 'C'), false, false},
      {"DOWN", ExpectedEntries(rows, BuildKey::Day, 'D', true), true, false},
      {"ONCE", ExpectedEntries(rows, BuildKey::Code, 'C', false, true), false, true},
      {"PLUS", ExpectedEntries(rows, BuildKey::Name, 'C', false, false, plus), false, false},
  };
  for (const auto& c : cases) {
    const TagReport report = ValidateTag(mdx(), c.tag, c.expected);
    EXPECT_TRUE(report.Sound()) << c.tag << "\n" << report.Problems();
    EXPECT_EQ(report.entries, c.expected) << c.tag;
    EXPECT_EQ(report.descending, c.descending) << c.tag;
    EXPECT_EQ(report.unique, c.unique) << c.tag;
  }
  std::vector<std::string> tags;
  ReadTagList(tags, "T");
  ASSERT_EQ(tags.size(), 8u);
  EXPECT_EQ(tags[7], condition);
}

// IndexOnExpr builds and opens a file of one ascending tag on the
// expression.
TEST_F(MdxBuildTest, IndexOnAnExpression) {
  const std::vector<BuildRow> rows = RandomRows(40, 47);
  UseRows(rows);
  ASSERT_TRUE(IndexOnExpr("amt", "Temp"));
  EXPECT_TRUE(fs::exists(dir.file("Temp.MDX")));
  EXPECT_EQ(CurrentTagName(), "DUMMY_TAG");
  std::vector<std::string> tags;
  ReadTagList(tags, "Temp");
  EXPECT_EQ(tags, (std::vector<std::string>{"DUMMY_TAG,F,F,amt", ""}));
  EXPECT_EQ(EngineWalk("DUMMY_TAG"), EntryRecords(ExpectedEntries(rows, BuildKey::Amt, 'N')));
}
}  // namespace
}  // namespace xbase
