/*
 * Parses the compact text form declared in the header into a StateChange_Tree. ParseTreeText runs
 * one Parser, whose single cursor pos_ moves forward through text_ and is shared by every helper.
 * On any failure the partly filled tree is dropped and nothing is returned. ParseNode walks the
 * text without recursion: it calls ParseText for quoted nodes, and for components it calls Name,
 * ParseBox and ParseAttributes in that fixed order. ParseRoot then demands that only whitespace
 * follows the root.
 */
#include "core/tree/tree_text.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace velmo::tree_utils {
namespace {

// Characters that end a name. With whitespace they are the only separators, so names, keys and
// attribute values cannot contain them.
constexpr std::string_view kSpecial = "[]{}()\",=";

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  bool ParseRoot(StateChange_Tree* root) {
    SkipSpace();
    if (!ParseNode(root)) return false;
    SkipSpace();
    // Any text after the first complete node fails the parse, which is how a second root is
    // rejected.
    return pos_ == text_.size();
  }

 private:
  // Children are parsed with an explicit stack so that deep trees can be
  // written for tests of deep trees.
  bool ParseNode(StateChange_Tree* root) {
    std::vector<StateChange_Tree*> open;  // components whose ')' is pending
    StateChange_Tree* node = root;
    while (true) {
      if (Peek() == '"') {
        if (!ParseText(node)) return false;
      } else {
        // start lets the check below see whether the name, box, attributes or '(' consumed
        // anything. An empty name is accepted only when one of the others follows.
        const size_t start = pos_;
        StateChange_Tree_Component* component = node->mutable_component();
        component->set_name(std::string(Name()));
        if (Peek() == '[' && !ParseBox(component)) return false;
        if (Peek() == '{' && !ParseAttributes(component)) return false;
        if (Peek() == '(') {
          ++pos_;
          // The component's own node is pushed, not a child: the loop below adds each new child to
          // open.back().
          open.push_back(node);
          SkipSpace();
        }
        if (pos_ == start) return false;  // a stray character, not a node
      }
      // Close every finished parent, then start the next sibling, if any.
      while (true) {
        // With nothing open, the node just finished was the root itself, so the whole tree is
        // done.
        if (open.empty()) return true;
        SkipSpace();
        if (Peek() == ')') {
          ++pos_;
          open.pop_back();
          continue;
        }
        // The text ended while a '(' is still open, so the tree is unterminated; for example "A(B"
        // fails here.
        if (pos_ >= text_.size()) return false;
        node = open.back()->mutable_component()->add_children();
        break;
      }
    }
  }

  bool ParseText(StateChange_Tree* node) {
    ++pos_;
    // There are no escapes: the value runs to the next quote, so a text cannot contain '"', and ""
    // gives an empty value.
    const size_t end = text_.find('"', pos_);
    if (end == std::string_view::npos) return false;
    node->mutable_text()->set_value(
        std::string(text_.substr(pos_, end - pos_)));
    pos_ = end + 1;
    return true;
  }

  bool ParseBox(StateChange_Tree_Component* component) {
    ++pos_;
    int32_t v[4];
    for (int i = 0; i < 4; ++i) {
      if (i > 0 && !Consume(',')) return false;
      // from_chars skips no whitespace and takes no '+'. "[1,-2,30,40]" gives x 1, y -2, width 30,
      // height 40, while "[1, 2,3,4]" fails at the space. A number outside int32 range also fails
      // through the error code.
      auto [end, ec] = std::from_chars(text_.data() + pos_,
                                       text_.data() + text_.size(), v[i]);
      if (ec != std::errc()) return false;
      pos_ = end - text_.data();
    }
    if (!Consume(']')) return false;
    // The box is written only after all four numbers and the ']' are read, so a malformed box
    // leaves none.
    BoundingBox* box =
        component->mutable_derivedattributes()->mutable_boundingbox();
    box->set_x(v[0]);
    box->set_y(v[1]);
    box->set_width(v[2]);
    box->set_height(v[3]);
    return true;
  }

  bool ParseAttributes(StateChange_Tree_Component* component) {
    ++pos_;
    // Keys and values are names and may be empty, but '=' is required: "{}" fails, while "{=}"
    // gives one attribute with an empty key and an empty value.
    do {
      Attribute* attribute = component->add_attributes();
      attribute->set_key(std::string(Name()));
      if (!Consume('=')) return false;
      attribute->set_value(std::string(Name()));
    } while (Consume(','));
    return Consume('}');
  }

  // Never fails. It returns an empty view when the cursor sits on whitespace, a special character
  // or the end of the text.
  std::string_view Name() {
    const size_t start = pos_;
    while (pos_ < text_.size() &&
           !std::isspace(static_cast<unsigned char>(text_[pos_])) &&
           kSpecial.find(text_[pos_]) == std::string_view::npos) {
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  // Returning a NUL character past the end lets callers compare without their own bounds check.
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

  bool Consume(char c) {
    if (Peek() != c) return false;
    ++pos_;
    return true;
  }

  void SkipSpace() {
    while (pos_ < text_.size() &&
           std::isspace(static_cast<unsigned char>(text_[pos_]))) {
      ++pos_;
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

std::optional<StateChange_Tree> ParseTreeText(std::string_view text) {
  StateChange_Tree tree;
  if (!Parser(text).ParseRoot(&tree)) return std::nullopt;
  return tree;
}

}  // namespace velmo::tree_utils
