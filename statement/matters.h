// The matters of a data folder and the current matter: the work behind the
// matter dialog and the General window, without any window.
//
// The current matter is the `matter` of the General table's current row;
// the table stays in edit (or, for a new matter, insert) mode between
// commands and is stored or dropped by UpdateGeneral.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "statement/app_table.h"
#include "statement/matter_rules.h"

namespace statement {

enum class MatterOutcome {
  Done,       // the matter is the current one
  Gone,       // its row is no longer there (another workstation deleted it)
  Duplicate,  // a matter of that name exists; it is the current one now
  First,      // the prompt was left unchanged: the first matter is current
  Nothing,    // nothing to do (no name)
  Kept,       // the current matter's row could not be stored: it stays in
              // edit and nothing else was done
};

class Matters {
 public:
  // `general` is the General window's table.
  explicit Matters(GeneralTable& general);
  ~Matters();
  Matters(const Matters&) = delete;
  Matters& operator=(const Matters&) = delete;

  // The matters of the folder in key order (deleted rows left out).
  static std::vector<std::string> List(const std::string& dataPath);

  // The current matter; empty when none is open (or the table is closed).
  std::string Current() const;

  // Why `name` (ANSI) cannot be stored as a matter's name: the first
  // character the General table's code page lacks, named; empty when the
  // name can be stored.  A closed table counts as the code page it is
  // declared with.
  std::string NameRefusal(std::string_view name) const;

  // Stores the General row's pending edit when it has a matter, drops it
  // otherwise.  A refused new row (its matter was created meanwhile by
  // another workstation) is dropped and the existing matter becomes
  // current; what was typed into the new row that the stored one lacks is
  // put to OnStoredFirst, else the message is answered (naming those
  // entries when there are any).  A lock held elsewhere is handled by
  // OnLockFailed; any other failure of the write is raised.  A matter
  // another workstation deleted meanwhile is put to the user first when
  // something was typed, else only told (MayStore).
  // Empty answer: stored, dropped or nothing to do.
  std::string UpdateGeneral();

  // Whether what was typed for the current matter may be stored: its row
  // is there, or another workstation deleted it and the user brought the
  // matter back (OnMatterDeleted, the row recalled).  False when the user
  // dropped it, or when nothing was `typed` (the user is only told,
  // OnMatterGone): the General row's edit is dropped and no matter stays
  // current.  One read of the row on disk (UpdateGeneral shares its read
  // with the defaults).
  bool MayStore(bool typed);

  // Whether the current matter's row holds a pending edit (one that
  // UpdateGeneral could not store).
  bool Pending() const;

  // Opens the General table of `dataPath`, in edit mode, on its current
  // row (an empty table is put in insert mode).
  void OpenGeneral(const std::string& dataPath);

  // Each of these first stores the current row (UpdateGeneral); Kept when
  // it stays pending.
  MatterOutcome Open(const std::string& dataPath, const std::string& name);
  // `answer` is the new-matter prompt's answer (see ClassifyNewMatter).
  MatterOutcome Create(const std::string& dataPath, const std::string& answer);
  MatterOutcome Delete(const std::string& dataPath, const std::string& name);

  // The data folder is about to change: the pending edit goes to the
  // folder it came from and no matter stays current, so nothing can write
  // the old folder's matter into the new folder's tables.  False, with the
  // table left as it is, when the row could not be stored (its lock is
  // held elsewhere and the user cancelled).
  bool EndMatter();

  // Asked when the row cannot be written because another workstation holds
  // its lock, with the message ("Lock failed [Post]"): true tries again,
  // false leaves the row in edit with its values (UpdateGeneral then
  // answers the message).  Unset: no retry.
  std::function<bool(const std::string& message)> OnLockFailed;

  // Asked when the current matter's row was deleted on another workstation
  // while this one had it open, with the matter's name: true brings the
  // matter back with this workstation's values; false drops them and leaves
  // no matter current.  Unset: dropped.
  std::function<bool(const std::string& matter)> OnMatterDeleted;
  // Told, with the matter's name, when the current matter's row was deleted
  // on another workstation and nothing typed here is left to store.
  std::function<void(const std::string& matter)> OnMatterGone;

  // Asked when a new matter's row was refused because another workstation
  // stored the matter first, with the matter and what was typed into the
  // new row that the stored row does not hold (the matter, the values the
  // program set and boxes left blank left out).  The stored row is current
  // by then: true puts the entries into it, stored like any edit of the
  // row (under its lock, asking about a box stored anew meanwhile); false
  // keeps it as it is.  Unset: UpdateGeneral answers the entries in its
  // message.
  std::function<bool(const std::string& matter, const std::vector<TypedEntry>& entries)> OnStoredFirst;

  // Run before every post of the General row (the General window's
  // before-post rule), with the table in edit or insert mode.
  std::function<void(GeneralTable&)> BeforePost;

  // Sets the values every stored General row holds (the General window's
  // defaults), with the table in edit or insert mode.  UpdateGeneral runs it
  // before it looks for changes: a row read without them (stored before
  // they were kept) is stored with them, one that holds them is not
  // written again.  It runs on the row as stored now (the fields the user
  // left alone), so that it only fills what is still empty there.
  std::function<void(GeneralTable&)> Defaults;

 private:
  bool Seek(const std::string& name);
  // Answers Gone for a matter that could not be found, with `before` (the
  // matter that was current) current again.
  MatterOutcome Gone(const std::string& before);
  // UpdateGeneral; false when the current matter's row is still pending.
  bool StorePending();
  // MayStore once the stored row has been looked at: `deletedElsewhere`
  // tells whether it is marked deleted.
  bool KeepsRow(bool typed, bool deletedElsewhere);
  // Posts the row; the message of a lock held elsewhere (nothing written,
  // the row stays in edit with its values), else empty.
  std::string PostRow();
  // The new row of `matter` was refused: the stored row becomes current and
  // `typed` (what the new row held beside the program's values) is put
  // to the user; UpdateGeneral's answer.
  std::string StoredFirst(const std::string& matter, const std::vector<TypedEntry>& typed);
  // What the user typed into the new row: the fields that differ from the
  // row as the program began it (newRow_), the matter and blank fields
  // left out.
  std::vector<TypedEntry> TypedIntoNewRow() const;
  // Begins a new row; `matter` empty for a row without one.
  void BeginNewRow(const std::string& matter);
  GeneralTable& general_;
  // The texts of the new row's fields as the program set them, by field:
  // taken whenever the General table begins a new row, empty once the row
  // is stored, dropped or the table closed.
  std::vector<std::string> newRow_;
};

}  // namespace statement
