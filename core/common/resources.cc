/*
 * Resolves and reads named resource files. A process-wide directory, held behind a mutex, can be
 * set at start-up. GetResourceDirectory prefers a non-empty BOX_RESOURCE_DIR, then that directory,
 * then "resources". LoadBinaryResource checks the relative name, joins it to the resolved
 * directory and reads the whole file.
 */
#include "core/common/resources.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/common/logging.h"

namespace velmo {
namespace {

// Function-local statics are created on first call, so they exist even when called during another
// static's initialization.
std::mutex& DirectoryMutex() {
  static std::mutex mu;
  return mu;
}

std::string& Directory() {
  static std::string directory;
  return directory;
}

// Refuses empty names, names rooted in any form (root name or leading separator), and names with
// any ".." component; "a/../b" is refused even though it stays inside.
bool IsSafeName(const std::string& name) {
  if (name.empty()) return false;
  std::filesystem::path path(name);
  if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) {
    return false;
  }
  for (const auto& part : path) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

void SetResourceDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> lock(DirectoryMutex());
  Directory() = directory;
}

std::string GetResourceDirectory() {
  // An empty BOX_RESOURCE_DIR counts as unset; the environment is read on every call, outside the
  // lock.
  if (const char* env = std::getenv("BOX_RESOURCE_DIR"); env && *env) {
    return env;
  }
  std::lock_guard<std::mutex> lock(DirectoryMutex());
  return Directory().empty() ? std::string("resources") : Directory();
}

bool LoadBinaryResource(const std::string& name, std::string& bytes) {
  bytes.clear();
  if (!IsSafeName(name)) {
    BOX_LOG_ERROR(log::kUnknown) << "Refused resource name: " << name;
    return false;
  }
  const std::filesystem::path path =
      std::filesystem::path(GetResourceDirectory()) / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    BOX_LOG_ERROR(log::kUnknown) << "Cannot load resource " << path.string();
    return false;
  }
  std::ostringstream content;
  // Streaming the whole rdbuf copies the file unchanged, zero bytes included, since the stream was
  // opened in binary mode.
  content << in.rdbuf();
  bytes = content.str();
  return true;
}

}  // namespace velmo
