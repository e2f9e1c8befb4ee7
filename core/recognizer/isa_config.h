// The recognizer's settings, read from isa.cfg in the library folder (the
// folder of ocr.cfg, see core/ocr/ocr_config.h).
//
// Every field of BOX_ISA_SETTINGS starts at zero, false or empty and the
// file supplies all 119; the few of BOX_ISA_DEFAULTED_SETTINGS, added later,
// have defaults a file may leave alone. `valid` is true only when the file
// was read, every key of BOX_ISA_SETTINGS was in it with a value of its type, and the values the recognizer cannot work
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

#include "core/common/config_file.h"

namespace velmo::recognizer {

// Divisors of the position hashes that the tree output writes ("lt_16_5",
// "rb_15_4"): the configured maxima must allow them.
inline constexpr int kLargestXHashDivisor = 16;
inline constexpr int kLargestYHashDivisor = 5;

// The settings, one line each: X(type, key) is the member `key`, read from
// the line of that key.
#define BOX_ISA_SETTINGS(X)                               \
  X(bool, dump_images)                                    \
  X(bool, ocr_enabled)                                    \
  X(bool, openmp_dynamic_teams)                           \
  X(int, default_ocr_threads_count)                       \
  X(int, max_ocr_threads_count)                           \
  X(int, openmp_threads_count)                            \
  X(int, ocr_cache_size)                                  \
  X(int, max_x_hash_divisor)                              \
  X(int, max_y_hash_divisor)                              \
  X(int, min_text_region_height)                          \
  X(int, text_region_stretch)                             \
  X(int, min_distance_from_child_to_parent)               \
  X(int, min_distance_from_child_to_sibling)              \
  X(int, min_border_width)                                \
  X(int, min_border_height)                               \
  X(int, max_widget_height)                               \
  X(int, min_text_region_width)                           \
  X(int, max_text_region_height)                          \
  X(int, min_widget_width)                                \
  X(int, min_widget_height)                               \
  X(int, min_line_width)                                  \
  X(int, min_line_height)                                 \
  X(int, border_combine_distance)                         \
  X(int, border_extend_length)                            \
  X(int, max_checkbox_size)                               \
  X(int, min_checkbox_size)                               \
  X(int, min_checkbox_parent_width)                       \
  X(int, min_checkbox_center_y)                           \
  X(int, checkbox_combine_distance)                       \
  X(int, checkbox_extend_length)                          \
  X(int, min_distance_between_edge_and_border)            \
  X(int, blur_size)                                       \
  X(int, min_icon_size)                                   \
  X(int, max_icon_size)                                   \
  X(int, min_x_distance_between_icon_and_another_element) \
  X(int, min_y_distance_between_icon_and_another_element) \
  X(int, icon_canny_low_threshold)                        \
  X(int, icon_canny_high_threshold)                       \
  X(int, icon_histogram_size)                             \
  X(int, label_max_score)                                 \
  X(int, label_left_icon_multiplier)                      \
  X(int, label_right_icon_multiplier)                     \
  X(int, label_left_checkbox_multiplier)                  \
  X(int, label_right_checkbox_multiplier)                 \
  X(int, label_left_radio_multiplier)                     \
  X(int, label_right_radio_multiplier)                    \
  X(int, label_left_default_multiplier)                   \
  X(int, label_right_default_multiplier)                  \
  X(int, label_top_extra_score)                           \
  X(int, label_bottom_extra_score)                        \
  X(int, label_top_multiplier)                            \
  X(int, label_bottom_multiplier)                         \
  X(int, label_region_extend)                             \
  X(int, min_radio_size)                                  \
  X(int, max_radio_size)                                  \
  X(int, max_radio_x_center_distance)                     \
  X(int, max_radio_y_center_distance)                     \
  X(int, max_radio_center_delta)                          \
  X(int, max_radio_diameter_delta)                        \
  X(int, min_radio_center_y)                              \
  X(int, radio_canny_low_threshold)                       \
  X(int, radio_canny_high_threshold)                      \
  X(int, max_table_row_height)                            \
  X(int, max_distance_between_text_regions)               \
  X(int, text_canny_low_threshold)                        \
  X(int, text_canny_high_threshold)                       \
  X(int, max_text_line_x_length)                          \
  X(int, max_text_line_y_length)                          \
  X(int, icon_stretch_size)                               \
  X(double, upper_case_to_lower_case_ratio)               \
  X(double, border_threshold)                             \
  X(double, min_checkbox_width_to_height_ratio)           \
  X(double, max_checkbox_width_to_height_ratio)           \
  X(double, checkbox_threshold)                           \
  X(double, min_parent_to_checkbox_height_ratio)          \
  X(double, hue_red_green_coef)                           \
  X(double, lightness_delta_coef)                         \
  X(double, lightness_delta_coef_extra_add)               \
  X(double, saturation_coef)                              \
  X(double, lightness_coef_for_hue)                       \
  X(double, lightness_coef_for_saturation)                \
  X(double, lightness_extra_begin)                        \
  X(double, min_icon_width_to_height_ratio)               \
  X(double, max_icon_width_to_height_ratio)               \
  X(double, icon_bias_no_neighbor_weight)                 \
  X(double, icon_surrounding_value_no_neighbor_weight)    \
  X(double, icon_surrounding_value_no_neighbor_mean)      \
  X(double, icon_surrounding_value_no_neighbor_max_min)   \
  X(double, icon_dilated_value_no_neighbor_weight)        \
  X(double, icon_dilated_value_no_neighbor_mean)          \
  X(double, icon_dilated_value_no_neighbor_max_min)       \
  X(double, icon_number_of_colors_no_neighbor_weight)     \
  X(double, icon_number_of_colors_no_neighbor_mean)       \
  X(double, icon_number_of_colors_no_neighbor_max_min)    \
  X(double, icon_bias_weight)                             \
  X(double, icon_surrounding_value_weight)                \
  X(double, icon_surrounding_value_mean)                  \
  X(double, icon_surrounding_value_max_min)               \
  X(double, icon_dilated_value_weight)                    \
  X(double, icon_dilated_value_mean)                      \
  X(double, icon_dilated_value_max_min)                   \
  X(double, icon_number_of_colors_weight)                 \
  X(double, icon_number_of_colors_mean)                   \
  X(double, icon_number_of_colors_max_min)                \
  X(double, icon_neighbor_histo_distance_weight)          \
  X(double, icon_neighbor_histo_distance_mean)            \
  X(double, icon_neighbor_histo_distance_max_min)         \
  X(double, label_color_diff_threshold)                   \
  X(double, min_radio_width_to_height_ratio)              \
  X(double, max_radio_width_to_height_ratio)              \
  X(double, inner_distance_from_point_to_radius)          \
  X(double, outer_distance_from_point_to_radius)          \
  X(std::string, ocr_language)                            \
  X(std::string, radio_guassian_blur_cfg)                 \
  X(std::string, radio_standard_blur_cfg)                 \
  X(std::string, radio_none_blur_cfg)                     \
  X(std::string, radio_whitelist_images)                  \
  X(std::string, checkbox_blacklist_images)               \
  X(std::string, max_x_distance_between_words)

// Settings added after isa.cfg files went out, with the value a file without
// them gets: X(type, key, default).
#define BOX_ISA_DEFAULTED_SETTINGS(X)                 \
  X(int, max_table_cell_gap, 6)                       \
  X(double, lightness_dark_extra_end, 0.0)            \
  X(double, lightness_delta_coef_dark_extra_add, 0.0) \
  X(double, min_radio_ring_coverage, 0.0)

struct Config {
  BOX_ISA_SETTINGS(BOX_CONFIG_MEMBER)
  BOX_ISA_DEFAULTED_SETTINGS(BOX_CONFIG_DEFAULTED_MEMBER)

  bool valid = false;

  // The process-wide configuration, read from LibraryFolder() + "isa.cfg".
  static const Config& Get();

  // Reads every key from `file`; each missing or malformed key is logged as
  // an error and leaves `valid` false.
  static Config FromConfigFile(const ConfigFile& file);
};

}  // namespace velmo::recognizer

#endif  // BOX_CORE_RECOGNIZER_ISA_CONFIG_H_
