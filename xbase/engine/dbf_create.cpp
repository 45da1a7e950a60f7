// Creating tables: the new files are written under temporary names and
// renamed into place.
#include "xbase/engine/dbf.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "xbase/engine/byte_order.h"
#include "xbase/engine/crash_points.h"
#include "xbase/engine/dbf_layout.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/files.h"
#include "xbase/engine/runtime.h"
#include "xbase/memo/memo_header.h"

namespace xbase {

namespace {

constexpr std::string_view kDbase7LanguageBlock = "DBWINWE0";
constexpr std::string_view kTempEnd = ".tmp";
constexpr std::size_t kTempRandom = 6;

// The name a file is written under before it is renamed into place: its own
// name, a dot, six random characters and ".tmp".
std::string TempName(const std::string& path, const std::string& random) {
  return path + "." + random + std::string(kTempEnd);
}

std::string RandomPart() {
  static constexpr std::string_view kChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 generator{std::random_device{}()};
  // Processes forked from one another share the generator's state.
  generator.seed(generator() ^ static_cast<uint64_t>(::getpid()));
  std::string part(kTempRandom, ' ');
  for (char& c : part) c = kChars[generator() % kChars.size()];
  return part;
}

// Removes what creations of `path` that did not finish left behind: its
// temporary files that nobody holds (one still being written stays).
void RemoveLeftovers(const std::string& path) {
  std::string dir, name, ext;
  FSplit(path, dir, name, ext);
  const std::string prefix = name + ext + ".";
  std::error_code ec;
  std::filesystem::directory_iterator it(dir.empty() ? "." : dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (file.size() == prefix.size() + kTempRandom + kTempEnd.size() && file.starts_with(prefix) &&
        file.ends_with(kTempEnd))
      platform::EraseUnused(dir + file);
  }
}

// The temporary files of a table being created, held while they are written
// and renamed; removed again unless they were renamed into place.
struct Temporaries {
  platform::File table, memo;
  std::string tablePath, memoPath;  // emptied once renamed into place
  bool memoFailed = false;          // the memo file's creation failed
  Temporaries() = default;
  Temporaries(const Temporaries&) = delete;
  Temporaries& operator=(const Temporaries&) = delete;
  ~Temporaries() {
    for (const std::string* p : {&tablePath, &memoPath})
      if (!p->empty()) std::remove(p->c_str());
  }
};

// Creates the temporary files of a new table, and of its memo file when
// `memoPath` is not empty, under one random part.  0 or the failing code.
uint16_t CreateTemporaries(const std::string& path, const std::string& memoPath, Temporaries& temp) {
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::string random = RandomPart();
    const std::string table = TempName(path, random);
    uint16_t rc = platform::File::Create(table, platform::ShareMode::Exclusive, platform::CreateMode::New, temp.table);
    if (rc == platform::dos::kAccessDenied && platform::PathExists(table)) continue;  // the name is taken
    if (rc != 0) return rc;
    temp.tablePath = table;
    if (memoPath.empty()) return 0;
    const std::string memo = TempName(memoPath, random);
    rc = platform::File::Create(memo, platform::ShareMode::Exclusive, platform::CreateMode::New, temp.memo);
    if (rc == 0) {
      temp.memoPath = memo;
      return 0;
    }
    temp.table.Close();
    std::remove(table.c_str());
    temp.tablePath.clear();
    if (rc != platform::dos::kAccessDenied || !platform::PathExists(memo)) {
      temp.memoFailed = true;
      return rc;
    }
  }
  return platform::dos::kAccessDenied;
}

bool FieldError() {
  SetError(211, "Invalid dBASE field definition [CreateDBF]");
  return false;
}

}  // namespace

bool CreateDBF(std::string_view name, std::span<TDbfFieldDesc> fields, ExistingTable existing) {
  ClearError();
  const uint8_t memoVersion = CreateVersion;
  const bool dbase7 = memoVersion == 0x8C;
  const bool extendedTypes = memoVersion == 0x8B || memoVersion == 0x8C;
  const uint32_t form = dbase7 ? 48 : 32;
  if (fields.empty() || fields.size() > 255) return FieldError();

  const uint32_t headerLength =
      kPrologSize + static_cast<uint32_t>(fields.size()) * form + 1 + (dbase7 ? kDbase7BlockSize : 0);
  std::vector<uint8_t> header(headerLength, 0);
  const uint32_t descStart = dbase7 ? kPrologSize + kDbase7BlockSize : kPrologSize;
  bool hasMemo = false;
  uint32_t recordLength = 1;
  std::set<std::string> names;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TDbfFieldDesc& f = fields[i];
    f.Type = AsciiUpper(f.Type);
    if (std::strchr("BGMP", f.Type) != nullptr && f.Type != 0) hasMemo = true;
    if (memoVersion == 0x83 && f.Type == 'F') f.Type = 'N';
    std::string n = AllTrim(f.Name);
    std::transform(n.begin(), n.end(), n.begin(), AsciiUpper);
    f.Name = n.substr(0, 10);
    const bool accepted = (f.Type != 0 && ValidFieldTypes.find(f.Type) != std::string_view::npos) ||
                          (extendedTypes && std::strchr("BGP", f.Type) != nullptr && f.Type != 0);
    if (f.Name.empty() || !accepted || !names.insert(f.Name).second) return FieldError();
    switch (f.Type) {
      case 'L': f.Length = 1; break;
      case 'D': f.Length = 8; break;
      case 'C': case 'N': case 'F':
        if (f.Length == 0) return FieldError();
        break;
      default: f.Length = 10; break;
    }
    if (f.Type == 'N' || f.Type == 'F') {
      if (f.Decimals > 0 && f.Decimals + 2 > f.Length) return FieldError();
    } else {
      f.Decimals = 0;
    }
    f.Offset = static_cast<uint16_t>(recordLength);
    recordLength += f.Length;
    uint8_t* d = header.data() + descStart + i * form;
    std::memcpy(d, f.Name.data(), f.Name.size());
    d[dbase7 ? 32 : 11] = static_cast<uint8_t>(f.Type);
    d[dbase7 ? 33 : 16] = f.Length;
    d[dbase7 ? 34 : 17] = f.Decimals;
  }
  header[headerLength - 1] = kDbfTerminator;
  WriteLE16(header.data() + 8, headerLength);
  WriteLE16(header.data() + 10, recordLength);
  if (dbase7) std::memcpy(header.data() + kPrologSize, kDbase7LanguageBlock.data(), kDbase7LanguageBlock.size());
  header[0] = hasMemo ? memoVersion : (dbase7 ? 0x04 : 0x03);

  // Date, count 0 and the end-of-file mark: the new table whole in one write.
  uint16_t y, m, d, dow;
  GetDate(y, m, d, dow);
  header[1] = static_cast<uint8_t>(y - 1900);
  header[2] = static_cast<uint8_t>(m);
  header[3] = static_cast<uint8_t>(d);
  header.push_back(EofMark);

  const std::string path = DefaultExtension(AllTrim(name), "DBF");
  const std::string memoPath = hasMemo ? CompanionFileName(path, MemoExtension(memoVersion)) : std::string();
  const auto tableError = [&](uint16_t rc) {
    SetError(rc, "Error writing " + std::string(name) + ". [CreateDbf]");
    return false;
  };
  const auto memoError = [&](uint16_t rc, std::string_view what) {
    SetError(rc, std::string(what) + memoPath + " [CreateDbf()]");
    return false;
  };
  const bool tableExists = platform::PathExists(path);
  if (tableExists && existing == ExistingTable::Refuse) return tableError(platform::dos::kAccessDenied);
  // What this creation replaces must be unused, and is held so until it is
  // gone.
  platform::File oldTable, oldMemo;
  if (tableExists) {
    if (uint16_t rc = platform::File::Open(path, platform::OpenAccess::Read, platform::ShareMode::Exclusive, oldTable);
        rc != 0)
      return tableError(rc);
  }
  const bool memoExists = hasMemo && platform::PathExists(memoPath);
  if (memoExists) {
    if (uint16_t rc =
            platform::File::Open(memoPath, platform::OpenAccess::Read, platform::ShareMode::Exclusive, oldMemo);
        rc != 0)
      return memoError(rc, "Cannot create memo file ");
  }

  // The new files are written under names of their own and renamed into
  // place, the memo file first: a process killed at any point leaves either
  // no table or a table with its memo file.
  RemoveLeftovers(path);
  if (hasMemo) RemoveLeftovers(memoPath);
  Temporaries temp;
  if (uint16_t rc = CreateTemporaries(path, memoPath, temp); rc != 0)
    return temp.memoFailed ? memoError(rc, "Cannot create memo file ") : tableError(rc);
  if (uint16_t rc = temp.table.WriteAt(0, header.data(), header.size()); rc != 0) return tableError(rc);
  if (hasMemo) {
    if (uint16_t rc = WriteNewMemoHeader(temp.memo, memoPath, memoVersion, MemoBlockSize); rc != 0)
      return memoError(rc, "");
    // A close that fails (a network file system that could not finish the
    // writes) fails the creation before anything is put in place.
    if (uint16_t rc = temp.memo.Close(); rc != 0) return memoError(rc, "");
  }
  if (uint16_t rc = temp.table.Close(); rc != 0) return tableError(rc);
  CrashPoint("dbf.create.written");
  if (tableExists) {
    if (std::remove(path.c_str()) != 0) return tableError(platform::DosErrorFromErrno(errno));
    CrashPoint("dbf.create.old-removed");
  }
  if (hasMemo) {
    if (uint16_t rc = platform::RenameFile(temp.memoPath, memoPath,
                                           memoExists ? platform::Existing::Replace : platform::Existing::Keep);
        rc != 0)
      return memoError(rc, "Cannot create memo file ");
    temp.memoPath.clear();
    CrashPoint("dbf.create.memo-placed");
  }
  if (uint16_t rc = platform::RenameFile(temp.tablePath, path, platform::Existing::Keep); rc != 0)
    return tableError(rc);
  temp.tablePath.clear();
  CrashPoint("dbf.create.placed");
  return true;
}

}  // namespace xbase
