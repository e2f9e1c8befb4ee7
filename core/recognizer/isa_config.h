// The recognizer's settings, read from isa.cfg in the library folder (the
// folder of ocr.cfg, see core/ocr/ocr_config.h).
//
// Every field starts at zero, false or empty; the file supplies all 119
// values. `valid` is true only when the file was read, every key was in it
// with a value of its type, and the values the recognizer cannot work
// without are usable (the position-hash divisor limits cover the divisors of
// the tree output). An invalid configuration makes the recognizer return the
// root container alone.
//
// Config::Get() is created once on first use (thread-safe) and only read
// afterwards; Config values are plain data, safe to copy and to read from
// several threads.
#ifndef BOX_CORE_RECOGNIZER_ISA_CONFIG_H_
#define BOX_CORE_RECOGNIZER_ISA_CONFIG_H_

#include <string>

namespace velmo {
class ConfigFile;
}

namespace velmo::isa {

// Divisors of the position hashes that the tree output writes ("lt_16_5",
// "rb_15_4"): the configured maxima must allow them.
inline constexpr int kLargestXHashDivisor = 16;
inline constexpr int kLargestYHashDivisor = 5;

struct Config {
  bool dump_images = false;
  bool ocr_enabled = false;
  bool openmp_dynamic_teams = false;
  int default_ocr_threads_count = 0;
  int max_ocr_threads_count = 0;
  int openmp_threads_count = 0;
  int ocr_cache_size = 0;
  int max_x_hash_divisor = 0;
  int max_y_hash_divisor = 0;
  int min_text_region_height = 0;
  int text_region_stretch = 0;
  int min_distance_from_child_to_parent = 0;
  int min_distance_from_child_to_sibling = 0;
  int min_border_width = 0;
  int min_border_height = 0;
  int max_widget_height = 0;
  int min_text_region_width = 0;
  int max_text_region_height = 0;
  int min_widget_width = 0;
  int min_widget_height = 0;
  int min_line_width = 0;
  int min_line_height = 0;
  int border_combine_distance = 0;
  int border_extend_length = 0;
  int max_checkbox_size = 0;
  int min_checkbox_size = 0;
  int min_checkbox_parent_width = 0;
  int min_checkbox_center_y = 0;
  int checkbox_combine_distance = 0;
  int checkbox_extend_length = 0;
  int min_distance_between_edge_and_border = 0;
  int blur_size = 0;
  int min_icon_size = 0;
  int max_icon_size = 0;
  int min_x_distance_between_icon_and_another_element = 0;
  int min_y_distance_between_icon_and_another_element = 0;
  int icon_canny_low_threshold = 0;
  int icon_canny_high_threshold = 0;
  int icon_histogram_size = 0;
  int label_max_score = 0;
  int label_left_icon_multiplier = 0;
  int label_right_icon_multiplier = 0;
  int label_left_checkbox_multiplier = 0;
  int label_right_checkbox_multiplier = 0;
  int label_left_radio_multiplier = 0;
  int label_right_radio_multiplier = 0;
  int label_left_default_multiplier = 0;
  int label_right_default_multiplier = 0;
  int label_top_extra_score = 0;
  int label_bottom_extra_score = 0;
  int label_top_multiplier = 0;
  int label_bottom_multiplier = 0;
  int label_region_extend = 0;
  int min_radio_size = 0;
  int max_radio_size = 0;
  int max_radio_x_center_distance = 0;
  int max_radio_y_center_distance = 0;
  int max_radio_center_delta = 0;
  int max_radio_diameter_delta = 0;
  int min_radio_center_y = 0;
  int radio_canny_low_threshold = 0;
  int radio_canny_high_threshold = 0;
  int max_table_row_height = 0;
  int max_distance_between_text_regions = 0;
  int text_canny_low_threshold = 0;
  int text_canny_high_threshold = 0;
  int max_text_line_x_length = 0;
  int max_text_line_y_length = 0;
  int icon_stretch_size = 0;
  double upper_case_to_lower_case_ratio = 0;
  double border_threshold = 0;
  double min_checkbox_width_to_height_ratio = 0;
  double max_checkbox_width_to_height_ratio = 0;
  double checkbox_threshold = 0;
  double min_parent_to_checkbox_height_ratio = 0;
  double hue_red_green_coef = 0;
  double lightness_delta_coef = 0;
  double lightness_delta_coef_extra_add = 0;
  double saturation_coef = 0;
  double lightness_coef_for_hue = 0;
  double lightness_coef_for_saturation = 0;
  double lightness_extra_begin = 0;
  double min_icon_width_to_height_ratio = 0;
  double max_icon_width_to_height_ratio = 0;
  double icon_bias_no_neighbor_weight = 0;
  double icon_surrounding_value_no_neighbor_weight = 0;
  double icon_surrounding_value_no_neighbor_mean = 0;
  double icon_surrounding_value_no_neighbor_max_min = 0;
  double icon_dilated_value_no_neighbor_weight = 0;
  double icon_dilated_value_no_neighbor_mean = 0;
  double icon_dilated_value_no_neighbor_max_min = 0;
  double icon_number_of_colors_no_neighbor_weight = 0;
  double icon_number_of_colors_no_neighbor_mean = 0;
  double icon_number_of_colors_no_neighbor_max_min = 0;
  double icon_bias_weight = 0;
  double icon_surrounding_value_weight = 0;
  double icon_surrounding_value_mean = 0;
  double icon_surrounding_value_max_min = 0;
  double icon_dilated_value_weight = 0;
  double icon_dilated_value_mean = 0;
  double icon_dilated_value_max_min = 0;
  double icon_number_of_colors_weight = 0;
  double icon_number_of_colors_mean = 0;
  double icon_number_of_colors_max_min = 0;
  double icon_neighbor_histo_distance_weight = 0;
  double icon_neighbor_histo_distance_mean = 0;
  double icon_neighbor_histo_distance_max_min = 0;
  double label_color_diff_threshold = 0;
  double min_radio_width_to_height_ratio = 0;
  double max_radio_width_to_height_ratio = 0;
  double inner_distance_from_point_to_radius = 0;
  double outer_distance_from_point_to_radius = 0;
  std::string ocr_language;
  std::string radio_guassian_blur_cfg;
  std::string radio_standard_blur_cfg;
  std::string radio_none_blur_cfg;
  std::string radio_whitelist_images;
  std::string checkbox_blacklist_images;
  std::string max_x_distance_between_words;

  bool valid = false;

  // The process-wide configuration, read from LibraryFolder() + "isa.cfg".
  static const Config& Get();

  // Reads every key from `file`; each missing or malformed key is logged as
  // an error and leaves `valid` false.
  static Config FromConfigFile(const ConfigFile& file);
};

}  // namespace velmo::isa

#endif  // BOX_CORE_RECOGNIZER_ISA_CONFIG_H_
