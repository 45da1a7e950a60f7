/*
 * Drives a dataset framework end to end through MemoryDataSet, an in-memory dataset over three
 * rows (alpha, beta, gamma, each with its name length as QTY) that the fixture builds before each
 * test. The tests cover navigation with Bof and Eof, the order of dataset and data-source events,
 * posting and cancelling from handlers, failed posts and retries, bookmarks, refusals outside the
 * right state, and field validation and conversion. One GridLink test checks a data link whose
 * window of record buffers follows the active row. The last two tests check date, number and text
 * formatting under regional settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/db.h"
#include "platform/os/format_settings.h"
#include "tests/platform/dataset/memory_dataset.h"

namespace {

using platform::TDataSetState;
using testing_support::MemoryDataSet;

// A ten-character string column; its size caps what the field accepts, so "much longer than ten"
// is cut to "much longe" below.
MemoryDataSet::Column NameColumn() { return {"NAME", platform::TFieldType::ftString, 10}; }
// Integer columns take size 0; only string columns use the size.
MemoryDataSet::Column QtyColumn() { return {"QTY", platform::TFieldType::ftInteger, 0}; }

class Framework : public ::testing::Test {
 protected:
  // QTY holds each name's length as text, so the rows are alpha/5, beta/4 and gamma/5; AddRow
  // writes the store directly, before the dataset is opened.
  Framework() {
    for (const char* name : {"alpha", "beta", "gamma"})
      data.AddRow({name, std::to_string(std::string(name).size())});
  }

  // Looks up "name" while the column is NAME, so every test that uses this also relies on field
  // lookup ignoring letter case.
  std::string Name() const { return data.FieldByName("name").AsString(); }

  // Records the dataset's events and the data source's, in order.
  void LogEvents() {
    // The outer lambda binds an event name, a string literal that lives for the whole program,
    // into the handler it returns; each handler only appends that name, so the log shows the exact
    // order in which the framework fires them.
    auto log = [this](const char* event) { return [this, event](platform::TDataSet&) { events.push_back(event); }; };
    data.BeforeOpen = log("BeforeOpen");
    data.AfterOpen = log("AfterOpen");
    data.BeforeClose = log("BeforeClose");
    data.AfterClose = log("AfterClose");
    data.BeforeInsert = log("BeforeInsert");
    data.AfterInsert = log("AfterInsert");
    data.BeforeEdit = log("BeforeEdit");
    data.AfterEdit = log("AfterEdit");
    data.BeforePost = log("BeforePost");
    data.AfterPost = log("AfterPost");
    data.BeforeCancel = log("BeforeCancel");
    data.AfterCancel = log("AfterCancel");
    data.BeforeDelete = log("BeforeDelete");
    data.AfterDelete = log("AfterDelete");
    data.BeforeScroll = log("BeforeScroll");
    data.AfterScroll = log("AfterScroll");
    data.OnNewRecord = log("OnNewRecord");
    // The data source's event has its own signature, so it gets its own handler rather than one
    // from log.
    source.OnUpdateData = [this](platform::TDataSource&) { events.push_back("OnUpdateData"); };
  }

  std::vector<std::string> events;  // outlives the dataset, whose closing it records
  MemoryDataSet data{{NameColumn(), QtyColumn()}};
  // Declared after data, so it is built once the dataset exists and is destroyed before it.
  platform::TDataSource source{&data};
};

using Events = std::vector<std::string>;

TEST_F(Framework, WalksForwardAndBackWithBofAndEof) {
  data.Open();
  EXPECT_TRUE(data.Bof());
  EXPECT_FALSE(data.Eof());
  EXPECT_EQ(Name(), "alpha");
  data.Next();
  EXPECT_FALSE(data.Bof());
  EXPECT_EQ(Name(), "beta");
  data.Next();
  EXPECT_EQ(Name(), "gamma");
  EXPECT_FALSE(data.Eof());
  data.Next();  // past the last row: stays on it
  EXPECT_TRUE(data.Eof());
  EXPECT_EQ(Name(), "gamma");
  data.Prior();
  EXPECT_FALSE(data.Eof());
  EXPECT_EQ(Name(), "beta");
  // From beta only one step back is possible, so MoveBy answers the distance actually moved, -1,
  // and sets Bof.
  EXPECT_EQ(data.MoveBy(-5), -1);
  EXPECT_TRUE(data.Bof());
  EXPECT_EQ(Name(), "alpha");
  data.Last();
  EXPECT_TRUE(data.Eof());
  EXPECT_EQ(Name(), "gamma");
  data.First();
  EXPECT_TRUE(data.Bof());
  // RecNo is 1-based.
  EXPECT_EQ(data.RecNo(), 1);
  EXPECT_EQ(data.RecordCount(), 3);
}

TEST_F(Framework, AnEmptySourceIsBofAndEofWithNullFields) {
  MemoryDataSet empty({NameColumn(), QtyColumn()});
  empty.Open();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.Bof());
  EXPECT_TRUE(empty.Eof());
  // With no row there is no buffer to read, so every field reads null and a string field reads as
  // empty text.
  EXPECT_TRUE(empty.FieldByName("QTY").IsNull());
  EXPECT_EQ(empty.FieldByName("NAME").AsString(), "");
  empty.Next();
  EXPECT_TRUE(empty.Eof());
  // Delete with no current row is refused with a database error rather than ignored.
  EXPECT_THROW(empty.Delete(), platform::EDatabaseError);
  // Edit on an empty dataset inserts.
  empty.Edit();
  EXPECT_EQ(empty.State(), TDataSetState::dsInsert);
  empty.FieldByName("NAME").SetAsString("first");
  empty.Post();
  EXPECT_EQ(empty.StoredCount(), 1u);
  EXPECT_FALSE(empty.IsEmpty());
  EXPECT_EQ(empty.FieldByName("NAME").AsString(), "first");
}

TEST_F(Framework, EventsOfOpeningInsertingEditingCancellingDeletingAndClosing) {
  LogEvents();
  data.Open();
  // Opening fetches the first row, which counts as a scroll, so AfterScroll follows AfterOpen.
  EXPECT_EQ(events, (Events{"BeforeOpen", "AfterOpen", "AfterScroll"}));

  events.clear();
  data.Insert();
  // Insert is a scroll too: the blank row arrives between BeforeScroll and AfterScroll, and
  // OnNewRecord runs before AfterInsert.
  EXPECT_EQ(events, (Events{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}));
  data.FieldByName("NAME").SetAsString("new");
  events.clear();
  data.Post();
  // The data source is asked for its pending changes before BeforePost fires.
  EXPECT_EQ(events, (Events{"OnUpdateData", "BeforePost", "AfterPost"}));
  EXPECT_EQ(data.StoredCount(), 4u);
  EXPECT_EQ(data.Stored(0, 0), "new");  // inserted before the row it stood on

  events.clear();
  data.Edit();
  EXPECT_EQ(events, (Events{"BeforeEdit", "AfterEdit"}));
  data.FieldByName("NAME").SetAsString("changed");
  events.clear();
  data.Cancel();
  EXPECT_EQ(events, (Events{"BeforeCancel", "AfterCancel"}));
  // Cancel reloads the row from the store, so "changed" is gone.
  EXPECT_EQ(Name(), "new");

  // Moving while a modified row is edited posts it first.
  data.Edit();
  data.FieldByName("NAME").SetAsString("moved");
  events.clear();
  data.Next();
  // The whole post completes before the scroll begins.
  EXPECT_EQ(events, (Events{"OnUpdateData", "BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}));
  EXPECT_EQ(data.Stored(0, 0), "moved");

  // An unmodified row is cancelled instead.
  data.Edit();
  events.clear();
  data.Prior();
  // Even with nothing changed, OnUpdateData fires before the dataset chooses to cancel.
  EXPECT_EQ(events, (Events{"OnUpdateData", "BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}));

  events.clear();
  // After Prior the cursor is on "moved" at stored index 0 again, so that row goes and alpha
  // becomes current.
  data.Delete();
  EXPECT_EQ(events, (Events{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
  EXPECT_EQ(data.StoredCount(), 3u);
  EXPECT_EQ(Name(), "alpha");

  events.clear();
  data.Append();
  EXPECT_EQ(events, (Events{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}));
  data.FieldByName("NAME").SetAsString("last");
  data.Post();
  // Append places the row after the three remaining rows, at stored index 3, whichever row was
  // current.
  EXPECT_EQ(data.Stored(3, 0), "last");

  events.clear();
  data.Close();
  EXPECT_EQ(events, (Events{"BeforeClose", "AfterClose"}));
  EXPECT_FALSE(data.Active());
}

TEST_F(Framework, ABeforePostHandlerThatCancelsLeavesNothingWritten) {
  LogEvents();
  data.Open();
  // Replaces the logging handler, so BeforePost is no longer logged from here on; the Cancel
  // inside it abandons the post.
  data.BeforePost = [](platform::TDataSet& d) { d.Cancel(); };

  data.Insert();
  data.FieldByName("NAME").SetAsString("dropped");
  data.Post();
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(data.StoredCount(), 3u);
  // posts counts calls that reached InternalPost; zero shows the store was never asked to write.
  EXPECT_EQ(data.posts, 0);

  data.Edit();
  data.FieldByName("NAME").SetAsString("dropped");
  events.clear();
  data.Post();
  EXPECT_EQ(data.posts, 0);
  EXPECT_EQ(data.Stored(0, 0), "alpha");
  EXPECT_EQ(Name(), "alpha");
  // Nothing was posted, so nothing says it was.
  EXPECT_EQ(events, (Events{"OnUpdateData", "BeforeCancel", "AfterCancel"}));

  // The same from the data source's update-data event.
  data.BeforePost = nullptr;
  // OnUpdateData runs before BeforePost, so cancelling there stops the post just as early.
  source.OnUpdateData = [this](platform::TDataSource&) { data.Cancel(); };
  data.Insert();
  data.Post();
  EXPECT_EQ(data.StoredCount(), 3u);
  EXPECT_EQ(data.posts, 0);
}

TEST_F(Framework, AFailedPostKeepsTheRowInEditModeWithItsValues) {
  data.Open();
  data.Edit();
  data.FieldByName("NAME").SetAsString("typed");
  // FailPost runs at the start of InternalPost, so the throw leaves the store and the posts
  // counter untouched.
  data.FailPost = [] { throw platform::Exception("disk full"); };
  EXPECT_THROW(data.Post(), platform::Exception);
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  EXPECT_EQ(Name(), "typed");
  EXPECT_TRUE(data.Modified());

  // The error event may retry.
  int failures = 0;
  // Throws on the first and second attempts and lets the third through.
  data.FailPost = [&failures] {
    if (++failures < 3) throw platform::Exception("busy");
  };
  // Each failure reaches this handler; daRetry makes the framework try the write again, so the
  // trace is fail, retry, fail, retry, succeed, and failures ends at 3.
  data.OnPostError = [](platform::TDataSet&, const platform::Exception&, platform::TDataAction& action) {
    action = platform::TDataAction::daRetry;
  };
  data.Post();
  EXPECT_EQ(failures, 3);
  EXPECT_EQ(data.Stored(0, 0), "typed");
}

TEST_F(Framework, BookmarksFindTheirRowAgain) {
  data.Open();
  data.Next();
  // After Next the cursor is on beta, the second row added, whose id and bookmark are 2.
  const platform::TBookmark beta = data.GetBookmark();
  ASSERT_FALSE(beta.empty());
  data.Last();
  const platform::TBookmark gamma = data.GetBookmark();
  // Bookmarks compare by row id, which grows with each row added: beta's 2 against gamma's 3 gives
  // -1.
  EXPECT_EQ(data.CompareBookmarks(beta, gamma), -1);
  EXPECT_EQ(data.CompareBookmarks(gamma, beta), 1);
  EXPECT_EQ(data.CompareBookmarks(beta, beta), 0);
  // An empty bookmark sorts after any real one and equals another empty one; MemoryDataSet leaves
  // these cases to the base class.
  EXPECT_EQ(data.CompareBookmarks({}, beta), 1);
  EXPECT_EQ(data.CompareBookmarks(beta, {}), -1);
  EXPECT_EQ(data.CompareBookmarks({}, {}), 0);

  data.GotoBookmark(beta);
  EXPECT_EQ(Name(), "beta");
  // A bookmark stays with its row when another row goes.
  data.First();
  // Deletes alpha; the rows after it shift down, yet gamma's bookmark still finds it because it
  // names an id, not a position.
  data.Delete();
  data.GotoBookmark(gamma);
  EXPECT_EQ(Name(), "gamma");
  EXPECT_TRUE(data.BookmarkValid(beta));
  data.GotoBookmark(beta);
  data.Delete();
  EXPECT_FALSE(data.BookmarkValid(beta));
  // A bookmark whose row is gone is refused with a database error instead of landing on another
  // row.
  EXPECT_THROW(data.GotoBookmark(beta), platform::EDatabaseError);
}

TEST_F(Framework, OperationsThatNeedAnOpenOrEditingDatasetRefuse) {
  // A closed dataset refuses navigation and editing alike.
  EXPECT_THROW(data.Edit(), platform::EDatabaseError);
  EXPECT_THROW(data.Next(), platform::EDatabaseError);
  EXPECT_THROW(data.Insert(), platform::EDatabaseError);
  data.Open();
  try {
    data.Post();
    FAIL() << "Post in browse mode";
  } catch (const platform::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
  }
  // In browse mode the field write is stopped by SetFieldData's state check.
  EXPECT_THROW(data.FieldByName("NAME").SetAsString("x"), platform::EDatabaseError);
  // The dataset's Name prefixes its error messages, as the next check shows.
  data.Name = "Table1";
  try {
    data.FieldByName("missing");
    FAIL();
  } catch (const platform::EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Table1: Field 'missing' not found");
  }
  data.Edit();
  // ReadOnly is checked on every write, even in edit mode.
  data.FieldByName("NAME").ReadOnly = true;
  EXPECT_THROW(data.FieldByName("NAME").SetAsString("x"), platform::EDatabaseError);
}

TEST_F(Framework, OnValidateSeesTheNewValueAndCanRefuseIt) {
  data.Open();
  platform::TField& name = data.FieldByName("NAME");
  std::vector<std::string> seen;
  // The handler runs while the candidate value is validated, before the row is written, so
  // AsString already returns the new value.
  name.OnValidate = [&seen](platform::TField& f) {
    seen.push_back(f.AsString());
    if (f.AsString() == "bad") throw platform::Exception("refused");
  };
  data.Edit();
  name.SetAsString("good");
  EXPECT_THROW(name.SetAsString("bad"), platform::Exception);
  EXPECT_EQ(seen, (std::vector<std::string>{"good", "bad"}));
  // The refused value was never written, so the field keeps "good".
  EXPECT_EQ(name.AsString(), "good");
}

// A data link that records what it is told, showing three rows at once.
class GridLink : public platform::TDataLink {
 public:
  // Each notification the link receives, as text, in the order received.
  std::vector<std::string> told;

 protected:
  void ActiveChanged() override { told.push_back(Active() ? "active" : "inactive"); }
  void EditingChanged() override { told.push_back(Editing() ? "editing" : "browsing"); }
  // A null field means the whole record changed; otherwise the name of the one field that did.
  void RecordChanged(platform::TField* field) override {
    told.push_back(field != nullptr ? "changed " + field->FieldName() : "record");
  }
  void DataSetChanged() override { told.push_back("dataset"); }
  // distance is how many rows the window moved.
  void DataSetScrolled(int distance) override { told.push_back("scrolled " + std::to_string(distance)); }
};

TEST_F(Framework, AWindowOfRowsFollowsTheActiveRow) {
  // Five rows now, more than a window of three holds.
  data.AddRow({"delta", "5"});
  data.AddRow({"epsilon", "7"});
  GridLink grid;
  // The link asks for a window of three record buffers.
  grid.SetBufferCount(3);
  grid.SetDataSource(&source);
  data.Open();
  EXPECT_EQ(data.WindowRecordCount(), 3);
  EXPECT_EQ(grid.told, (std::vector<std::string>{"active"}));

  // The rows a grid paints: each row of the window made active in turn.
  auto window = [&] {
    std::vector<std::string> names;
    // Saves the active position so that reading the window leaves the grid as it found it.
    const int active = grid.ActiveRecord();
    for (int i = 0; i < grid.RecordCount(); ++i) {
      // Making a window row active switches the buffer the fields read, so Name() returns that
      // row.
      grid.SetActiveRecord(i);
      names.push_back(Name());
    }
    grid.SetActiveRecord(active);
    return names;
  };
  EXPECT_EQ(window(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  data.MoveBy(3);
  EXPECT_EQ(Name(), "delta");
  // Three rows down from alpha lands on delta; the window scrolls by one and keeps delta at the
  // bottom, position 2.
  EXPECT_EQ(grid.ActiveRecord(), 2);
  EXPECT_EQ(window(), (std::vector<std::string>{"beta", "gamma", "delta"}));
  data.Last();
  // Last puts epsilon at the bottom of the window.
  EXPECT_EQ(window(), (std::vector<std::string>{"gamma", "delta", "epsilon"}));
  data.MoveBy(-3);
  EXPECT_EQ(Name(), "beta");
  // Three rows up from epsilon lands on beta, which the window now shows at the top, position 0.
  EXPECT_EQ(grid.ActiveRecord(), 0);
  EXPECT_EQ(window(), (std::vector<std::string>{"beta", "gamma", "delta"}));

  // A row inserted in the middle of the window, then posted.
  data.Next();
  grid.told.clear();
  data.Insert();
  // The blank row takes gamma's place in the window and pushes it down; delta drops out.
  EXPECT_EQ(window(), (std::vector<std::string>{"beta", "", "gamma"}));
  data.FieldByName("NAME").SetAsString("between");
  data.Post();
  EXPECT_EQ(window(), (std::vector<std::string>{"beta", "between", "gamma"}));
  // Stored before gamma, so at index 2 after alpha and beta.
  EXPECT_EQ(data.Stored(2, 0), "between");
  // Insert reports editing, then a dataset change for the new row; the field write names its
  // field; the post reports browsing and a refreshed dataset.
  EXPECT_EQ(grid.told, (std::vector<std::string>{"editing", "dataset", "changed NAME", "browsing", "dataset"}));

  data.Close();
  EXPECT_EQ(grid.told.back(), "inactive");
}

TEST_F(Framework, AWindowResizedDuringAnEditTakesItsNewSizeWhenTheEditEnds) {
  data.AddRow({"delta", "5"});
  for (bool post : {true, false}) {
    SCOPED_TRACE(post ? "post" : "cancel");
    GridLink grid;
    grid.SetBufferCount(1);
    grid.SetDataSource(&source);
    data.Open();
    // In the cancel round this reads "posted", which the post round stored in alpha.
    const std::string before = Name();
    data.Edit();
    data.FieldByName("NAME").SetAsString(post ? "posted" : "cancelled");
    // Asked for four buffers while a row is being edited; the window keeps its size until the edit
    // ends.
    grid.SetBufferCount(4);
    EXPECT_EQ(grid.RecordCount(), 1) << "the window keeps its size while the row is edited";
    if (post)
      data.Post();
    else
      data.Cancel();
    // Four rows are stored, so the enlarged window is full.
    EXPECT_EQ(data.WindowRecordCount(), 4);
    EXPECT_EQ(grid.RecordCount(), 4);
    EXPECT_EQ(Name(), post ? "posted" : before);
    data.Close();
    // Detaches the link before grid goes out of scope at the end of the round.
    grid.SetDataSource(nullptr);
  }
}

TEST_F(Framework, FieldsConvertTheirValuesAndRefuseWhatTheyCannotHold) {
  data.Open();
  data.Edit();
  platform::TField& qty = data.FieldByName("QTY");
  qty.SetAsString("42");
  EXPECT_EQ(qty.AsInteger(), 42);
  EXPECT_EQ(qty.AsFloat(), 42.0);
  // "4x" is not a whole number; the refused value leaves 42 in place.
  EXPECT_THROW(qty.SetAsString("4x"), platform::EConvertError);
  // 1e12 lies beyond the 32-bit range the column stores.
  EXPECT_THROW(qty.SetAsFloat(1e12), platform::EConvertError);
  EXPECT_EQ(qty.AsInteger(), 42);
  // Empty text makes the field null rather than zero.
  qty.SetAsString("");
  EXPECT_TRUE(qty.IsNull());
  EXPECT_EQ(qty.AsString(), "");
  // An integer field has no date reading and refuses with a database error.
  EXPECT_THROW(qty.AsDateTime(), platform::EDatabaseError);

  platform::TField& name = data.FieldByName("NAME");
  name.SetAsString("much longer than ten");
  // Cut to the column's size of 10 characters.
  EXPECT_EQ(name.AsString(), "much longe");
  name.SetAsInteger(17);
  // A string field turns an integer into text and reads it back.
  EXPECT_EQ(name.AsInteger(), 17);
  name.SetAsString("Yes");
  // "Yes" reads as true.
  EXPECT_TRUE(name.AsBoolean());
}

TEST(Conversions, DatesFollowTheShortDateFormat) {
  platform::FormatSettings saved = platform::Formats();
  // Formats() is one shared setting; the old one is saved first and put back at the end so later
  // tests see it unchanged.
  platform::Formats() = platform::RegionalFormats("de_DE.UTF-8");
  const platform::TDateTime d = platform::EncodeDate(2001, 12, 31);
  EXPECT_EQ(platform::DateToStr(d), "31.12.2001");
  // Surrounding spaces are trimmed, and a single-digit day and month are accepted.
  EXPECT_EQ(platform::StrToDate(" 31.12.2001 "), d);
  EXPECT_EQ(platform::StrToDate("1.2.2003"), platform::EncodeDate(2003, 2, 1));
  EXPECT_THROW(platform::StrToDate("31/12/2001"), platform::EConvertError);
  // A date that does not exist is refused, not rolled over into March.
  EXPECT_THROW(platform::StrToDate("30.02.2001"), platform::EConvertError);
  EXPECT_EQ(platform::FloatToStr(2.5), "2,5");
  EXPECT_EQ(platform::StrToFloat("2,5"), 2.5);
  EXPECT_THROW(platform::StrToFloat("2.5"), platform::EConvertError);

  platform::Formats() = platform::RegionalFormats("C");
  EXPECT_EQ(platform::DateToStr(d), "12/31/2001");
  // Day 0 is 30 December 1899, so a date before 1900 still formats.
  EXPECT_EQ(platform::DateToStr(platform::EncodeDate(1899, 12, 30)), "12/30/1899");
  EXPECT_EQ(platform::EncodeDate(1899, 12, 30), 0.0);
  // 1 January 1900 is two days after day 0.
  EXPECT_EQ(platform::EncodeDate(1900, 1, 1), 2.0);
  int y, m, dd;
  // Negative day numbers count back from day 0: -1 is 29 December 1899.
  ASSERT_TRUE(platform::DecodeDate(-1.0, y, m, dd));
  EXPECT_EQ((std::vector<int>{y, m, dd}), (std::vector<int>{1899, 12, 29}));
  // A day number far out of range cannot be decoded and answers false.
  EXPECT_FALSE(platform::DecodeDate(1e100, y, m, dd));
  platform::Formats() = saved;
}

TEST(Conversions, FormatFillsTextAndNumbers) {
  EXPECT_EQ(platform::Format("Lock failed [%s]", {"Post"}), "Lock failed [Post]");
  // %s and %d take values from the list in order, text and numbers mixed, and %% writes a single
  // percent sign.
  EXPECT_EQ(platform::Format("%s,%s,%d,%d 100%%", {"N1", "N", 25, 2}), "N1,N,25,2 100%");
}

}  // namespace
