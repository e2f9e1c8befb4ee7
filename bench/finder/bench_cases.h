// The selectors the finder benchmarks run, written in the CSS-like text of
// core/finder/test_support.h, which for these cases is also valid CSS with the
// same meaning for css-select (except that our child positions count text
// nodes and our type indices count sibling-chain visits).
#ifndef BOX_BENCH_FINDER_BENCH_CASES_H_
#define BOX_BENCH_FINDER_BENCH_CASES_H_

namespace velmo::bench {

struct BenchCase {
  const char* name;
  const char* selector;
};

inline constexpr BenchCase kCases[] = {
    {"1-token", "Button"},
    {"3-token+attr", "Pane Group Button[class=c3]"},
    {"6-token", "Window Pane > Group List > ListItem Button"},
    {"requiredIndex", "List > ListItem:nth-child(2)"},
    {"requiredTypeIndex", "Group > Button:nth-of-type(2)"},
};

inline constexpr int kSizes[] = {10'000, 100'000, 1'000'000};

}  // namespace velmo::bench

#endif  // BOX_BENCH_FINDER_BENCH_CASES_H_
