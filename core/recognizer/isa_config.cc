#include "core/recognizer/isa_config.h"

#include "core/common/config_file.h"
#include "core/common/logging.h"
#include "core/ocr/ocr_config.h"

namespace velmo::isa {
namespace {

constexpr char kConfigName[] = "isa.cfg";

template <typename T>
bool Read(const ConfigFile& file, const char* key, T& value) {
  if (file.GetValue(key, value)) return true;
  BOX_LOG_ERROR(log::kIsa) << "Recognizer configuration lacks a valid \"" << key
                           << "\"; recognition is disabled";
  return false;
}

}  // namespace

Config Config::FromConfigFile(const ConfigFile& file) {
  Config c;
  if (!file.IsOpen()) return c;
  // Every key is read, so one run of the log names all that are missing.
  bool ok = true;
  ok &= Read(file, "dump_images", c.dump_images);
  ok &= Read(file, "ocr_enabled", c.ocr_enabled);
  ok &= Read(file, "openmp_dynamic_teams", c.openmp_dynamic_teams);
  ok &= Read(file, "default_ocr_threads_count", c.default_ocr_threads_count);
  ok &= Read(file, "max_ocr_threads_count", c.max_ocr_threads_count);
  ok &= Read(file, "openmp_threads_count", c.openmp_threads_count);
  ok &= Read(file, "ocr_cache_size", c.ocr_cache_size);
  ok &= Read(file, "max_x_hash_divisor", c.max_x_hash_divisor);
  ok &= Read(file, "max_y_hash_divisor", c.max_y_hash_divisor);
  ok &= Read(file, "min_text_region_height", c.min_text_region_height);
  ok &= Read(file, "text_region_stretch", c.text_region_stretch);
  ok &= Read(file, "min_distance_from_child_to_parent",
             c.min_distance_from_child_to_parent);
  ok &= Read(file, "min_distance_from_child_to_sibling",
             c.min_distance_from_child_to_sibling);
  ok &= Read(file, "min_border_width", c.min_border_width);
  ok &= Read(file, "min_border_height", c.min_border_height);
  ok &= Read(file, "max_widget_height", c.max_widget_height);
  ok &= Read(file, "min_text_region_width", c.min_text_region_width);
  ok &= Read(file, "max_text_region_height", c.max_text_region_height);
  ok &= Read(file, "min_widget_width", c.min_widget_width);
  ok &= Read(file, "min_widget_height", c.min_widget_height);
  ok &= Read(file, "min_line_width", c.min_line_width);
  ok &= Read(file, "min_line_height", c.min_line_height);
  ok &= Read(file, "border_combine_distance", c.border_combine_distance);
  ok &= Read(file, "border_extend_length", c.border_extend_length);
  ok &= Read(file, "max_checkbox_size", c.max_checkbox_size);
  ok &= Read(file, "min_checkbox_size", c.min_checkbox_size);
  ok &= Read(file, "min_checkbox_parent_width", c.min_checkbox_parent_width);
  ok &= Read(file, "min_checkbox_center_y", c.min_checkbox_center_y);
  ok &= Read(file, "checkbox_combine_distance", c.checkbox_combine_distance);
  ok &= Read(file, "checkbox_extend_length", c.checkbox_extend_length);
  ok &= Read(file, "min_distance_between_edge_and_border",
             c.min_distance_between_edge_and_border);
  ok &= Read(file, "blur_size", c.blur_size);
  ok &= Read(file, "min_icon_size", c.min_icon_size);
  ok &= Read(file, "max_icon_size", c.max_icon_size);
  ok &= Read(file, "min_x_distance_between_icon_and_another_element",
             c.min_x_distance_between_icon_and_another_element);
  ok &= Read(file, "min_y_distance_between_icon_and_another_element",
             c.min_y_distance_between_icon_and_another_element);
  ok &= Read(file, "icon_canny_low_threshold", c.icon_canny_low_threshold);
  ok &= Read(file, "icon_canny_high_threshold", c.icon_canny_high_threshold);
  ok &= Read(file, "icon_histogram_size", c.icon_histogram_size);
  ok &= Read(file, "label_max_score", c.label_max_score);
  ok &= Read(file, "label_left_icon_multiplier", c.label_left_icon_multiplier);
  ok &=
      Read(file, "label_right_icon_multiplier", c.label_right_icon_multiplier);
  ok &= Read(file, "label_left_checkbox_multiplier",
             c.label_left_checkbox_multiplier);
  ok &= Read(file, "label_right_checkbox_multiplier",
             c.label_right_checkbox_multiplier);
  ok &=
      Read(file, "label_left_radio_multiplier", c.label_left_radio_multiplier);
  ok &= Read(file, "label_right_radio_multiplier",
             c.label_right_radio_multiplier);
  ok &= Read(file, "label_left_default_multiplier",
             c.label_left_default_multiplier);
  ok &= Read(file, "label_right_default_multiplier",
             c.label_right_default_multiplier);
  ok &= Read(file, "label_top_extra_score", c.label_top_extra_score);
  ok &= Read(file, "label_bottom_extra_score", c.label_bottom_extra_score);
  ok &= Read(file, "label_top_multiplier", c.label_top_multiplier);
  ok &= Read(file, "label_bottom_multiplier", c.label_bottom_multiplier);
  ok &= Read(file, "label_region_extend", c.label_region_extend);
  ok &= Read(file, "min_radio_size", c.min_radio_size);
  ok &= Read(file, "max_radio_size", c.max_radio_size);
  ok &=
      Read(file, "max_radio_x_center_distance", c.max_radio_x_center_distance);
  ok &=
      Read(file, "max_radio_y_center_distance", c.max_radio_y_center_distance);
  ok &= Read(file, "max_radio_center_delta", c.max_radio_center_delta);
  ok &= Read(file, "max_radio_diameter_delta", c.max_radio_diameter_delta);
  ok &= Read(file, "min_radio_center_y", c.min_radio_center_y);
  ok &= Read(file, "radio_canny_low_threshold", c.radio_canny_low_threshold);
  ok &= Read(file, "radio_canny_high_threshold", c.radio_canny_high_threshold);
  ok &= Read(file, "max_table_row_height", c.max_table_row_height);
  ok &= Read(file, "max_distance_between_text_regions",
             c.max_distance_between_text_regions);
  ok &= Read(file, "text_canny_low_threshold", c.text_canny_low_threshold);
  ok &= Read(file, "text_canny_high_threshold", c.text_canny_high_threshold);
  ok &= Read(file, "max_text_line_x_length", c.max_text_line_x_length);
  ok &= Read(file, "max_text_line_y_length", c.max_text_line_y_length);
  ok &= Read(file, "icon_stretch_size", c.icon_stretch_size);
  ok &= Read(file, "upper_case_to_lower_case_ratio",
             c.upper_case_to_lower_case_ratio);
  ok &= Read(file, "border_threshold", c.border_threshold);
  ok &= Read(file, "min_checkbox_width_to_height_ratio",
             c.min_checkbox_width_to_height_ratio);
  ok &= Read(file, "max_checkbox_width_to_height_ratio",
             c.max_checkbox_width_to_height_ratio);
  ok &= Read(file, "checkbox_threshold", c.checkbox_threshold);
  ok &= Read(file, "min_parent_to_checkbox_height_ratio",
             c.min_parent_to_checkbox_height_ratio);
  ok &= Read(file, "hue_red_green_coef", c.hue_red_green_coef);
  ok &= Read(file, "lightness_delta_coef", c.lightness_delta_coef);
  ok &= Read(file, "lightness_delta_coef_extra_add",
             c.lightness_delta_coef_extra_add);
  ok &= Read(file, "saturation_coef", c.saturation_coef);
  ok &= Read(file, "lightness_coef_for_hue", c.lightness_coef_for_hue);
  ok &= Read(file, "lightness_coef_for_saturation",
             c.lightness_coef_for_saturation);
  ok &= Read(file, "lightness_extra_begin", c.lightness_extra_begin);
  ok &= Read(file, "min_icon_width_to_height_ratio",
             c.min_icon_width_to_height_ratio);
  ok &= Read(file, "max_icon_width_to_height_ratio",
             c.max_icon_width_to_height_ratio);
  ok &= Read(file, "icon_bias_no_neighbor_weight",
             c.icon_bias_no_neighbor_weight);
  ok &= Read(file, "icon_surrounding_value_no_neighbor_weight",
             c.icon_surrounding_value_no_neighbor_weight);
  ok &= Read(file, "icon_surrounding_value_no_neighbor_mean",
             c.icon_surrounding_value_no_neighbor_mean);
  ok &= Read(file, "icon_surrounding_value_no_neighbor_max_min",
             c.icon_surrounding_value_no_neighbor_max_min);
  ok &= Read(file, "icon_dilated_value_no_neighbor_weight",
             c.icon_dilated_value_no_neighbor_weight);
  ok &= Read(file, "icon_dilated_value_no_neighbor_mean",
             c.icon_dilated_value_no_neighbor_mean);
  ok &= Read(file, "icon_dilated_value_no_neighbor_max_min",
             c.icon_dilated_value_no_neighbor_max_min);
  ok &= Read(file, "icon_number_of_colors_no_neighbor_weight",
             c.icon_number_of_colors_no_neighbor_weight);
  ok &= Read(file, "icon_number_of_colors_no_neighbor_mean",
             c.icon_number_of_colors_no_neighbor_mean);
  ok &= Read(file, "icon_number_of_colors_no_neighbor_max_min",
             c.icon_number_of_colors_no_neighbor_max_min);
  ok &= Read(file, "icon_bias_weight", c.icon_bias_weight);
  ok &= Read(file, "icon_surrounding_value_weight",
             c.icon_surrounding_value_weight);
  ok &=
      Read(file, "icon_surrounding_value_mean", c.icon_surrounding_value_mean);
  ok &= Read(file, "icon_surrounding_value_max_min",
             c.icon_surrounding_value_max_min);
  ok &= Read(file, "icon_dilated_value_weight", c.icon_dilated_value_weight);
  ok &= Read(file, "icon_dilated_value_mean", c.icon_dilated_value_mean);
  ok &= Read(file, "icon_dilated_value_max_min", c.icon_dilated_value_max_min);
  ok &= Read(file, "icon_number_of_colors_weight",
             c.icon_number_of_colors_weight);
  ok &= Read(file, "icon_number_of_colors_mean", c.icon_number_of_colors_mean);
  ok &= Read(file, "icon_number_of_colors_max_min",
             c.icon_number_of_colors_max_min);
  ok &= Read(file, "icon_neighbor_histo_distance_weight",
             c.icon_neighbor_histo_distance_weight);
  ok &= Read(file, "icon_neighbor_histo_distance_mean",
             c.icon_neighbor_histo_distance_mean);
  ok &= Read(file, "icon_neighbor_histo_distance_max_min",
             c.icon_neighbor_histo_distance_max_min);
  ok &= Read(file, "label_color_diff_threshold", c.label_color_diff_threshold);
  ok &= Read(file, "min_radio_width_to_height_ratio",
             c.min_radio_width_to_height_ratio);
  ok &= Read(file, "max_radio_width_to_height_ratio",
             c.max_radio_width_to_height_ratio);
  ok &= Read(file, "inner_distance_from_point_to_radius",
             c.inner_distance_from_point_to_radius);
  ok &= Read(file, "outer_distance_from_point_to_radius",
             c.outer_distance_from_point_to_radius);
  ok &= Read(file, "ocr_language", c.ocr_language);
  ok &= Read(file, "radio_guassian_blur_cfg", c.radio_guassian_blur_cfg);
  ok &= Read(file, "radio_standard_blur_cfg", c.radio_standard_blur_cfg);
  ok &= Read(file, "radio_none_blur_cfg", c.radio_none_blur_cfg);
  ok &= Read(file, "radio_whitelist_images", c.radio_whitelist_images);
  ok &= Read(file, "checkbox_blacklist_images", c.checkbox_blacklist_images);
  ok &= Read(file, "max_x_distance_between_words",
             c.max_x_distance_between_words);
  if (ok && c.max_x_hash_divisor < kLargestXHashDivisor) {
    BOX_LOG_ERROR(log::kIsa)
        << "max_x_hash_divisor must be at least " << kLargestXHashDivisor
        << "; recognition is disabled";
    ok = false;
  }
  if (ok && c.max_y_hash_divisor < kLargestYHashDivisor) {
    BOX_LOG_ERROR(log::kIsa)
        << "max_y_hash_divisor must be at least " << kLargestYHashDivisor
        << "; recognition is disabled";
    ok = false;
  }
  c.valid = ok;
  return c;
}

const Config& Config::Get() {
  static const Config config = [] {
    const std::string path = LibraryFolder() + kConfigName;
    ConfigFile file(path);
    if (!file.IsOpen()) {
      BOX_LOG_ERROR(log::kIsa)
          << "Cannot read " << path << "; recognition is disabled";
    }
    return FromConfigFile(file);
  }();
  return config;
}

}  // namespace velmo::isa
