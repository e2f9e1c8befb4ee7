/*
 * Reads key=value configuration text, from a file or a string, into a map of trimmed strings. The
 * typed GetValue overloads convert the stored text on each call and return false when it does not
 * parse, logging a warning. A missing key returns false without a warning and leaves the output
 * untouched. ReadConfigFile and ReportInvalidConfigKey log errors that end with the consequence
 * the caller's ConfigReport gives.
 */
#include "core/common/config_file.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/common/logging.h"
#include "core/common/string_util.h"

namespace velmo {
namespace {

// Accepts only text that from_chars consumes entirely, after one optional leading '+', which
// from_chars itself rejects. "12x", "" and "+" all fail and leave out unchanged.
template <typename T>
bool ParseWhole(const std::string& text, T& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (begin != end && *begin == '+') ++begin;
  T parsed{};
  auto [ptr, ec] = std::from_chars(begin, end, parsed);
  if (ec != std::errc() || ptr != end || begin == end) return false;
  out = parsed;
  return true;
}

}  // namespace

ConfigFile::ConfigFile(const std::string& path) : path_(path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    BOX_LOG_WARNING(log::kUnknown) << "Cannot read configuration file " << path;
    return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // open_ is set before parsing, so a readable empty file still counts as open.
  open_ = true;
  Parse(text.str());
}

ConfigFile ConfigFile::FromString(const std::string& text) {
  ConfigFile file;
  file.open_ = true;
  file.Parse(text);
  return file;
}

void ConfigFile::Parse(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Everything from the first '#' on is dropped, so a value cannot contain '#'.
    if (size_t hash = line.find('#'); hash != std::string::npos) {
      line.erase(hash);
    }
    string_util::Trim(line);
    if (line.empty()) continue;
    // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      BOX_LOG_WARNING(log::kUnknown)
          << "Ignoring line " << number << " of " << path_ << ": no '='";
      continue;
    }
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    string_util::Trim(key);
    string_util::Trim(value);
    // A later line with the same key overwrites the earlier value.
    values_[key] = value;
  }
}

bool ConfigFile::GetValue(const std::string& key, std::string& value) const {
  auto it = values_.find(key);
  if (it == values_.end()) return false;
  value = it->second;
  return true;
}

bool ConfigFile::GetValue(const std::string& key, int& value) const {
  return GetNumber(key, value, "an integer");
}

// Parsed as a double and then narrowed to float, so a failure logs the double overload's warning.
bool ConfigFile::GetValue(const std::string& key, float& value) const {
  double d;
  if (!GetValue(key, d)) return false;
  value = static_cast<float>(d);
  return true;
}

bool ConfigFile::GetValue(const std::string& key, double& value) const {
  return GetNumber(key, value, "a number");
}

template <typename T>
bool ConfigFile::GetNumber(const std::string& key, T& value,
                           const char* kind) const {
  auto it = values_.find(key);
  if (it == values_.end()) return false;
  if (!ParseWhole(it->second, value)) {
    BOX_LOG_WARNING(log::kUnknown) << "Configuration key " << key << " is not "
                                   << kind << ": " << it->second;
    return false;
  }
  return true;
}

bool ConfigFile::GetValue(const std::string& key, bool& value) const {
  auto it = values_.find(key);
  if (it == values_.end()) return false;
  std::string text = string_util::ToLowerAscii(it->second);
  // Compared after ToLowerAscii, so "Yes" and "ON" are also true.
  if (text == "true" || text == "yes" || text == "on" || text == "1") {
    value = true;
    return true;
  }
  if (text == "false" || text == "no" || text == "off" || text == "0") {
    value = false;
    return true;
  }
  BOX_LOG_WARNING(log::kUnknown)
      << "Configuration key " << key << " is not a boolean: " << it->second;
  return false;
}

ConfigFile ReadConfigFile(const std::string& path, const ConfigReport& report) {
  ConfigFile file(path);
  // The returned file can still be used, but none of its getters finds a key.
  if (!file.IsOpen()) {
    BOX_LOG_ERROR(report.category)
        << "Cannot read " << path << "; " << report.consequence;
  }
  return file;
}

void ReportInvalidConfigKey(const ConfigReport& report, const char* key) {
  BOX_LOG_ERROR(report.category) << report.what << " lacks a valid \"" << key
                                 << "\"; " << report.consequence;
}

}  // namespace velmo
