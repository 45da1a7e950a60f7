/*
 * Gives DOS-style file services on a POSIX system. Names are split at the last "/" and the last
 * dot, and the letter case of existing paths is looked up through platform::ResolveExistingPath.
 * Timestamps use the packed DOS form. The find-first/find-next search runs over opendir/readdir,
 * with the open directory held in TSearchRec::State through a shared pointer. Find and date calls
 * leave their result in the global FindResult. Erase, temporary-file and error paths report
 * through the engine's error state instead.
 */
#include "xbase/engine/files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <filesystem>

#include "platform/os/file.h"
#include "xbase/engine/errors.h"
#include "xbase/engine/runtime.h"

namespace xbase {

namespace fs = std::filesystem;

// ---- File names ----

void FSplit(std::string_view path, std::string& dir, std::string& name, std::string& ext) {
  // Only "/" separates folders. "data/Family.dbf" gives dir "data/", name "Family" and ext ".dbf".
  std::size_t slash = path.rfind('/');
  std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  dir.assign(path.substr(0, nameStart));
  std::string_view file = path.substr(nameStart);
  // Only the last dot in the file part counts: "archive.tar.gz" gives name "archive.tar" and ext
  // ".gz", and ".profile" gives an empty name with ext ".profile".
  std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) {
    name.assign(file);
    ext.clear();
  } else {
    name.assign(file.substr(0, dot));
    ext.assign(file.substr(dot));
  }
}

std::string DefaultExtension(std::string_view path, std::string_view ext) {
  std::string dir, name, oldExt;
  FSplit(path, dir, name, oldExt);
  // A path ending in "." counts as having an extension and is returned unchanged. Otherwise the
  // name is trimmed on the right: "data/Family " with ext "dbf" becomes "data/Family.dbf".
  if (!oldExt.empty()) return std::string(path);
  return dir + TrimRightStr(name) + "." + std::string(ext);
}

std::string ForceExtension(std::string_view path, std::string_view ext) {
  std::string dir, name, oldExt;
  FSplit(path, dir, name, oldExt);
  // Any existing extension is replaced, and unlike DefaultExtension the name is not trimmed.
  return dir + name + "." + std::string(ext);
}

std::string StripExtension(std::string_view path) {
  std::string dir, name, ext;
  FSplit(path, dir, name, ext);
  return dir + name;
}

std::string ExtensionLike(std::string_view path, std::string_view ext) {
  std::string dir, name, like;
  FSplit(path, dir, name, like);
  if (!like.empty()) like.erase(0, 1);  // the dot
  std::string out(ext);
  bool lower = false, known = false;
  // The letter case is carried over position by position. With "Family.Dbf" and ext "DBT",
  // position 0 follows "D" (upper), 1 follows "b" and 2 follows "f", giving "Dbt". Positions
  // before the first letter of the old extension stay as given: "x.1a" with "XY" gives "Xy".
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i < like.size()) {
      const char c = like[i];
      if (c >= 'a' && c <= 'z') lower = known = true;
      if (c >= 'A' && c <= 'Z') lower = false, known = true;
    }
    if (!known) continue;
    char& c = out[i];
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!lower && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string CompanionFileName(std::string_view table, std::string_view ext) {
  return ForceExtension(table, ExtensionLike(table, ext));
}

std::string FullFileName(std::string_view path) {
  std::error_code ec;
  // Relative paths are made absolute against the current directory. lexically_normal folds "." and
  // ".." without touching the disk. If absolute fails, the path is returned as given.
  fs::path p = fs::absolute(fs::path(std::string(path)), ec);
  if (ec) return std::string(path);
  return p.lexically_normal().string();
}

std::string ShortPathName(std::string_view path) {
  if (path.empty()) return {};
  // A path that exists as written needs no component looked up: one stat.
  struct stat st {};
  const bool exact = ::stat(std::string(path).c_str(), &st) == 0;
  std::string result = path[0] == '/' ? "/" : "";
  std::string_view rest = path;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Empty components are skipped, so "a//b" becomes "a/b".
    if (part.empty()) continue;
    if (exact) {
      result += part;
    } else {
      // ResolveExistingPath answers the name as given when nothing of it
      // exists, so that is asked once more.
      std::string candidate = platform::ResolveExistingPath(result + std::string(part));
      if (candidate == result + std::string(part) && ::stat(candidate.c_str(), &st) != 0) return {};
      result = candidate;
    }
    // No "/" is added after the last component, so a trailing slash is dropped: "a/b/" gives
    // "a/b".
    if (!rest.empty()) result += '/';
  }
  return result;
}

// ---- File tests ----

bool FileExist(std::string_view path) {
  struct stat st {};
  std::string real(path);
  if (::stat(real.c_str(), &st) != 0) {
    // Another letter case; the name as given again when there is none.
    real = platform::ResolveExistingPath(path);
    // A resolution that returns the name unchanged means no spelling in another case exists.
    if (real == path || ::stat(real.c_str(), &st) != 0) return false;
  }
  // A directory does not count as an existing file.
  return !S_ISDIR(st.st_mode);
}

namespace {

uint32_t PackDosDate(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  // The year is held in 7 bits counting from 1980, so it is clamped to 1980 through 2107.
  int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
  uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  // Seconds are stored halved. 14:30:46 packs to (14<<11)|(30<<5)|23 = 29655, and both 46 and 47
  // seconds unpack as 46.
  uint32_t time = static_cast<uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return (date << 16) | time;
}

}  // namespace

void FileDate(const platform::File& file, uint32_t& date) {
  // The date is zeroed first, so every failure path reports 0.
  date = 0;
  struct stat st {};
  if (!file.IsOpen()) {
    FindResult = platform::dos::kInvalidHandle;
    return;
  }
  if (::fstat(file.Descriptor(), &st) != 0) {
    FindResult = platform::DosErrorFromErrno(errno);
    return;
  }
  date = PackDosDate(st.st_mtime);
  FindResult = 0;
}

void UnpackFileDate(uint32_t packed, FileDateParts& parts) {
  uint32_t date = packed >> 16;
  uint32_t time = packed & 0xFFFF;
  parts.year = static_cast<uint16_t>((date >> 9) + 1980);
  parts.month = static_cast<uint16_t>((date >> 5) & 0x0F);
  parts.day = static_cast<uint16_t>(date & 0x1F);
  parts.hour = static_cast<uint16_t>(time >> 11);
  parts.minute = static_cast<uint16_t>((time >> 5) & 0x3F);
  // The 5-bit field holds half-seconds, so the value is doubled and odd seconds cannot be
  // recovered.
  parts.second = static_cast<uint16_t>((time & 0x1F) * 2);
  parts.millisecond = 0;
}

bool FileDatedToday(std::string_view path) {
  platform::File f;
  if (platform::File::Open(path, platform::OpenAccess::Read, platform::ShareMode::DenyNone, f) != 0)
    return false;
  uint32_t packed = 0;
  FileDate(f, packed);
  // FindResult is the only failure signal FileDate gives.
  if (FindResult != 0) return false;
  FileDateParts parts{};
  UnpackFileDate(packed, parts);
  uint16_t y, m, d, dow;
  GetDate(y, m, d, dow);
  // Only year, month and day are compared; the day of the week from GetDate is not used.
  return parts.year == y && parts.month == m && parts.day == d;
}

// ---- Directory search ----

struct TSearchRec::State {
  DIR* dir = nullptr;
  std::string folder;
  std::string pattern;
  uint32_t attributes = 0;
  // The directory closes when the last TSearchRec sharing this state lets go. Copies of a
  // TSearchRec share one read position.
  ~State() {
    if (dir != nullptr) ::closedir(dir);
  }
};

namespace {

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// "*" and "?" wildcards, letter case ignored; every other character stands
// for itself.
bool Wildcard(std::string_view pattern, std::string_view name) {
  // `star` remembers the last "*" and `resume` the name position it was tried from. On a mismatch
  // the "*" takes one more character. For "A*C" against "abxc", the "*" takes "b", then "bx", and
  // then "C" matches "c".
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool MatchesMask(const std::string& pattern, const char* name) {
  // "*.*" matches names without an extension too, as it always has.
  if (pattern == "*.*") return true;
  return Wildcard(pattern, name);
}

int32_t NextMatch(TSearchRec& rec, int32_t noMatch) {
  TSearchRec::State& s = *rec.state;
  // readdir continues from the directory's current position, which is how DosFindNext resumes
  // where the last match left off.
  while (dirent* e = ::readdir(s.dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Names starting with a dot are treated as hidden and are returned only when faHidden is asked
    // for.
    if (name[0] == '.' && !(s.attributes & faHidden)) continue;
    if (!MatchesMask(s.pattern, e->d_name)) continue;
    struct stat st {};
    // An entry whose stat fails is skipped instead of ending the search.
    if (::stat((s.folder + name).c_str(), &st) != 0) continue;
    uint32_t attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
    if (name[0] == '.') attr |= faHidden;
    if ((st.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
    // Only faDirectory filters the results. The read-only and hidden bits describe a match but
    // never exclude a file.
    if ((attr & faDirectory) && !(s.attributes & faDirectory)) continue;
    rec.Name = name;
    rec.Attr = attr;
    rec.Size = static_cast<uint64_t>(st.st_size);
    rec.Time = PackDosDate(st.st_mtime);
    return FindResult = 0;
  }
  return FindResult = noMatch;
}

}  // namespace

int32_t DosFindFirst(std::string_view mask, uint32_t attributes, TSearchRec& rec) {
  // Any search already held in `rec` is closed first. If the folder then fails to open, `rec` has
  // no state and DosFindNext answers 18.
  DosFindClose(rec);
  std::size_t slash = mask.rfind('/');
  auto state = std::make_shared<TSearchRec::State>();
  // The folder keeps its trailing "/" so that folder + name forms a usable path. An empty folder
  // means the current directory.
  state->folder = slash == std::string_view::npos ? "" : std::string(mask.substr(0, slash + 1));
  state->pattern = std::string(mask.substr(slash == std::string_view::npos ? 0 : slash + 1));
  state->attributes = attributes;
  state->dir = ::opendir(state->folder.empty() ? "." : state->folder.c_str());
  if (state->dir == nullptr) return FindResult = platform::dos::kPathNotFound;
  rec.state = std::move(state);
  // Only the first call reports a miss as 2; later calls report 18.
  return NextMatch(rec, platform::dos::kFileNotFound);
}

int32_t DosFindNext(TSearchRec& rec) {
  constexpr int32_t kNoMoreFiles = 18;
  if (!rec.state) return FindResult = kNoMoreFiles;
  return NextMatch(rec, kNoMoreFiles);
}

void DosFindClose(TSearchRec& rec) { rec.state.reset(); }

// ---- Erasing ----

uint16_t EraseFile(std::string_view path) { return platform::EraseUnused(path); }

void EraseFiles(std::string_view mask) {
  // The error number is cleared first, so what it holds afterwards belongs to this call.
  ClearError();
  std::size_t slash = mask.rfind('/');
  std::string_view last = mask.substr(slash == std::string_view::npos ? 0 : slash + 1);
  // Wildcards are looked for only in the last component. A name without them is erased directly,
  // and a failure is stored with its own code.
  if (last.find_first_of("*?") == std::string_view::npos) {
    if (uint16_t rc = EraseFile(mask); rc != 0) SetError(rc, "Error erasing " + std::string(mask));
    return;
  }
  std::string dir, name, ext;
  // The mask is made absolute, so dir + rec.Name names the matched file whatever the current
  // directory is.
  FSplit(FullFileName(mask), dir, name, ext);
  TSearchRec rec;
  // faArchive excludes directories and, without faHidden, names starting with a dot.
  int32_t rc = DosFindFirst(dir + name + ext, faArchive, rec);
  // The find result is stored without processing. A mask that matches nothing leaves 2 as the
  // error number without any message.
  StoreFileResult(static_cast<uint16_t>(rc));
  int failed = 0;
  while (rc == 0) {
    if (EraseFile(dir + rec.Name) != 0) ++failed;
    rc = DosFindNext(rec);
  }
  DosFindClose(rec);
  if (failed > 0)
    SetError(5, "Could not erase " + std::to_string(failed) + " files like " + std::string(mask));
}

// ---- Disk and temporary files ----

int32_t DiskFreeKB(std::string_view path) {
  // kUnknown is the largest int32_t value. It answers the unknown case and also caps very large
  // disks.
  constexpr int32_t kUnknown = 0x7FFFFFFF;
  std::string folder = path.empty() ? std::string(".") : std::string(path);
  uint64_t bytes = 0;
  if (!platform::FreeBytes(folder, bytes)) {
    // A file that does not exist yet: ask about the folder it will be in.
    std::size_t slash = folder.rfind('/');
    // For "data/new.dbf" the folder asked about is "data/", and a name with no "/" falls back to
    // the current folder.
    folder = slash == std::string::npos ? "." : folder.substr(0, slash + 1);
    if (!platform::FreeBytes(folder, bytes)) return kUnknown;
  }
  // Free space beyond about 2 TiB of KB is capped, so it reads the same as unknown.
  return static_cast<int32_t>(std::min<uint64_t>(bytes / 1024, kUnknown));
}

int32_t DiskFreeOnDrive(int drive) {
  // There are no drive letters here: drive 0 is the current folder's file
  // system, and no other drive can be answered.
  return drive == 0 ? DiskFreeKB("") : 0x7FFFFFFF;
}

std::string UniqueFilename() {
  std::string path;
  // The platform call chooses the name from the prefix "XBP". On failure its code is stored with a
  // message and an empty name comes back.
  if (uint16_t rc = platform::CreateTempFile("XBP", path); rc != 0) {
    SetError(rc, "Error requesting unique file name [UniqueFilename]");
    return {};
  }
  return path;
}

}  // namespace xbase
