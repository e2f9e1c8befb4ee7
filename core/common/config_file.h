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
// Thread safety: immutable after construction; safe to read from any thread.
#ifndef BOX_CORE_COMMON_CONFIG_FILE_H_
#define BOX_CORE_COMMON_CONFIG_FILE_H_

#include <map>
#include <string>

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

  bool open_ = false;
  std::string path_;
  std::map<std::string, std::string> values_;
};

}  // namespace velmo

#endif  // BOX_CORE_COMMON_CONFIG_FILE_H_
