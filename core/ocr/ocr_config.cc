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

template <typename T>
bool Read(const ConfigFile& file, const char* key, T& value) {
  if (file.GetValue(key, value)) return true;
  BOX_LOG_ERROR(log::kImage)
      << "OCR configuration lacks a valid \"" << key << "\"; OCR is disabled";
  return false;
}

}  // namespace

OcrConfig OcrConfig::FromConfigFile(const ConfigFile& file) {
  OcrConfig c;
  if (!file.IsOpen()) return c;
  // Every key is read, so one run of the log names all that are missing.
  bool ok = true;
  ok &= Read(file, "dump_thresholded_image", c.dump_thresholded_image);
  ok &= Read(file, "min_threshold", c.min_threshold);
  ok &= Read(file, "max_threshold", c.max_threshold);
  ok &= Read(file, "threshold_change_retry_count_smooth",
             c.threshold_change_retry_count_smooth);
  ok &= Read(file, "threshold_change_retry_count",
             c.threshold_change_retry_count);
  ok &= Read(file, "multiline_text_penalty", c.multiline_text_penalty);
  ok &= Read(file, "border_width", c.border_width);
  ok &= Read(file, "homogeneity_threshold", c.homogeneity_threshold);
  ok &=
      Read(file, "red_to_gray_conversion_coef", c.red_to_gray_conversion_coef);
  ok &= Read(file, "green_to_gray_conversion_coef",
             c.green_to_gray_conversion_coef);
  ok &= Read(file, "blue_to_gray_conversion_coef",
             c.blue_to_gray_conversion_coef);
  ok &= Read(file, "best_font_height", c.best_font_height);
  ok &= Read(file, "max_char_width", c.max_char_width);
  ok &= Read(file, "min_char_height", c.min_char_height);
  ok &= Read(file, "min_scale_factor", c.min_scale_factor);
  ok &= Read(file, "max_scale_factor_relative_to_screen_size",
             c.max_scale_factor_relative_to_screen_size);
  ok &= Read(file, "max_screen_size", c.max_screen_size);
  ok &= Read(file, "decrease_threshold_coef", c.decrease_threshold_coef);
  ok &= Read(file, "default_language", c.default_language);
  ok &= Read(file, "non_dict_word_penalty", c.non_dict_word_penalty);
  ok &= Read(file, "tessedit_debug_fonts", c.tessedit_debug_fonts);
  c.valid = ok;
  return c;
}

const OcrConfig& OcrConfig::Get() {
  static const OcrConfig config = [] {
    std::string path = LibraryFolder() + kConfigName;
    ConfigFile file(path);
    if (!file.IsOpen()) {
      BOX_LOG_ERROR(log::kImage)
          << "Cannot read " << path << "; OCR is disabled";
    }
    return FromConfigFile(file);
  }();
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
  return local;
}

std::string TessdataFolder(const std::string& library_folder) {
  std::string own = WithSlash(library_folder) + "tessdata";
  if (IsFolder(own)) return own + "/";
  if (const char* prefix = std::getenv("TESSDATA_PREFIX");
      prefix != nullptr && *prefix != '\0') {
    return WithSlash(prefix);
  }
  return kDebianTessdata;
}

}  // namespace velmo
