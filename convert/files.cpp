/*
 * Joins names to folders, finds existing files whatever their letter case, and puts paths in
 * quotes for messages.
 */
#include "convert/files.h"

#include "platform/os/file.h"

namespace convert {

std::string FindOnDisk(std::string_view path) {
  if (path.empty()) return {};
  std::string found = platform::ResolveExistingPath(path);
  // The resolved path is answered only when it exists; otherwise the answer is empty, as it is for
  // an empty path.
  return platform::PathExists(found) ? found : std::string();
}

std::string InFolder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // An empty folder leaves the bare name, with no leading slash.
  if (!path.empty() && path.back() != '/') path += '/';
  return path + std::string(name);
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace convert
