/*
 * Keeps per-area tables of open tag contexts, indexed by area number and slot 1 to kOrderSlots,
 * together with the helpers that index code uses around them. These helpers choose a key
 * comparison by key type, look up, release and describe tags, open the index file, raise index
 * errors, and build a tag's key for the current record. Key building runs the tag's compiled key
 * expression through the evaluator by setting CurrentExpr. It then turns the result into padded
 * text, a BCD number or a double day number, written into the module buffer g_key. Because that
 * buffer is shared, a returned key pointer holds its contents only until the next MakeTagKey call.
 */
#include "xbase/mdx/block.h"

#include <algorithm>
#include <cstring>

#include "platform/os/codepage.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/runtime.h"
#include "xbase/engine/workarea.h"
#include "xbase/expr/compiler.h"
#include "xbase/expr/driver.h"
#include "xbase/expr/keys.h"
#include "xbase/mdx/semaphore.h"

namespace xbase {

IndexModuleState IndexModule;

namespace {

// The module's key buffer: the longest key and a 0 byte.
std::array<uint8_t, mdx::kMaxKeyLength + 1> g_key;
const std::array<uint8_t, mdx::kMaxKeyLength + 1> kZeroKey{};

}  // namespace

namespace {

// These adapters give the BCD and double comparisons the three-argument shape of CompareBytes, so
// KeyCompareFor can return one pointer type; the length is ignored because those keys have a fixed
// layout.
int BcdAscending(const uint8_t* a, const uint8_t* b, uint16_t) { return CompareBcd(a, b); }
int BcdDescending(const uint8_t* a, const uint8_t* b, uint16_t) { return CompareBcdDesc(a, b); }
int DoublesAscending(const uint8_t* a, const uint8_t* b, uint16_t) { return CompareDoubles(a, b); }
int DoublesDescending(const uint8_t* a, const uint8_t* b, uint16_t) { return CompareDoublesDesc(a, b); }

}  // namespace

KeyCompare KeyCompareFor(char type, bool descending) {
  switch (type) {
    case 'C': return descending ? CompareCharKeysDesc : CompareBytes;
    case 'N':
    case 'F': return descending ? BcdDescending : BcdAscending;
    case 'D': return descending ? DoublesDescending : DoublesAscending;
    // Every type other than C, N, F and D, L and M among them, has no comparison, and callers get
    // a null pointer.
    default: return nullptr;
  }
}

AreaIndexTables& AreaTables(uint8_t area) {
  // Never destroyed: tables may close while the program ends.
  static auto* tables = new std::array<AreaIndexTables, kAreaSlots + 1>();
  // The array has kAreaSlots + 1 entries, so area numbers index it directly; an area beyond the
  // range shares entry 0.
  return (*tables)[area <= kAreaSlots ? area : 0];
}

TTagContext* TagAt(uint8_t area, int slot) {
  if (area == 0 || area > kAreaSlots || slot < 1 || slot > kOrderSlots) return nullptr;
  return AreaTables(area).slots[static_cast<std::size_t>(slot)].get();
}

TTagContext* CurrentTag(int slot) { return TagAt(CurrentArea, slot); }

void ReleaseTag(uint8_t area, int slot) {
  if (area == 0 || area > kAreaSlots || slot < 1 || slot > kOrderSlots) return;
  std::unique_ptr<TTagContext>& held = AreaTables(area).slots[static_cast<std::size_t>(slot)];
  if (!held) return;
  // Both compiled expressions are freed before the context is dropped; an empty slot is left as it
  // is.
  FreeExpr(held->keyExpr);
  FreeExpr(held->forExpr);
  held.reset();
}

bool AnyTagOpen(uint8_t area) {
  if (area == 0 || area > kAreaSlots) return false;
  const auto& slots = AreaTables(area).slots;
  return std::any_of(slots.begin(), slots.end(), [](const auto& c) { return c != nullptr; });
}

MdxBlock::~MdxBlock() {
  AreaIndexTables& tables = AreaTables(area);
  for (int slot = 1; slot <= kOrderSlots; ++slot)
    if (TTagContext* tag = TagAt(area, slot); tag != nullptr && tag->block == this) ReleaseTag(area, slot);
  tables.naturalOrder = false;
  ForgetSemaphoreState(area);
}

const uint8_t* TTagContext::CurrentKey() const {
  // On the end item the key comes from kZeroKey instead of from the page.
  return onEndItem ? kZeroKey.data() : page.Key(Geometry(), itemNumber);
}

void TTagContext::TakeCurrentKey() {
  const uint16_t length = KeyLength();
  std::memcpy(keyBuffer.data(), CurrentKey(), length);
  // Character keys get a terminating 0 at index KeyLength, so keyBuffer needs one byte beyond the
  // key.
  if (characterKey) keyBuffer[length] = 0;
}

MdxBlock* MdxBlockOf(uint8_t area) {
  TDbfArea* table = AreaAt(area);
  return table != nullptr ? dynamic_cast<MdxBlock*>(table->Index.get()) : nullptr;
}

MdxBlock* CurrentMdxBlock(bool create) {
  TDbfArea* area = CurrentDbfArea();
  if (area == nullptr) return nullptr;
  // A block is created only when the area has no index at all; an index of another kind makes the
  // cast yield null.
  if (!area->Index && create) area->Index = std::make_unique<MdxBlock>(CurrentArea);
  return dynamic_cast<MdxBlock*>(area->Index.get());
}

uint16_t OpenMdxFile(platform::File& file, const std::string& path, uint8_t mode) {
  // Exclusive only when bits 0x70 equal 0x10, and read-only only when the low two bits are 0: mode
  // 0x12 opens exclusive and read-write.
  const bool exclusive = (mode & 0x70) == 0x10;
  const bool readOnly = (mode & 0x03) == 0;
  return platform::File::Open(path, readOnly ? platform::OpenAccess::Read : platform::OpenAccess::ReadWrite,
                              exclusive ? platform::ShareMode::Exclusive : platform::ShareMode::DenyNone, file);
}

void IndexFailure(uint16_t code, std::string_view message) {
  SetError(code, message);
  // With immediate handling on, SetError has already shown the error and
  // halted; a user handler (or a halt under way) returns here, and the
  // caller must not go on either way.
  throw EXbError(GetErrorText());
}

std::string MdxFileName() {
  if (CheckInUse("Mdx")) return {};
  const MdxBlock* block = CurrentMdxBlock();
  return block != nullptr && block->file.IsOpen() ? block->fileName : std::string();
}

std::string TagDescriptionOf(uint8_t area, int slot) {
  const TTagContext* tag = TagAt(area, slot);
  const MdxBlock* block = MdxBlockOf(area);
  if (tag == nullptr || block == nullptr || !block->header) return {};
  // The tag's name is located in the header's tag table by tag number and read up to its first 0
  // byte or kTagNameMax bytes.
  const uint8_t* name = block->header->data() + mdx::kTagTableOffset + mdx::kEntryBytes * tag->tagNumber + mdx::kEntName;
  const auto* end = std::find(name, name + mdx::kTagNameMax, uint8_t{0});
  return block->fileName + " [tag: " + std::string(name, end) + "]";
}

std::string TagDescription(int slot) { return TagDescriptionOf(CurrentArea, slot); }

bool IndexNotOpen(std::string_view operation) {
  // Slot 1 decides whether any index is open; otherwise error 221 is thrown, so this never returns
  // true.
  if (CurrentTag(1) != nullptr) return false;
  IndexFailure(221, "Index not open. (DBF=" + CurrentDbfName() + ") [" + std::string(operation) + "]");
}

bool IsExclusiveArea() {
  const TDbfArea* area = CurrentDbfArea();
  // With no current area, the area counts as exclusive.
  return area == nullptr || area->Exclusive;
}

bool EvaluateForCondition(TExprRecord* expression) {
  // With no FOR expression every record passes; a null result counts as false, and a non-null
  // result is read as a 32-bit logical.
  if (expression == nullptr) return true;
  CurrentExpr = expression;
  const uint8_t* result = EvaluateCurrent();
  if (result == nullptr) return false;
  int32_t logical = 0;
  std::memcpy(&logical, result, sizeof logical);
  return logical != 0;
}

std::string ComplementKey(std::string_view text) {
  std::string out(text.substr(0, mdx::kMaxKeyLength));
  // Each byte becomes 255 minus itself, which reverses the byte order of character keys: 'A' (65)
  // becomes 190, which sorts after 'B' (66) becoming 189.
  for (char& c : out) c = static_cast<char>(255 - static_cast<uint8_t>(c));
  return out;
}

// Blanks and tabs outside quotes are dropped, letters outside quotes are upper-cased, and both
// quote kinds become '"'. For example, upper( 'ab c' ) becomes UPPER("ab c").
std::string NormalizeExprText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char quote = 0;
  for (char c : text) {
    if (quote != 0) {
      if (c == quote) {
        out += '"';
        quote = 0;
      } else {
        out += c;
      }
    } else if (c == ' ' || c == '\t') {
      continue;
    } else if (c == '\'' || c == '"') {
      quote = c;
      out += '"';
    } else {
      out += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
  }
  return out;
}

std::size_t BlankRecordTextLength(TExprRecord* expression) {
  // The current area must exist, since it is dereferenced without a check.
  TDbfArea& area = *CurrentDbfArea();
  std::vector<char> blank(area.Record.size(), ' ');
  std::swap(area.Record, blank);
  // The destructor swaps the saved record back even when evaluation throws.
  struct Restore {
    TDbfArea& area;
    std::vector<char>& saved;
    ~Restore() { std::swap(area.Record, saved); }
  } restore{area, blank};
  CurrentExpr = expression;
  const uint8_t* result = EvaluateCurrent();
  return result != nullptr ? std::strlen(reinterpret_cast<const char*>(result)) : 0;
}

const uint8_t* MakeTagKey(TTagContext& tag, std::size_t* textLength) {
  CurrentExpr = tag.keyExpr;
  const uint8_t* result = EvaluateCurrent();
  const uint16_t length = tag.KeyLength();
  g_key.fill(0);
  // With no result, the buffer is returned with every byte 0.
  if (result == nullptr) return g_key.data();
  switch (tag.keyType) {
    case 'C': {
      const char* text = reinterpret_cast<const char*>(result);
      const std::size_t n = std::strlen(text);
      if (textLength != nullptr) *textLength = n;
      // Text is clipped to the key length and padded with blanks, while textLength gets the full
      // length. With key length 10, "ABC" gives ABC, seven blanks and a 0; only the copied bytes
      // are converted for OEM areas.
      const std::size_t kept = std::min<std::size_t>(n, length);
      char* key = reinterpret_cast<char*>(g_key.data());
      std::memcpy(key, text, kept);
      std::memset(key + kept, ' ', length - kept);
      const TDbfArea* area = CurrentDbfArea();
      if (area != nullptr && area->Oem) platform::AnsiToOemBuf(key, kept);
      g_key[length] = 0;
      break;
    }
    case 'N':
    case 'F': {
      double value = 0;
      std::memcpy(&value, result, sizeof value);
      BcdKey bcd;
      // The decimals of the key expression decide the BCD digits, so a tag's numeric keys all
      // follow its expression's scale.
      BcdFromDouble(bcd, tag.keyExpr->decimals, value);
      std::memcpy(g_key.data(), bcd.data(), bcd.size());
      break;
    }
    default:  // D: the Julian day as it is
      std::memcpy(g_key.data(), result, sizeof(double));
      break;
  }
  return g_key.data();
}

const uint8_t* CurrentRecordKey(int slot) {
  TTagContext* tag = CurrentTag(slot);
  if (tag == nullptr) return kZeroKey.data();
  // The slot is recorded in IndexModule before the key is built; a missing tag gives kZeroKey, and
  // IndexModule is left untouched.
  IndexModule.keySlot = slot;
  return MakeTagKey(*tag);
}

}  // namespace xbase
