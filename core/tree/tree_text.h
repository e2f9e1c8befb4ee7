// A compact text form of component trees, for tests, benchmarks and tools
// that need small trees written by hand.
//
//   Window[0,0,800,600]{id=main,title=Editor}(Button[10,10,80,20]{n=OK} "hi")
//
// Grammar (whitespace separates children and is otherwise ignored):
//   node      := component | text
//   component := name [box] [attrs] [children]
//   name      := one or more characters other than whitespace and []{}()",=
//   box       := '[' int ',' int ',' int ',' int ']'   x, y, width, height
//   attrs     := '{' key '=' value (',' key '=' value)* '}'
//   children  := '(' node* ')'
//   text      := '"' characters other than '"' '"'      a text node's value
// A component may have an empty name when a box, attributes or children
// follow.
//
// Thread safety: plain functions.
#ifndef BOX_CORE_TREE_TREE_TEXT_H_
#define BOX_CORE_TREE_TREE_TEXT_H_

#include <optional>
#include <string_view>

#include "contract/contract.h"

namespace velmo::tree_utils {

// The tree written in `text`, or nothing when the text does not follow the
// grammar or holds more than one root.
std::optional<StateChange_Tree> ParseTreeText(std::string_view text);

}  // namespace velmo::tree_utils

#endif  // BOX_CORE_TREE_TREE_TEXT_H_
