// A tag without a condition holds a key for every record, so a tag whose
// root page is empty (all zeros: a page a power cut or another program lost)
// over a table with rows cannot be right.  It is rebuilt when the index is
// opened by a workstation that can write it, and refused by one that
// cannot; an empty tag that can be right (a condition no row meets, a
// table without rows) opens as it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/xbase/mdx/mdx_fixture.h"

namespace xbase {
namespace {

using testing_support::TagReport;
using testing_support::ValidateTag;

class EmptyTagTest : public testing_support::MdxTest {
 protected:
  std::string table() const { return dir.file("E.DBF"); }

  // E.DBF with `rows` rows (NAME C10, AMT N5, every AMT 1) and the tags
  // BYNAME (NAME) and NONE (NAME FOR AMT > 5: no row meets it).
  void MakeTable(int rows) {
    std::vector<std::string> texts;
    for (int i = 0; i < rows; ++i) {
      std::string name = "R" + std::to_string((i * 7919) % rows);
      name.resize(10, ' ');
      texts.push_back(name + "    1");
    }
    ASSERT_TRUE(testing_support::MakeTable(table(), {{"NAME", 'C', 10}, {"AMT", 'N', 5}}, texts));
    UseTable(table(), UseOptions().Exclusive());
    ASSERT_TRUE(MakeIndex({testing_support::Tag("BYNAME", "NAME"), testing_support::Tag("NONE", "NAME", "AMT > 5")}, ""))
        << GetErrorMessage();
    CloseAll();
  }

  // Fills the root page of tag `n` (1: BYNAME) of E.MDX with zeros.
  void ZeroRoot(int n) {
    std::string bytes = dir.read("E.MDX");
    const uint32_t anchor = testing_support::LE32At(bytes, mdx::kTagTableOffset + mdx::kEntryBytes * n);
    const uint32_t root = testing_support::LE32At(bytes, std::size_t{anchor} * mdx::kBlockBytes + mdx::kAncRoot);
    bytes.replace(std::size_t{root} * mdx::kBlockBytes, mdx::kPageBytes, mdx::kPageBytes, '\0');
    dir.write("E.MDX", bytes);
  }
};

enum class Use { Exclusive, Shared, ReadOnly };
enum class Answer { Rebuilt, Refused, AsItIs };

TEST_F(EmptyTagTest, AnEmptyRootOverRowsIsRebuiltOrRefusedNeverWalked) {
  const struct {
    const char* what;
    int rows;
    int zeroed;  // tag whose root is zeroed; 0: none
    Use use;
    Answer answer;
  } cases[] = {
      {"all-zero root over 12,000 rows, exclusive", 12000, 1, Use::Exclusive, Answer::Rebuilt},
      {"all-zero root over 12,000 rows, shared", 12000, 1, Use::Shared, Answer::Rebuilt},
      {"all-zero root, a folder this workstation cannot write", 40, 1, Use::ReadOnly, Answer::Refused},
      {"a condition no row meets: empty and right", 40, 0, Use::Shared, Answer::AsItIs},
      {"a condition no row meets, its root zeroed", 40, 2, Use::Exclusive, Answer::AsItIs},
      {"a table without rows, its root zeroed", 0, 1, Use::Exclusive, Answer::AsItIs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MakeTable(c.rows);
    if (c.zeroed != 0) ZeroRoot(c.zeroed);
    const std::string before = dir.read("E.MDX");
    if (c.use == Use::ReadOnly) OpenModeOverride = kModeReadDenyNone;
    UseTable(table(), UseOptions().Exclusive(c.use == Use::Exclusive));
    ASSERT_EQ(EngineError.number, 0) << GetErrorMessage();
    bool opened = false;
    std::string raised;
    try {
      opened = SetIndexTo("");
    } catch (const std::exception& e) {
      raised = e.what();
    }
    OpenModeOverride = kNoOpenModeOverride;
    if (c.answer == Answer::Refused) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(EngineError.number, 222) << raised;
      EXPECT_NE(raised.find("E.MDX"), std::string::npos) << raised;
      EXPECT_EQ(dir.read("E.MDX"), before) << "a refused open writes nothing";
      CloseAll();
      continue;
    }
    ASSERT_TRUE(opened) << raised;
    ASSERT_TRUE(SetOrderToTag("BYNAME"));
    EXPECT_EQ(WalkForward().size(), static_cast<std::size_t>(c.rows));
    ASSERT_TRUE(SetOrderToTag("NONE"));
    EXPECT_TRUE(WalkForward().empty());
    CloseIndexes();
    CloseAll();
    const TagReport report = ValidateTag(dir.file("E.MDX"), "BYNAME");
    EXPECT_TRUE(report.Sound()) << report.Problems();
    EXPECT_EQ(report.entries.size(), static_cast<std::size_t>(c.rows));
    if (c.answer == Answer::AsItIs) {
      EXPECT_EQ(dir.read("E.MDX"), before) << "nothing rebuilt";
    }
  }
}

}  // namespace
}  // namespace xbase
