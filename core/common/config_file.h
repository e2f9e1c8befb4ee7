// Key-value configuration files (ocr.cfg, isa.cfg).
//
// Format, one setting per line:
//
//   # a comment runs from '#' to the end of the line
//   key = value
//
// Blanks around keys and values are ignored; blank lines are skipped; a line
// without '=' is ignored with a warning; a key given twice keeps its last
// value. Values are read as the type the caller asks for: integers in decimal
// (optional sign), floating point in C locale notation, booleans as
// true/false, yes/no, on/off or 1/0 (case-insensitive).
//
// A configuration struct lists its settings once, as X(type, key) lines of a
// macro: the struct declares them with BOX_CONFIG_MEMBER, its reader makes
// from them one table of {key, member} (ConfigKey) for ReadConfigKeys(). A
// new setting is one line. A setting added after users have files of their
// own is declared with its default (X(type, key, default),
// BOX_CONFIG_DEFAULTED_MEMBER) and marked optional: a file without it keeps
// working with the default.
//
// Thread safety: immutable after construction; safe to read from any thread.
#ifndef BOX_CORE_COMMON_CONFIG_FILE_H_
#define BOX_CORE_COMMON_CONFIG_FILE_H_

#include <map>
#include <span>
#include <string>
#include <variant>

namespace velmo {

class ConfigFile {
 public:
  // Reads the file at `path`. A file that cannot be read gives an empty
  // configuration (IsOpen() false), logged as a warning.
  explicit ConfigFile(const std::string& path);

  // Parses `text` as the contents of a file (for tests and built-in values).
  static ConfigFile FromString(const std::string& text);

  bool IsOpen() const { return open_; }

  // Each returns false and leaves `value` unchanged when the key is missing or
  // its text is not of the asked type (the latter logged as a warning).
  bool GetValue(const std::string& key, std::string& value) const;
  bool GetValue(const std::string& key, int& value) const;
  bool GetValue(const std::string& key, float& value) const;
  bool GetValue(const std::string& key, double& value) const;
  bool GetValue(const std::string& key, bool& value) const;

 private:
  ConfigFile() = default;
  void Parse(const std::string& text);
  // The value of `key` as a whole number of type T; `kind` names T in the
  // warning about a malformed one.
  template <typename T>
  bool GetNumber(const std::string& key, T& value, const char* kind) const;

  bool open_ = false;
  std::string path_;
  std::map<std::string, std::string> values_;
};

// Declares a configuration struct's member for one X(type, key) line; it
// starts at zero, false or empty.
#define BOX_CONFIG_MEMBER(type, key) type key{};
// Declares a member for one X(type, key, default) line of the settings a file
// may lack.
#define BOX_CONFIG_DEFAULTED_MEMBER(type, key, value) type key = value;

// One setting of the configuration struct `Config`: its key in the file and
// the member the value goes to.
template <typename Config>
struct ConfigKey {
  const char* key;
  std::variant<bool Config::*, int Config::*, float Config::*, double Config::*,
               std::string Config::*>
      member;
  // A file may lack an optional key (or spell its value wrongly, which is
  // logged as a warning): the member keeps the value it had.
  bool optional = false;
};

// How a configuration names itself when a key is missing: the line logged is
// `<what> lacks a valid "<key>"; <consequence>`, as an error under
// `category`.
struct ConfigReport {
  const char* category;
  const char* what;
  const char* consequence;
};

// The configuration file at `path`; one that cannot be read is logged as an
// error, `Cannot read <path>; <consequence>`, and reads as empty.
ConfigFile ReadConfigFile(const std::string& path, const ConfigReport& report);

// Logs that `key` is missing or malformed, as `report` says.
void ReportInvalidConfigKey(const ConfigReport& report, const char* key);

// Reads every key of `keys` from `file` into `config`. Every key is read even
// after a failure, so one run of the log names all that are missing or
// malformed. Returns true when the file was read and every key that is not
// optional had a value of its member's type; a file that was not read gives false and logs nothing
// (its reader has said so).
template <typename Config>
bool ReadConfigKeys(const ConfigFile& file,
                    std::span<const ConfigKey<Config>> keys,
                    const ConfigReport& report, Config& config) {
  if (!file.IsOpen()) return false;
  bool ok = true;
  for (const ConfigKey<Config>& key : keys) {
    const bool read = std::visit(
        [&](auto member) { return file.GetValue(key.key, config.*member); },
        key.member);
    if (!read && !key.optional) {
      ReportInvalidConfigKey(report, key.key);
      ok = false;
    }
  }
  return ok;
}

// The configuration `Config` read from `file` by `keys`: its `valid` member
// says whether every key was read (see ReadConfigKeys).
template <typename Config>
Config ReadConfig(const ConfigFile& file,
                  std::span<const ConfigKey<Config>> keys,
                  const ConfigReport& report) {
  Config config;
  config.valid = ReadConfigKeys(file, keys, report, config);
  return config;
}

}  // namespace velmo

#endif  // BOX_CORE_COMMON_CONFIG_FILE_H_
