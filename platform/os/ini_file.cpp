#include "platform/os/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/os/codepage.h"
#include "platform/os/file.h"

namespace platform {
namespace {

// One line of the file: its text without the line ending, and the ending.
struct Line {
  std::string text;
  std::string ending;  // "\r\n", "\n" or empty (the last line)
};

enum class Kind { Other, Section, Entry };

struct Parsed {
  Kind kind = Kind::Other;
  std::string_view name;   // the section's or the key's name
  std::string_view value;  // an entry's value
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AnsiUpper(static_cast<unsigned char>(a[i])) != AnsiUpper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

Parsed Parse(std::string_view text) {
  const std::string_view line = Trim(text);
  if (line.empty() || line.front() == ';') return {};
  if (line.front() == '[') {
    std::string_view name = line.substr(1);
    name = name.substr(0, name.find(']'));
    return {Kind::Section, Trim(name), {}};
  }
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return {};
  std::string_view value = Trim(line.substr(equals + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return {Kind::Entry, Trim(line.substr(0, equals)), value};
}

std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < content.size()) {
    const std::size_t newline = content.find('\n', at);
    if (newline == std::string::npos) {
      lines.push_back({content.substr(at), ""});
      break;
    }
    std::size_t end = newline;
    if (end > at && content[end - 1] == '\r') --end;
    lines.push_back({content.substr(at, end - at), content.substr(end, newline + 1 - end)});
    at = newline + 1;
  }
  return lines;
}

// The whole file; nothing when it does not exist; an errno when it exists
// but cannot be read.
int ReadFile(const std::string& path, std::string& content) {
  content.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  char buffer[4096];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      close(fd);
      return err;
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return 0;
}

// The file a write replaces: the target of a symbolic link, so the link
// stays a link.
std::string WriteTarget(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view fallback) const {
  std::string content;
  if (ReadFile(fileName_, content) != 0) return std::string(fallback);
  bool inSection = false;
  bool seen = false;  // the first section of the name was passed
  for (const Line& line : SplitLines(content)) {
    const Parsed p = Parse(line.text);
    if (p.kind == Kind::Section) {
      if (inSection) seen = true;
      inSection = !seen && SameName(p.name, section);
    } else if (p.kind == Kind::Entry && inSection && SameName(p.name, key)) {
      return std::string(p.value);
    }
  }
  return std::string(fallback);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const std::string failure = "Unable to write to " + fileName_;
  // A line break would make another line of the file out of the value.
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) throw EIniFileError(failure);
  const std::string target = WriteTarget(fileName_);

  std::optional<mode_t> mode;
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) {
    // A file without write permission is read-only, also for the
    // superuser, whom access() lets write anything.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(target.c_str(), W_OK) != 0)
      throw EIniFileError(failure);
    mode = st.st_mode & 07777;
  }
  std::string content;
  const int err = ReadFile(target, content);
  // What cannot be read cannot be kept.
  if (err != 0 && err != ENOENT) throw EIniFileError(failure);

  std::vector<Line> lines = SplitLines(content);
  const std::string ending = content.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  const std::string entry = std::string(key) + "=" + std::string(value);

  // The first section of the name: its header line and the line after its
  // last line.
  std::optional<std::size_t> header;
  std::size_t end = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Parsed p = Parse(lines[i].text);
    if (p.kind != Kind::Section) continue;
    if (header) {
      end = i;
      break;
    }
    if (SameName(p.name, section)) header = i;
  }

  auto insert = [&](std::size_t at, std::string text) {
    // The line before gets an ending when it was the file's last.
    if (at > 0 && lines[at - 1].ending.empty()) lines[at - 1].ending = ending;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), Line{std::move(text), ending});
  };

  if (header) {
    bool replaced = false;
    std::size_t last = *header;  // the last line of the section that is not blank
    for (std::size_t i = *header + 1; i < end; ++i) {
      const Parsed p = Parse(lines[i].text);
      if (p.kind == Kind::Entry && SameName(p.name, key)) {
        // The entry keeps the key as the file spells it.
        lines[i].text = std::string(p.name) + "=" + std::string(value);
        replaced = true;
        break;
      }
      if (!Trim(lines[i].text).empty()) last = i;
    }
    if (!replaced) insert(last + 1, entry);
  } else {
    if (!lines.empty() && !Trim(lines.back().text).empty()) insert(lines.size(), "");
    insert(lines.size(), "[" + std::string(section) + "]");
    insert(lines.size(), entry);
  }

  std::string out;
  for (const Line& line : lines) out += line.text + line.ending;
  if (ReplaceFileContents(target, out, mode) != 0) throw EIniFileError(failure);
}

}  // namespace platform
