/*
 * Builds once, and hands out, the fixed inputs the targets query: a list of trees, some parsed
 * from tree text and some grown as deep chains, and one picture. Both are held in function-local
 * statics that are set up on the first call and never changed or freed, so the returned references
 * and pointers stay valid for the whole run. A fixed tree text that fails to parse stops the run
 * through Fail instead of yielding an empty tree.
 */
#include "fuzz/fuzz_support.h"

#include "core/tree/tree_text.h"

namespace velmo::fuzz {
namespace {

StateChange_Tree FromText(std::string_view text) {
  std::optional<StateChange_Tree> tree = tree_utils::ParseTreeText(text);
  if (!tree) Fail("bad fixed tree text: " + std::string(text));
  return *std::move(tree);
}

// A chain of `levels` components "P", with a "Button" beside the chain
// every 97 levels and three leaves ("Q", a text, "Button") at its end.
StateChange_Tree Chain(int levels) {
  StateChange_Tree root;
  StateChange_Tree* node = &root;
  for (int i = 0; i < levels; ++i) {
    // Level 0 is the root itself. Each later level is appended as a new last child of the previous
    // one, after any side Button already added there.
    if (i > 0) node = node->mutable_component()->add_children();
    auto* component = node->mutable_component();
    component->set_name("P");
    auto* box = component->mutable_derivedattributes()->mutable_boundingbox();
    // The positions cycle with periods 50 and 40, so level 50 sits at (0, 10).
    box->set_x(i % 50);
    box->set_y(i % 40);
    box->set_width(10);
    box->set_height(10);
    // The side Buttons go on levels 0, 97, 194 and so on, each carrying its level as attribute n.
    // Chain(997) therefore gets 11 of them, from 0 to 970.
    if (i % 97 == 0) {
      auto* side = component->add_children()->mutable_component();
      side->set_name("Button");
      auto* attribute = side->add_attributes();
      attribute->set_key("n");
      attribute->set_value(std::to_string(i));
    }
  }
  // Here node is the deepest P. The three leaves hang under it and add one more level.
  auto* component = node->mutable_component();
  component->add_children()->mutable_component()->set_name("Q");
  auto* text = component->add_children()->mutable_text();
  text->set_name("text");
  text->set_value("end");
  component->add_children()->mutable_component()->set_name("Button");
  return root;
}

}  // namespace

const std::vector<std::shared_ptr<const StateChange_Tree>>& Trees() {
  static const auto* const trees = [] {
    auto* list = new std::vector<std::shared_ptr<const StateChange_Tree>>;
    list->push_back(std::make_shared<const StateChange_Tree>(FromText(
        "Window[0,0,64,48]{title=A,id=w}(Pane[0,0,32,24]{n=p}("
        "Button[1,1,10,10]{n=OK,x=5} Button[20,1,10,10]{n=Cancel} "
        "Button[1,12,10,10]{n=12}) Edit[5,30,40,10]{value=xy,n=edit} "
        "Pane[40,0,20,20](Pane[41,1,9,9](Pane[42,2,5,5](Button[43,3,2,2]{n=deep}))) "
        "Button[50,30,10,10]{n=OK})")));
    // Chains: 1 + levels + 1 levels deep (the leaves at the end).
    list->push_back(std::make_shared<const StateChange_Tree>(Chain(997)));
    // By the count above, Chain(997), Chain(998) and Chain(1000) are 999, 1000 and 1002 levels
    // deep.
    list->push_back(std::make_shared<const StateChange_Tree>(Chain(998)));
    list->push_back(std::make_shared<const StateChange_Tree>(Chain(1000)));
    return list;
  }();
  return *trees;
}

std::shared_ptr<const Image> Picture() {
  static const std::shared_ptr<const Image> picture = [] {
    auto image = std::make_shared<Image>(64, 48, Color(240, 240, 240));
    for (int y = 0; y < 48; ++y) {
      for (int x = 0; x < 64; ++x) {
        // The picture is covered in 8 x 8 cells, and a cell is blue where its column plus its row
        // is a multiple of 3. So cell (0,0) is blue, (1,0) and (2,0) stay grey, and (3,0) and
        // (1,2) are blue.
        if ((x / 8 + y / 8) % 3 == 0) image->SetPixel(x, y, Color(0, 0, 200));
        // The 8 x 6 patch at (20,20) is painted after the cells, as a gradient. Pixel (20,20)
        // becomes (180,140,30) and pixel (27,25) becomes (243,175,30).
        if (x >= 20 && x < 28 && y >= 20 && y < 26) {
          image->SetPixel(x, y, Color(static_cast<uint8_t>(x * 9),
                                      static_cast<uint8_t>(y * 7), 30));
        }
      }
    }
    return std::shared_ptr<const Image>(std::move(image));
  }();
  return picture;
}

}  // namespace velmo::fuzz
