#include "convert/files.h"

#include "platform/os/file.h"

namespace convert {

std::string FindOnDisk(std::string_view path) {
  if (path.empty()) return {};
  std::string found = platform::ResolveExistingPath(path);
  return platform::PathExists(found) ? found : std::string();
}

std::string InFolder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path += '/';
  return path + std::string(name);
}

std::string BaseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string Extension(std::string_view path) {
  const std::string name = BaseName(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

}  // namespace convert
