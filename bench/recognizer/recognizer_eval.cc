// Quality of the widget recognizer on an evaluation set.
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
// Where the truth says how a form was drawn, the figures are broken down by
// theme and by scale too, and the recognition of the 1024x768 forms is timed
// without OCR.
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

// One element of the recognized tree with its kind name. element points into the tree returned by
// Recognize, so it is valid only while that root lives.
struct Found {
  const Element* element;
  std::string kind;
};

// Intersection over union. Disjoint boxes return 0 early. Two 10x10 boxes sharing a 5x10 strip
// give 50 / (100 + 100 - 50) = 0.33, below the 0.5 used for matching.
double IoU(const Rectangle& a, const Rectangle& b) {
  const Rectangle i = a.Intersection(b);
  if (i.IsEmpty()) return 0;
  const double inter = static_cast<double>(i.Area());
  return inter / (static_cast<double>(a.Area() + b.Area()) - inter);
}

// Builds a Rectangle from a JSON array of four ints, passed to the constructor in array order.
Rectangle FromJson(const nlohmann::json& r) {
  return {r[0].get<int>(), r[1].get<int>(), r[2].get<int>(), r[3].get<int>()};
}

// Pre-order walk: the element first, then each child recursively. Only elements reporting
// IsContainer are cast to Container for their children.
void Flatten(const Element& e, std::vector<Found>& out) {
  out.push_back({&e, velmo::recognizer::ElementTypeName(e.type)});
  if (e.IsContainer()) {
    for (const auto& c :
         static_cast<const velmo::recognizer::Container&>(e).children) {
      Flatten(*c, out);
    }
  }
}

// Drops leading and trailing whitespace and collapses inner runs to one space: "  Save \t as "
// becomes "Save as". Leading blanks leave blank false while out is empty, and trailing blanks set
// it but are never emitted.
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
  // A candidate pairing of truth index t with found index f.
  struct Pair {
    double iou;
    size_t t, f;
  };
  std::vector<Pair> pairs;
  for (size_t t = 0; t < truth.size(); ++t) {
    for (size_t f = 0; f < found.size(); ++f) {
      const double v = IoU(truth[t], found[f]);
      // Only pairs with IoU of at least 0.5 are candidates, so every match returned meets that
      // threshold.
      if (v >= 0.5) pairs.push_back({v, t, f});
    }
  }
  // std::sort is not stable, so pairs with equal IoU may be taken in either order.
  std::sort(pairs.begin(), pairs.end(),
            [](const Pair& a, const Pair& b) { return a.iou > b.iou; });
  std::vector<int> of(truth.size(), -1);
  std::vector<bool> used(found.size(), false);
  for (const Pair& p : pairs) {
    // A pair is skipped when either side is already taken. Say true A overlaps found X at 0.9, and
    // true B overlaps only X at 0.7: A takes X and B stays unmatched. Greedy order does not
    // maximise the number of matches.
    if (of[p.t] >= 0 || used[p.f]) continue;
    of[p.t] = static_cast<int>(p.f);
    used[p.f] = true;
  }
  return of;
}

// truth counts true objects and found counts scored found objects. matched counts one-to-one
// pairs; recall is matched/truth and precision is matched/found.
struct Count {
  int truth = 0;
  int found = 0;
  int matched = 0;
};

// Shows a dash when there is nothing to divide by, such as a kind with no true objects.
std::string Percent(int a, int b) {
  if (b == 0) return "   -  ";
  char text[32];
  std::snprintf(text, sizeof(text), "%5.1f%%", 100.0 * a / b);
  return text;
}

// Figures of one form. Add sums them into the overall total and into each theme and scale group.
struct Stats {
  std::map<std::string, Count> kinds;
  Count rows, items;
  int captions = 0, correct = 0, paired = 0;

  void Add(const Stats& o) {
    for (const auto& [k, c] : o.kinds) {
      kinds[k].truth += c.truth;
      kinds[k].found += c.found;
      kinds[k].matched += c.matched;
    }
    // Rows and items are summed field by field through pairs of pointers, mine and theirs.
    for (auto [mine, theirs] : {std::pair{&rows, &o.rows}, {&items, &o.items}}) {
      mine->truth += theirs->truth;
      mine->found += theirs->found;
      mine->matched += theirs->matched;
    }
    captions += o.captions;
    correct += o.correct;
    paired += o.paired;
  }
};

// Share of a part in a whole, compact for the breakdown tables.
std::string Short(int a, int b) {
  // Whole percent: 2 of 3 gives "67", and a zero whole gives "-".
  if (b == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof(text), "%.0f", 100.0 * a / b);
  return text;
}

// Recall/precision per kind (and rows, items, labels) for each group.
void PrintBreakdown(const std::string& title,
                    const std::map<std::string, Stats>& groups,
                    const std::vector<std::string>& kinds) {
  // One column per group, in map order. Each cell reads recall/precision of that group.
  std::printf("\n%s (recall/precision %%; labels: carry their caption %%)\n",
              title.c_str());
  std::printf("%-12s", "kind");
  for (const auto& [name, st] : groups) std::printf(" %12s", name.c_str());
  std::printf("\n");
  // row takes a getter, so kinds, rows and items share one printing path.
  auto row = [&](const std::string& name, auto get) {
    std::printf("%-12s", name.c_str());
    for (const auto& [g, st] : groups) {
      const Count& c = get(st);
      const std::string cell =
          Short(c.matched, c.truth) + "/" + Short(c.matched, c.found);
      std::printf(" %12s", cell.c_str());
    }
    std::printf("\n");
  };
  for (const std::string& kind : kinds) {
    row(kind, [&](const Stats& st) -> const Count& {
      // A group without an entry for the kind falls back to an all-zero Count, which prints as
      // "-/-".
      static const Count kEmpty;
      auto it = st.kinds.find(kind);
      return it == st.kinds.end() ? kEmpty : it->second;
    });
  }
  row("  rows", [](const Stats& st) -> const Count& { return st.rows; });
  row("  items", [](const Stats& st) -> const Count& { return st.items; });
  std::printf("%-12s", "labels");
  for (const auto& [g, st] : groups) {
    // The labels row shows only the share of captions carried, not the paired share.
    std::printf(" %12s", Short(st.correct, st.captions).c_str());
  }
  std::printf("\n");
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
  // Options after the two positional arguments may come in any order. Unknown ones are ignored.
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
  // The --no-ocr choice is applied after validation, to the config both recognizers start from.
  config.ocr_enabled = ocr;
  velmo::recognizer::WidgetRecognizer recognizer(config);
  // The time per form is the recognition's alone: the OCR's share depends on
  // how much text a form has and is measured by the OCR's own evaluation.
  velmo::recognizer::Config timing_config = config;
  timing_config.ocr_enabled = false;
  velmo::recognizer::WidgetRecognizer timing_recognizer(timing_config);

  std::vector<std::filesystem::path> forms;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    if (entry.path().extension() == ".png") forms.push_back(entry.path());
  }
  // directory_iterator order is unspecified. Sorting fixes the order of forms in the --show
  // output.
  std::sort(forms.begin(), forms.end());

  const std::vector<std::string> kinds = {"element", "checkbox", "radiobutton",
                                          "linklabel", "table"};
  Stats all_stats;
  std::map<std::string, Stats> by_theme, by_scale;
  double total_ms = 0;
  double timed_ms = 0;
  int timed = 0;
  velmo::recognizer::StageTimes sum;
  for (const auto& path : forms) {
    std::ifstream png(path, std::ios::binary);
    std::stringstream bytes;
    bytes << png.rdbuf();
    const velmo::Image image = velmo::ReadPng(bytes.str());
    std::ifstream json_file(
        std::filesystem::path(path).replace_extension(".json"));
    // nlohmann::json::parse throws on a missing or malformed truth file, ending the run.
    const nlohmann::json doc = nlohmann::json::parse(json_file);
    // Older sets are a bare list of objects; newer ones say how the form
    // was drawn.
    const nlohmann::json truth = doc.is_array() ? doc : doc["objects"];
    // Older sets keep "-" for both, so each breakdown holds a single group and is not printed.
    std::string theme = "-", scale = "-";
    if (doc.is_object()) {
      theme = doc["theme"].get<std::string>();
      char text[16];
      // The scale is formatted with two decimals, so 1.5 becomes the group key "1.50".
      std::snprintf(text, sizeof(text), "%.2f", doc["scale"].get<double>());
      scale = text;
    }
    const auto root = recognizer.Recognize(image);
    const velmo::recognizer::StageTimes t = recognizer.last_stage_times();
    // Stage times of every form are summed, including the OCR stage when it is on. Means over all
    // forms print at the end.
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
    // Only 1024x768 forms are timed. With OCR on, a second recognition without OCR gives the time;
    // otherwise the main run's total already is that time.
    if (image.width() == 1024 && image.height() == 768) {
      if (ocr) {
        timing_recognizer.Recognize(image);
        timed_ms += timing_recognizer.last_stage_times().total;
      } else {
        timed_ms += t.total;
      }
      ++timed;
    }
    std::vector<Found> all;
    Flatten(*root, all);

    // What is not scored: found objects on an "ignore" rectangle (IoU >=
    // 0.5) or inside one marked "inside", and free text inside true tables
    // (the text of their items).
    std::vector<std::pair<Rectangle, bool>> ignored;
    std::vector<Rectangle> tables;
    for (const auto& item : truth) {
      // Ignore rectangles take "inside" as false when the key is absent.
      if (item["kind"] == "ignore") {
        ignored.emplace_back(FromJson(item["rect"]),
                             item.value("inside", false));
      }
      if (item["kind"] == "table") tables.push_back(FromJson(item["rect"]));
    }
    // Decides only whether an unmatched found object counts as found; matched ones always count.
    // "inside" needs at least 80% of the found box within the ignore box: for a 100 px² box, 80
    // px² qualifies and 79 does not.
    auto not_scored = [&](const std::string& kind, const Rectangle& r) {
      for (const auto& [rect, inside] : ignored) {
        if (IoU(rect, r) >= 0.5) return true;
        if (inside && rect.Intersection(r).Area() * 5 >= r.Area() * 4) {
          return true;
        }
      }
      if (kind == "linklabel") {
        for (const Rectangle& table : tables) {
          if (table.Includes(r)) return true;
        }
      }
      return false;
    };

    Stats form;
    // Each kind is matched on its own, so a found checkbox never pairs with a true radiobutton.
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
      // Creating the entry even with no objects makes every kind present in each form's Stats.
      Count& c = form.kinds[kind];
      c.truth += static_cast<int>(t.size());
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
      // Unmatched found objects on ignored areas are not counted, so they do not lower precision.
      // They never affect recall.
      for (size_t i = 0; i < f.size(); ++i) {
        if (used[i]) {
          ++c.found;
        } else if (!not_scored(kind, f[i])) {
          ++c.found;
          if (show) {
            std::cout << path.filename().string() << ": extra " << kind << " "
                      << f[i].ToString() << "\n";
          }
        }
      }
      // Tables: rows and items of matched tables.
      if (kind == "table") {
        for (size_t i = 0; i < t.size(); ++i) {
          // True rows are a list of rectangles, and items a list of rectangle lists, one per row.
          // Their counts are added for every true table, so a missed table costs all its rows and
          // items in recall.
          const auto& tr = (*tj[i])["rows"];
          const auto& ti = (*tj[i])["items"];
          form.rows.truth += static_cast<int>(tr.size());
          for (const auto& row : ti)
            form.items.truth += static_cast<int>(row.size());
          if (of[i] < 0) continue;
          // A found table's children are taken as its rows, and each container row's children as
          // its items. A row that is not a container adds no items.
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
          form.rows.found += static_cast<int>(frr.size());
          form.items.found += static_cast<int>(fir.size());
          // Rows and items are matched with the same greedy IoU rule, but only within this pair of
          // tables.
          for (int m : Match(trr, frr)) form.rows.matched += m >= 0;
          for (int m : Match(tir, fir)) form.items.matched += m >= 0;
        }
      }
      // Labels of captioned widgets.
      for (size_t i = 0; i < t.size(); ++i) {
        // Only true widgets carrying a caption enter the label figures.
        if (!tj[i]->contains("caption")) continue;
        ++form.captions;
        const std::string caption = (*tj[i])["caption"];
        Rectangle caption_rect;
        // The caption box is the nearest true linklabel with that exact text, by distance between
        // top-left corners. It stays empty if none exists, and IoU against an empty box is 0, so
        // paired cannot count.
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
        // got records why a label failed, for --show: "(no widget)" when unmatched, "(no label)"
        // when matched but without a label.
        std::string got = "(no widget)";
        if (of[i] >= 0) {
          const auto* w =
              static_cast<const Widget*>(fe[static_cast<size_t>(of[i])]);
          got = "(no label)";
          if (w->label != nullptr) {
            got = w->label->text;
            // paired is counted whatever the text, so OCR errors do not hide a right pairing.
            if (IoU(w->label->location, caption_rect) >= 0.5) ++form.paired;
            if (Normalize(w->label->text) == Normalize(caption)) {
              ++form.correct;
              // continue skips the --show report for correctly labelled widgets.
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
    // The same form's figures go into the total, its theme group and its scale group.
    all_stats.Add(form);
    by_theme[theme].Add(form);
    by_scale[scale].Add(form);
  }

  // Overall table: one line per kind, then table rows and items.
  std::printf("%-12s %6s %6s %8s %8s %10s\n", "kind", "truth", "found",
              "matched", "recall", "precision");
  auto line = [](const std::string& name, const Count& c) {
    std::printf("%-12s %6d %6d %8d %8s %10s\n", name.c_str(), c.truth, c.found,
                c.matched, Percent(c.matched, c.truth).c_str(),
                Percent(c.matched, c.found).c_str());
  };
  for (const std::string& kind : kinds) line(kind, all_stats.kinds[kind]);
  line("  rows", all_stats.rows);
  line("  items", all_stats.items);
  std::printf(
      "labels: %d of %d captioned widgets carry their caption (%s); "
      "paired with the caption's text: %d (%s)%s\n",
      all_stats.correct, all_stats.captions,
      Percent(all_stats.correct, all_stats.captions).c_str(), all_stats.paired,
      Percent(all_stats.paired, all_stats.captions).c_str(),
      ocr ? "" : " [OCR off]");
  // A breakdown prints only when the set has more than one group.
  if (by_theme.size() > 1) PrintBreakdown("per theme", by_theme, kinds);
  if (by_scale.size() > 1) PrintBreakdown("per scale", by_scale, kinds);
  // n falls back to 1 with no forms, so the means print as 0 rather than dividing by zero.
  const double n = forms.empty() ? 1.0 : static_cast<double>(forms.size());
  std::printf(
      "\nforms: %zu, mean recognition time %.1f ms (lines %.1f, "
      "checkboxes %.1f, bordered %.1f, gray %.1f, radio %.1f, "
      "icons %.1f, text %.1f, labels %.1f, ocr %.1f)\n",
      forms.size(), total_ms / n, sum.line_detector / n, sum.checkboxes / n,
      sum.bordered_widgets / n, sum.gray / n, sum.radio_buttons / n,
      sum.icons / n, sum.text_regions / n, sum.labels / n, sum.ocr / n);
  // The line prints only when at least one 1024x768 form was found.
  if (timed > 0) {
    std::printf("time per 1024x768 form without OCR: %.1f ms (mean of %d)\n",
                timed_ms / timed, timed);
  }
  return 0;
}
