// Settings of the OCR, and where its files are found.
//
// The library folder holds ocr.cfg (and isa.cfg) and may hold a "tessdata"
// folder with Tesseract's language files. It is found in this order:
//  1. the working directory followed by "/lib/", or by "/" alone when the
//     working directory already ends in "lib", when ocr.cfg is there;
//  2. else the folder given to SetLibraryFolder() (the addon passes the folder
//     its own lib files ship in, so OCR works wherever Node was started);
//  3. else rule 1's folder, so that the failure names the usual place.
//
// Tesseract's data folder: the library folder's "tessdata" when it has one;
// else the folder named by the TESSDATA_PREFIX environment variable; else
// Debian's installed data, /usr/share/tesseract-ocr/5/tessdata.
//
// OcrConfig::Get() is created once on first use (thread-safe) and only read
// afterwards; OcrConfig values are plain data, safe to copy between threads.
#ifndef BOX_CORE_OCR_OCR_CONFIG_H_
#define BOX_CORE_OCR_OCR_CONFIG_H_

#include <string>

#include "core/common/config_file.h"

namespace velmo {

// The settings, one line each: X(type, key) is the member `key`, read from
// the line of that key.
#define BOX_OCR_SETTINGS(X)                           \
  X(bool, dump_thresholded_image)                     \
  X(int, min_threshold)                               \
  X(int, max_threshold)                               \
  X(int, threshold_change_retry_count_smooth)         \
  X(int, threshold_change_retry_count)                \
  X(int, multiline_text_penalty)                      \
  X(int, border_width)                                \
  X(float, homogeneity_threshold)                     \
  X(float, red_to_gray_conversion_coef)               \
  X(float, green_to_gray_conversion_coef)             \
  X(float, blue_to_gray_conversion_coef)              \
  X(double, best_font_height)                         \
  X(double, max_char_width)                           \
  X(double, min_char_height)                          \
  X(double, min_scale_factor)                         \
  X(double, max_scale_factor_relative_to_screen_size) \
  X(double, max_screen_size)                          \
  X(double, decrease_threshold_coef)                  \
  X(std::string, default_language)                    \
  X(std::string, non_dict_word_penalty)               \
  X(std::string, tessedit_debug_fonts)

struct OcrConfig {
  BOX_OCR_SETTINGS(BOX_CONFIG_MEMBER)

  // True only when the file was read and every key above was in it. An
  // invalid configuration disables OCR: no engine is started.
  bool valid = false;

  // The process-wide configuration, read from LibraryFolder() + "ocr.cfg".
  static const OcrConfig& Get();

  // Reads every key from `file`; a missing or malformed key is logged as an
  // error and leaves `valid` false.
  static OcrConfig FromConfigFile(const ConfigFile& file);
};

// Sets the folder of the addon's own lib files (rule 2 above). Takes effect
// for lookups made afterwards; OcrConfig::Get() reads the file only once, so
// call this before the first OCR.
void SetLibraryFolder(const std::string& folder);

// The library folder by the rules above, ending in '/'.
std::string LibraryFolder();

// Tesseract's data folder for `library_folder` by the rules above, ending in
// '/'.
std::string TessdataFolder(const std::string& library_folder);

}  // namespace velmo

#endif  // BOX_CORE_OCR_OCR_CONFIG_H_
