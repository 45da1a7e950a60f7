#include "xbase/dataset/file_dataset.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include <unistd.h>

#include "platform/os/file.h"
#include "xbase/dataset/messages.h"
#include "xbase/engine/engine.h"
#include "xbase/engine/msgwin.h"
#include "xbase/mdx/mdx.h"

namespace xbase {

namespace {

// The errors of opening an index file that a rebuild mends: the file is
// missing (2), damaged (222) or of another version (223).
bool RebuildMends(uint16_t error) { return error == 2 || error == 222 || error == 223; }

// The text of the values a seek looks for: each value's text, joined.
std::string KeyText(const std::vector<platform::Variant>& values) {
  std::string text;
  for (const platform::Variant& v : values) {
    if (const auto* s = std::get_if<std::string>(&v)) text += *s;
    if (const auto* n = std::get_if<int64_t>(&v)) text += platform::IntToStr(*n);
    if (const auto* d = std::get_if<double>(&v)) text += platform::FloatToStr(*d);
    if (const auto* b = std::get_if<bool>(&v)) text += *b ? "True" : "False";
    if (const auto* date = std::get_if<platform::TVarDate>(&v)) text += platform::DateToStr(date->value);
  }
  return text.substr(0, 255);
}

// A new folder of this process's own in the temporary folder ($TMPDIR,
// else /tmp), mode 0700; empty when it cannot be made.
std::string MakePrivateFolder(std::string_view prefix) {
  const char* dir = std::getenv("TMPDIR");
  std::string folder = (dir != nullptr && *dir != '\0') ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  std::string templ = folder + std::string(prefix) + "XXXXXX";
  if (templ.size() >= PATH_MAX || ::mkdtemp(templ.data()) == nullptr) return {};
  return templ;
}

}  // namespace

TXbFileDataSet::TXbFileDataSet() = default;

TXbFileDataSet::~TXbFileDataSet() {
  // Closed while this class's part still works (the one-off index folder
  // goes after the close).
  DestroyingDataSet();
  DropOneOffIndex();
}

// ---- Opening ----

bool TXbFileDataSet::OpenTable(const std::string& fileName) {
  created_ = false;
  if (CreateIfNotFound && !FileExist(fileName)) {
    if (CreateTableFromFields()) {
      created_ = true;
    } else {
      ShowEngineMessage("Could not create \"%s\"", {DbfFileName()});
    }
  }
  // The index opens read-only too when the table does.
  ScopedSetting<uint16_t> mode(OpenModeOverride, TableOpenMode());
  bool opened;
  {
    ScopedSetting<bool> autoFix(AutoFixCount, AutoFixRecCount);
    opened = TXbCDataSet::OpenTable(fileName);
  }
  if (!opened) return false;
  // A table whose index cannot be used does not stay open.
  try {
    if (OpenIndexes()) return true;
  } catch (...) {
    RunQuietly([] { UseTable(""); });
    throw;
  }
  RunQuietly([] { UseTable(""); });
  return false;
}

// ---- Creation from DbfFields ----

std::string TXbFileDataSet::FieldLinePart(std::string_view line, int n) {
  std::size_t start = 0;
  for (int part = 1; part < n; ++part) {
    const std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) return {};
    start = comma + 1;
  }
  std::size_t end = n >= 4 ? std::string_view::npos : line.find(',', start);
  if (end == std::string_view::npos) end = line.size();
  return AllTrim(line.substr(start, end - start));
}

bool TXbFileDataSet::ParseFieldLine(std::string_view line, TDbfFieldDecl& decl) {
  decl.Name = FieldLinePart(line, 1).substr(0, 10);
  const std::string type = FieldLinePart(line, 2);
  decl.Type = type.empty() ? '\0' : UpperStr(type.substr(0, 1))[0];
  if (decl.Type == 'X') return false;
  decl.Length = VAL(FieldLinePart(line, 3));
  decl.Decimals = VAL(FieldLinePart(line, 4));
  return true;
}

bool TXbFileDataSet::CorrectFieldDef(TDbfFieldDecl& decl) {
  TDbfFieldDecl fixed = decl;
  const char type = decl.Type;
  if (type != '\0' && std::strchr("BGP", type) != nullptr) {
    fixed.Type = 'M';
  } else if (type == '\0' || std::strchr("CDFLMN", type) == nullptr) {
    fixed.Type = 'C';
  }
  const bool number = fixed.Type == 'N' || fixed.Type == 'F';
  if (fixed.Type == 'N') {
    if (decl.Length > 20) fixed.Length = 20;
    if (decl.Decimals > 18) fixed.Decimals = 18;
  }
  if (fixed.Type == 'F' && decl.Length > 255) fixed.Length = 20;
  if (number) {
    // Decimals need a digit and the point besides them; a field too short
    // for any keeps none.
    if (fixed.Decimals < 0) fixed.Decimals = 0;
    if (fixed.Decimals > 0 && fixed.Length < fixed.Decimals + 2) fixed.Decimals = std::max(fixed.Length - 2, 0);
  }
  if (fixed.Type == 'C' && decl.Length >= 255) {
    fixed.Length = 254;
    fixed.Decimals = 0;
  }
  if (fixed.Type != decl.Type || fixed.Length != decl.Length || fixed.Decimals != decl.Decimals) {
    ShowEngineMessage(
        "Invalid field definition for %s: %s,%s,%d,%d. Will use corrected definition: %s,%s,%d,%d",
        {Name, decl.Name, std::string(decl.Type != '\0' ? 1 : 0, decl.Type), decl.Length, decl.Decimals, fixed.Name,
         std::string(1, fixed.Type), fixed.Length, fixed.Decimals});
    decl = fixed;
  }
  // A field of text or digits needs a length.
  if ((decl.Type == 'C' || number) && decl.Length < 1) return false;
  return true;
}

bool TXbFileDataSet::CreateTableFromFields() {
  if (DbfFields.empty()) {
    ShowEngineText("FieldList.Count is <= 0 trying to create a database");
    return false;
  }
  std::vector<TDbfFieldDesc> fields;
  for (const std::string& line : DbfFields) {
    if (std::count(line.begin(), line.end(), ',') != 3) return false;
    TDbfFieldDecl decl;
    if (!ParseFieldLine(line, decl)) continue;
    if (!CorrectFieldDef(decl)) return false;
    TDbfFieldDesc desc;
    desc.Name = decl.Name;
    desc.Type = decl.Type;
    // D, L and M are sized by the table; their declared lengths only need
    // to fit.
    desc.Length = static_cast<uint8_t>(std::clamp(decl.Length, 0, 255));
    desc.Decimals = static_cast<uint8_t>(std::clamp(decl.Decimals, 0, 255));
    fields.push_back(std::move(desc));
  }
  DeferErrors deferred;
  ClearError();
  CreateDBF(DbfFileName(), fields);
  return EngineError.number == 0;
}

// ---- Production index ----

std::vector<TTagDef> TXbFileDataSet::BuildTagList() const {
  std::vector<TTagDef> tags;
  for (int k = 0; k < TagCount(); ++k) {
    const std::string& line = IndexList[static_cast<std::size_t>(2 * k)];
    TTagDef tag;
    const std::size_t comma = line.find(',');
    tag.name = line.substr(0, std::min<std::size_t>(comma, 10));
    if (comma != std::string::npos) {
      tag.descending = comma + 1 < line.size() && line[comma + 1] == 'T';
      tag.unique = comma + 3 < line.size() && line[comma + 3] == 'T';
      if (comma + 5 < line.size()) tag.keyExpr = line.substr(comma + 5, 220);
    }
    tag.forExpr = IndexList[static_cast<std::size_t>(2 * k + 1)].substr(0, 220);
    tags.push_back(std::move(tag));
  }
  return tags;
}

bool TXbFileDataSet::IndexInUseByOthers() {
  // While the table opens its area is already the current one.
  if (WorkArea() != 0) SelectArea("IndexInUseByOthers");
  const std::string semaphore = SemaphoreFileName();
  if (!semaphore.empty() && FileExist(semaphore) && !FileDatedToday(semaphore)) {
    DeferErrors deferred;
    EraseFiles(semaphore);
  }
  if (!semaphore.empty() && FileExist(semaphore)) return true;
  // Another workstation that has the index file open.
  const std::string index = ForceExtension(DbfFileName(), "MDX");
  platform::File probe;
  return platform::File::Open(index, platform::OpenAccess::Read, platform::ShareMode::Exclusive, probe) ==
         platform::dos::kSharingViolation;
}

bool TXbFileDataSet::OpenIndexes() {
  TCreateIndexType mode = CreateIndex;
  if (TagCount() >= 1) {
    SetMdxFlag(true);
  } else {
    mode = TCreateIndexType::ciNever;
    if (!GetMdxFlag()) return true;
  }
  const std::string indexFile = ForceExtension(DbfFileName(), "MDX");
  // A table this open created has no index yet: one left from an earlier
  // table of that name is not its own, whatever the mode.
  if (created_) return MakeProductionIndex(indexFile);
  if (mode == TCreateIndexType::ciNever) {
    SetIndexTo(indexFile);
    return EngineError.number == 0;
  }
  DeferErrors deferred;
  if (FileExist(indexFile)) {
    if ((mode == TCreateIndexType::ciAlways || mode == TCreateIndexType::ciVerifyHeader) && IndexInUseByOthers())
      mode = TCreateIndexType::ciNotFound;
    ForgetError();
  } else {
    mode = TCreateIndexType::ciAlways;
  }
  if (mode == TCreateIndexType::ciVerifyHeader) {
    std::vector<std::string> fileTags;
    bool readable = true;
    try {
      ReadTagList(fileTags, indexFile);
    } catch (const EInOutError&) {
      readable = false;
    }
    readable = readable && EngineError.number == 0;
    ForgetError();
    mode = TCreateIndexType::ciNotFound;
    if (!readable) {
      mode = TCreateIndexType::ciAlways;
    } else if (!IndexList.empty()) {
      if (IndexList.size() != fileTags.size()) mode = TCreateIndexType::ciAlways;
      for (std::size_t i = 0; mode == TCreateIndexType::ciNotFound && i < IndexList.size(); ++i)
        if (!platform::SameText(IndexList[i], fileTags[i])) mode = TCreateIndexType::ciAlways;
    } else {
      IndexList = fileTags;
    }
  }
  if (mode == TCreateIndexType::ciNotFound) {
    try {
      SetIndexTo(indexFile);
    } catch (const EXbError&) {
      // A damaged index raises while it opens; it is built again.
      if (!RebuildMends(EngineError.number)) throw;
    }
    if (RebuildMends(EngineError.number)) {
      mode = TCreateIndexType::ciAlways;
      ForgetError();
    } else if (EngineError.number != 0) {
      return false;
    } else if (!HoldsDeclaredTags()) {
      // A build that failed or was cut short left tags out.
      CloseIndexes();
      ForgetError();
      mode = TCreateIndexType::ciAlways;
    }
  }
  if (mode == TCreateIndexType::ciAlways) return MakeProductionIndex(indexFile);
  return true;
}

bool TXbFileDataSet::HoldsDeclaredTags() {
  std::vector<std::string> fileTags;
  try {
    OpenTagList(fileTags);
  } catch (const EInOutError&) {
    return false;
  }
  for (std::size_t i = 0; i + 1 < IndexList.size(); i += 2) {
    bool held = false;
    for (std::size_t j = 0; !held && j + 1 < fileTags.size(); j += 2)
      held = platform::SameText(AllTrim(IndexList[i]), fileTags[j]) &&
             platform::SameText(AllTrim(IndexList[i + 1]), fileTags[j + 1]);
    if (!held) return false;
  }
  return true;
}

bool TXbFileDataSet::MakeProductionIndex(const std::string& indexFile) {
  // A file made again under a workstation that still has the old one open
  // would lose every key that workstation writes: the user is told instead.
  // (A semaphore file whose users all died holds nobody's login.)
  if (!created_ && IndexInUseByOthers() &&
      (!FileExist(SemaphoreFileName()) || SemaphoreHasLiveUsers(SemaphoreFileName()))) {
    ForgetError();
    SetError(225, "The index " + indexFile +
                      " must be built again while another workstation is using the table: close the table on "
                      "every workstation, then open it again [OpenIndexes]");
    return false;
  }
  const std::vector<TTagDef> tags = BuildTagList();
  bool canMake = true;
  if (OnBeforeMakeIndex) OnBeforeMakeIndex(indexFile, canMake);
  if (!canMake) {
    SetMdxFlag(false);
    return true;
  }
  // A build that fails leaves no part of a file behind, and the table's
  // header no longer claims one.
  const auto dropPartial = [&] {
    RunQuietly([&] {
      SetMdxFlag(false);
      if (FileExist(indexFile)) EraseFiles(indexFile);
    });
  };
  bool built = false;
  {
    std::unique_ptr<TXbProgress100> progress;
    if (ShowProgress) progress = std::make_unique<TXbProgress100>("Indexing " + indexFile + "...");
    const ScopedIndexProgress steps(
        progress ? std::function<void()>([w = progress.get()] { w->Advance(); }) : std::function<void()>{},
        progress ? TXbProgress100::kSteps : 0);
    try {
      built = MakeIndex(tags, indexFile);
    } catch (...) {
      dropPartial();
      throw;
    }
  }
  if (OnAfterMakeIndex) OnAfterMakeIndex(indexFile);
  if (built && EngineError.number == 0) {
    SetIndexTo(indexFile);
    if (EngineError.number == 0) return true;
  }
  if (EngineError.number == 0) SetError(254, "Index not built: " + indexFile + " [OpenIndexes]");
  dropPartial();
  return false;
}

// ---- Locked writes ----

bool TXbFileDataSet::RetryAfterLockFailure(std::string_view operation) {
  const TXbLockFailedEvent* event = operation == "Insert"    ? &OnALockFailedOnInsert
                                    : operation == "Delete"  ? &OnRLockFailedOnDelete
                                    : operation == "Restore" ? &OnRLockFailedOnRestore
                                                             : &OnRLockFailedOnPost;
  if (!*event) return TXbCDataSet::RetryAfterLockFailure(operation);
  bool retry = false;
  const KeepEngineState kept;
  (*event)(*this, retry);
  return retry;
}

// ---- Seeks and orders ----

bool TXbFileDataSet::IsSequenced() {
  bool indexed = false;
  CheckXbiResult(Engine("IsSequenced", [&] {
    indexed = IsIndexActive();
    return 0;
  }));
  return !Filtered && !indexed;
}

bool TXbFileDataSet::Seek(std::string_view caller, std::string_view key, bool exact) {
  const std::string text(key.substr(0, 100));
  SelectArea(caller);
  CheckBrowseMode();
  UpdateCursorPos();
  CursorPosChanged();
  bool found = false;
  CheckXbiResult(Engine(caller, [&] {
    const bool wasExact = exact && SetExactOn();
    struct RestoreExact {
      bool put;
      ~RestoreExact() {
        if (put) SetExactOff();
      }
    } restore{exact && !wasExact};
    found = xbase::Find(text);
    return 0;
  }));
  // A row found has just been read from the file, after the index led to
  // it: it is shown without a second read.
  rowJustRead_ = found;
  struct Consumed {
    bool& flag;
    ~Consumed() { flag = false; }
  } consumed{rowJustRead_};
  ResyncAfterSeek();
  return found;
}

bool TXbFileDataSet::Find(std::string_view key) { return Seek("Find", key, false); }

bool TXbFileDataSet::FindExact(std::string_view key) { return Seek("FindExact", key, true); }

bool TXbFileDataSet::Locate(std::string_view keyFields, const std::vector<platform::Variant>& keyValues,
                            platform::TLocateOptions options) {
  bool indexed = false;
  CheckXbiResult(Engine("Locate", [&] {
    indexed = IsIndexActive();
    return 0;
  }));
  if (!indexed) return TXbCDataSet::Locate(keyFields, keyValues, options);
  const std::string key = KeyText(keyValues);
  return options.partialKey ? Find(key) : FindExact(key);
}

bool TXbFileDataSet::IndexOnOne(std::string_view expression, std::string_view indexFileName) {
  SelectArea("IndexOnOne");
  CheckBrowseMode();
  UpdateCursorPos();
  CursorPosChanged();
  std::string target = AllTrim(indexFileName);
  std::string folder;
  if (target.find('/') == std::string::npos) {
    folder = MakePrivateFolder(target.empty() ? "XBI" : target);
    if (folder.empty()) {
      {
        DeferErrors deferred;
        SetError(platform::DosErrorFromErrno(errno), "Cannot create a folder for " + target + " [IndexOnOne]");
      }
      CheckXbiResult(EngineError.number);
    }
    target = folder + "/" + target;
  }
  bool built = false;
  const int32_t code = Engine("IndexOnOne", [&] {
    built = IndexOnExpr(expression, target);
    return 0;
  });
  // The previous one-off index was closed by this build.
  DropOneOffIndex();
  oneOffFolder_ = folder;
  if (code != 0 || !built) DropOneOffIndex();
  CheckXbiResult(code);
  ResyncFromEngine();
  return built;
}

void TXbFileDataSet::DropOneOffIndex() {
  if (oneOffFolder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(oneOffFolder_, ec);
  oneOffFolder_.clear();
}

void TXbFileDataSet::DoAfterClose() {
  DropOneOffIndex();
  TXbCDataSet::DoAfterClose();
}

}  // namespace xbase
