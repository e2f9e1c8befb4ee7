/*
 * Finds the library folder: the working directory's lib folder when it holds ocr.cfg, else the
 * folder given to SetLibraryFolder. The tessdata folder is derived from it, and OcrConfig is read
 * once from the ocr.cfg there. The given folder is process state guarded by one mutex.
 */
#include "core/ocr/ocr_config.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/common/config_file.h"
#include "core/common/logging.h"

namespace velmo {
namespace {

constexpr char kConfigName[] = "ocr.cfg";
constexpr char kDebianTessdata[] = "/usr/share/tesseract-ocr/5/tessdata/";

// Function-local statics do not depend on the order in which globals are initialized.
std::mutex& FolderMutex() {
  static std::mutex mu;
  return mu;
}

std::string& ShippedFolder() {
  static std::string folder;
  return folder;
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::string WorkingDirectoryLibFolder() {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  if (ec) return "lib/";
  while (cwd.size() > 1 && cwd.back() == '/') cwd.pop_back();
  if (cwd.size() >= 3 && cwd.compare(cwd.size() - 3, 3, "lib") == 0) {
    return WithSlash(cwd);
  }
  return WithSlash(cwd) + "lib/";
}

constexpr ConfigReport kReport = {log::kImage, "OCR configuration",
                                  "OCR is disabled"};

#define BOX_OCR_KEY(type, key) {#key, &OcrConfig::key},
constexpr ConfigKey<OcrConfig> kKeys[] = {BOX_OCR_SETTINGS(BOX_OCR_KEY)};
#undef BOX_OCR_KEY

}  // namespace

OcrConfig OcrConfig::FromConfigFile(const ConfigFile& file) {
  return ReadConfig<OcrConfig>(file, kKeys, kReport);
}

const OcrConfig& OcrConfig::Get() {
  // The configuration is read on the first call only; a later SetLibraryFolder does not change it.
  static const OcrConfig config =
      FromConfigFile(ReadConfigFile(LibraryFolder() + kConfigName, kReport));
  return config;
}

void SetLibraryFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(FolderMutex());
  ShippedFolder() = WithSlash(folder);
}

std::string LibraryFolder() {
  std::string local = WorkingDirectoryLibFolder();
  if (IsFile(local + kConfigName)) return local;
  std::lock_guard<std::mutex> lock(FolderMutex());
  if (!ShippedFolder().empty()) return ShippedFolder();
  // Without a config file in either place, the working-directory folder is still returned.
  return local;
}

std::string TessdataFolder(const std::string& library_folder) {
  std::string own = WithSlash(library_folder) + "tessdata";
  if (IsFolder(own)) return own + "/";
  // An empty TESSDATA_PREFIX counts as unset and leads to the fixed system path.
  if (const char* prefix = std::getenv("TESSDATA_PREFIX");
      prefix != nullptr && *prefix != '\0') {
    return WithSlash(prefix);
  }
  return kDebianTessdata;
}

}  // namespace velmo
