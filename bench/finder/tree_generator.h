// Deterministic component trees for the finder benchmarks, and the flat text
// form in which the side-by-side script rebuilds the same tree as a DOM.
//
// A generated tree has exactly `components` components. Every component has
// a name from kNames, three attributes ("id", "class", "title") and a box;
// about one in four also has a text child, before its other children (text
// is not counted as a component, but counts in child positions).
// Children are given breadth first with a fan-out of 1 to 8; some nodes stay
// leaves. The same size and seed always give the same tree.
//
// Thread safety: plain functions.
#ifndef BOX_BENCH_FINDER_TREE_GENERATOR_H_
#define BOX_BENCH_FINDER_TREE_GENERATOR_H_

#include <cstdint>
#include <ostream>

#include "contract/contract.h"

namespace velmo::bench {

inline constexpr const char* kNames[] = {"Window",   "Pane",   "Group", "List",
                                         "ListItem", "Button", "Edit",  "Text"};

// REQUIRES: components >= 1.
StateChange_Tree GenerateTree(int components, uint64_t seed = 1);

// One line per node in document order (a node before its children):
//   depth TAB "E" TAB name TAB id TAB class TAB title TAB x TAB y TAB w TAB h
//   depth TAB "T" TAB text
// with depth 0 for the root. Iterative, any depth.
void WriteFlatTree(const StateChange_Tree& tree, std::ostream& out);

}  // namespace velmo::bench

#endif  // BOX_BENCH_FINDER_TREE_GENERATOR_H_
