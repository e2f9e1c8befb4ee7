// Test helper: a component tree as one line of text, so a test states a whole
// expected tree at once.
//
//   name[x,y,w,h]{key=value,...}<derived=value,...>|hints|(child child ...)
//   "text value"
//
// The box is written only when the node has one; attributes, derived
// attributes and children only when there are some; hints only when one is
// set, as the letters m (mouse), k (key), e (enumerable).
#ifndef BOX_DRIVER_JAVA_TEST_SUPPORT_H_
#define BOX_DRIVER_JAVA_TEST_SUPPORT_H_

#include <string>

#include "contract/contract.h"

namespace velmo::testing {

inline std::string DumpTree(const StateChange_Tree& tree) {
  if (tree.has_text()) return "\"" + tree.text().value() + "\"";
  if (!tree.has_component()) return "<none>";
  const StateChange_Tree_Component& c = tree.component();
  std::string out = c.name();
  if (c.has_derivedattributes() && c.derivedattributes().has_boundingbox()) {
    const BoundingBox& b = c.derivedattributes().boundingbox();
    out += "[" + std::to_string(b.x()) + "," + std::to_string(b.y()) + "," +
           std::to_string(b.width()) + "," + std::to_string(b.height()) + "]";
  }
  auto attributes = [](const auto& list) {
    std::string s;
    for (const Attribute& a : list) {
      if (!s.empty()) s += ",";
      s += a.key() + "=" + a.value();
    }
    return s;
  };
  if (c.attributes_size() > 0) out += "{" + attributes(c.attributes()) + "}";
  if (c.has_derivedattributes() &&
      c.derivedattributes().attributes_size() > 0) {
    out += "<" + attributes(c.derivedattributes().attributes()) + ">";
  }
  if (c.has_hints()) {
    std::string h;
    if (c.hints().mouseinput()) h += "m";
    if (c.hints().keyinput()) h += "k";
    if (c.hints().enumerable()) h += "e";
    if (!h.empty()) out += "|" + h + "|";
  }
  if (c.children_size() > 0) {
    out += "(";
    for (int i = 0; i < c.children_size(); ++i) {
      if (i > 0) out += " ";
      out += DumpTree(c.children(i));
    }
    out += ")";
  }
  return out;
}

}  // namespace velmo::testing

#endif  // BOX_DRIVER_JAVA_TEST_SUPPORT_H_
