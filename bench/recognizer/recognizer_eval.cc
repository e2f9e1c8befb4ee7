// Quality of the widget recognizer on the committed evaluation set.
//
//   recognizer_eval FORMS_DIR ISA_CFG [--no-ocr] [--show]
//
// For every NAME.png with its NAME.json truth (eval/recognizer/generate.py)
// the form is recognized with ISA_CFG, and recognized elements are matched
// one to one with true ones of the same kind by IoU >= 0.5 (best pairs
// first). Prints recall and precision per kind, table detection with rows
// and items, and label association: a true widget with a caption counts as
// correct when its matched widget's "label" text equals the caption (blanks
// normalised). "paired" counts the label pairing alone: the matched widget's
// label lies on the caption's text (IoU >= 0.5), whatever the OCR read.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/config_file.h"
#include "core/common/logging.h"
#include "core/image/png.h"
#include "core/recognizer/elements/element.h"
#include "core/recognizer/isa_config.h"
#include "core/recognizer/widget_recognizer.h"

namespace {

using velmo::Rectangle;
using velmo::recognizer::Element;
using velmo::recognizer::ElementType;
using velmo::recognizer::Widget;

struct Found {
  const Element* element;
  std::string kind;
};

double IoU(const Rectangle& a, const Rectangle& b) {
  const Rectangle i = a.Intersection(b);
  if (i.IsEmpty()) return 0;
  const double inter = static_cast<double>(i.Area());
  return inter / (static_cast<double>(a.Area() + b.Area()) - inter);
}

Rectangle FromJson(const nlohmann::json& r) {
  return {r[0].get<int>(), r[1].get<int>(), r[2].get<int>(), r[3].get<int>()};
}

void Flatten(const Element& e, std::vector<Found>& out) {
  out.push_back({&e, velmo::recognizer::ElementTypeName(e.type)});
  if (e.IsContainer()) {
    for (const auto& c :
         static_cast<const velmo::recognizer::Container&>(e).children) {
      Flatten(*c, out);
    }
  }
}

std::string Normalize(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Greedy one-to-one matching, best IoU first. Returns truth index -> found
// index (or -1).
std::vector<int> Match(const std::vector<Rectangle>& truth,
                       const std::vector<Rectangle>& found) {
  struct Pair {
    double iou;
    size_t t, f;
  };
  std::vector<Pair> pairs;
  for (size_t t = 0; t < truth.size(); ++t) {
    for (size_t f = 0; f < found.size(); ++f) {
      const double v = IoU(truth[t], found[f]);
      if (v >= 0.5) pairs.push_back({v, t, f});
    }
  }
  std::sort(pairs.begin(), pairs.end(),
            [](const Pair& a, const Pair& b) { return a.iou > b.iou; });
  std::vector<int> of(truth.size(), -1);
  std::vector<bool> used(found.size(), false);
  for (const Pair& p : pairs) {
    if (of[p.t] >= 0 || used[p.f]) continue;
    of[p.t] = static_cast<int>(p.f);
    used[p.f] = true;
  }
  return of;
}

struct Count {
  int truth = 0;
  int found = 0;
  int matched = 0;
};

std::string Percent(int a, int b) {
  if (b == 0) return "   -  ";
  char text[32];
  std::snprintf(text, sizeof(text), "%5.1f%%", 100.0 * a / b);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr
        << "usage: recognizer_eval FORMS_DIR ISA_CFG [--no-ocr] [--show]\n";
    return 2;
  }
  bool ocr = true;
  bool show = false;
  for (int i = 3; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-ocr") ocr = false;
    if (std::string(argv[i]) == "--show") show = true;
  }
  velmo::recognizer::Config config =
      velmo::recognizer::Config::FromConfigFile(velmo::ConfigFile(argv[2]));
  if (!config.valid) {
    std::cerr << "invalid configuration " << argv[2] << "\n";
    return 1;
  }
  config.ocr_enabled = ocr;
  velmo::recognizer::WidgetRecognizer recognizer(config);

  std::vector<std::filesystem::path> forms;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.path().extension() == ".png") forms.push_back(entry.path());
  }
  std::sort(forms.begin(), forms.end());

  const std::vector<std::string> kinds = {"element", "checkbox", "radiobutton",
                                          "linklabel", "table"};
  std::map<std::string, Count> counts;
  Count rows, items;
  int captions = 0, correct = 0, paired = 0;
  double total_ms = 0;
  velmo::recognizer::StageTimes sum;
  for (const auto& path : forms) {
    std::ifstream png(path, std::ios::binary);
    std::stringstream bytes;
    bytes << png.rdbuf();
    const velmo::Image image = velmo::ReadPng(bytes.str());
    std::ifstream json_file(
        std::filesystem::path(path).replace_extension(".json"));
    const nlohmann::json truth = nlohmann::json::parse(json_file);
    const auto root = recognizer.Recognize(image);
    const velmo::recognizer::StageTimes t = recognizer.last_stage_times();
    total_ms += t.total;
    sum.line_detector += t.line_detector;
    sum.checkboxes += t.checkboxes;
    sum.bordered_widgets += t.bordered_widgets;
    sum.gray += t.gray;
    sum.radio_buttons += t.radio_buttons;
    sum.icons += t.icons;
    sum.text_regions += t.text_regions;
    sum.labels += t.labels;
    sum.ocr += t.ocr;
    std::vector<Found> all;
    Flatten(*root, all);

    for (const std::string& kind : kinds) {
      std::vector<Rectangle> t;
      std::vector<const nlohmann::json*> tj;
      for (const auto& item : truth) {
        if (item["kind"] == kind) {
          t.push_back(FromJson(item["rect"]));
          tj.push_back(&item);
        }
      }
      std::vector<Rectangle> f;
      std::vector<const Element*> fe;
      for (const Found& x : all) {
        if (x.kind == kind) {
          f.push_back(x.element->location);
          fe.push_back(x.element);
        }
      }
      const std::vector<int> of = Match(t, f);
      Count& c = counts[kind];
      c.truth += static_cast<int>(t.size());
      c.found += static_cast<int>(f.size());
      std::vector<bool> used(f.size(), false);
      for (size_t i = 0; i < t.size(); ++i) {
        if (of[i] >= 0) {
          ++c.matched;
          used[static_cast<size_t>(of[i])] = true;
        } else if (show) {
          std::cout << path.filename().string() << ": missed " << kind << " "
                    << t[i].ToString() << "\n";
        }
      }
      for (size_t i = 0; show && i < f.size(); ++i) {
        if (!used[i]) {
          std::cout << path.filename().string() << ": extra " << kind << " "
                    << f[i].ToString() << "\n";
        }
      }
      // Tables: rows and items of matched tables.
      if (kind == "table") {
        for (size_t i = 0; i < t.size(); ++i) {
          const auto& tr = (*tj[i])["rows"];
          const auto& ti = (*tj[i])["items"];
          rows.truth += static_cast<int>(tr.size());
          for (const auto& row : ti)
            items.truth += static_cast<int>(row.size());
          if (of[i] < 0) continue;
          const auto& table = static_cast<const velmo::recognizer::Container&>(
              *fe[static_cast<size_t>(of[i])]);
          std::vector<Rectangle> trr, frr, tir, fir;
          for (const auto& r : tr) trr.push_back(FromJson(r));
          for (const auto& row : ti) {
            for (const auto& r : row) tir.push_back(FromJson(r));
          }
          for (const auto& row : table.children) {
            frr.push_back(row->location);
            if (!row->IsContainer()) continue;
            for (const auto& it :
                 static_cast<const velmo::recognizer::Container&>(*row)
                     .children) {
              fir.push_back(it->location);
            }
          }
          rows.found += static_cast<int>(frr.size());
          items.found += static_cast<int>(fir.size());
          for (int m : Match(trr, frr)) rows.matched += m >= 0;
          for (int m : Match(tir, fir)) items.matched += m >= 0;
        }
      }
      // Labels of captioned widgets.
      for (size_t i = 0; i < t.size(); ++i) {
        if (!tj[i]->contains("caption")) continue;
        ++captions;
        const std::string caption = (*tj[i])["caption"];
        Rectangle caption_rect;
        for (const auto& item : truth) {
          if (item["kind"] == "linklabel" && item["text"] == caption) {
            const Rectangle r = FromJson(item["rect"]);
            // The caption nearest the widget (captions may repeat).
            if (caption_rect.IsEmpty() ||
                std::abs(r.y - t[i].y) + std::abs(r.x - t[i].x) <
                    std::abs(caption_rect.y - t[i].y) +
                        std::abs(caption_rect.x - t[i].x)) {
              caption_rect = r;
            }
          }
        }
        std::string got = "(no widget)";
        if (of[i] >= 0) {
          const auto* w =
              static_cast<const Widget*>(fe[static_cast<size_t>(of[i])]);
          got = "(no label)";
          if (w->label != nullptr) {
            got = w->label->text;
            if (IoU(w->label->location, caption_rect) >= 0.5) ++paired;
            if (Normalize(w->label->text) == Normalize(caption)) {
              ++correct;
              continue;
            }
          }
        }
        if (show) {
          std::cout << path.filename().string() << ": label of " << kind << " "
                    << t[i].ToString() << " is \"" << got << "\", caption \""
                    << caption << "\"\n";
        }
      }
    }
  }

  std::printf("%-12s %6s %6s %8s %8s %10s\n", "kind", "truth", "found",
              "matched", "recall", "precision");
  auto line = [](const std::string& name, const Count& c) {
    std::printf("%-12s %6d %6d %8d %8s %10s\n", name.c_str(), c.truth, c.found,
                c.matched, Percent(c.matched, c.truth).c_str(),
                Percent(c.matched, c.found).c_str());
  };
  for (const std::string& kind : kinds) line(kind, counts[kind]);
  line("  rows", rows);
  line("  items", items);
  std::printf(
      "labels: %d of %d captioned widgets carry their caption (%s); "
      "paired with the caption's text: %d (%s)%s\n",
      correct, captions, Percent(correct, captions).c_str(), paired,
      Percent(paired, captions).c_str(), ocr ? "" : " [OCR off]");
  const double n = forms.empty() ? 1.0 : static_cast<double>(forms.size());
  std::printf(
      "forms: %zu, mean recognition time %.1f ms (lines %.1f, "
      "checkboxes %.1f, bordered %.1f, gray %.1f, radio %.1f, "
      "icons %.1f, text %.1f, labels %.1f, ocr %.1f)\n",
      forms.size(), total_ms / n, sum.line_detector / n, sum.checkboxes / n,
      sum.bordered_widgets / n, sum.gray / n, sum.radio_buttons / n,
      sum.icons / n, sum.text_regions / n, sum.labels / n, sum.ocr / n);
  return 0;
}
