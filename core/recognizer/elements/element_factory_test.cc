/*
 * Tests for the element factory and Container. They check which types make containers and which
 * make widgets, a few type names, and the logging for an unknown type. They also check what
 * CloneElement copies, how CloneTree relinks labels, where CreateElementsFromRegions puts new
 * elements and how it swaps a widget, and how ReplaceChild and RemoveChild behave.
 */
#include "core/recognizer/elements/element_factory.h"

#include <gtest/gtest.h>

#include "core/common/log_capture.h"

namespace velmo::recognizer {
namespace {

TEST(ElementFactoryTest, TypesMakeWidgetsOrContainers) {
  for (int t = 0; t < kElementTypeCount; ++t) {
    // Mirrors the ranges in CreateElement: 0–9, 17 and 23 are containers, and every other value
    // below the count is a widget.
    const bool container = t <= 9 || t == 17 || t == 23;
    auto e = CreateElement(static_cast<ElementType>(t), {1, 2, 3, 4});
    ASSERT_NE(e, nullptr) << t;
    EXPECT_EQ(e->IsContainer(), container) << t;
    EXPECT_EQ(e->IsWidget(), !container) << t;
    EXPECT_EQ(e->location, (Rectangle{1, 2, 3, 4}));
  }
  EXPECT_EQ(ElementTypeName(ElementType::ITEM), "item");
  EXPECT_EQ(ElementTypeName(ElementType::DEFAULT_WIDGET), "element");
  EXPECT_EQ(ElementTypeName(ElementType::DEFAULT_CONTAINER), "container");
  EXPECT_EQ(ElementTypeName(ElementType::RADIOBUTTON), "radiobutton");
}

TEST(ElementFactoryTest, UnknownTypeIsLoggedNotFatal) {
  ScopedLogCapture log(LoggerLevel::kError);
  // The value 24 equals kElementTypeCount, so it is the first value outside the enum.
  EXPECT_EQ(CreateElement(static_cast<ElementType>(24), {0, 0, 1, 1}), nullptr);
  EXPECT_TRUE(log.Contains(LoggerLevel::kFatal, "Unknown element type"));
  // IsaCheck(false, "false") adds a second, error-level line after the fatal one.
  EXPECT_TRUE(log.Contains(LoggerLevel::kError, "Assertion failed: false"));
}

TEST(ElementFactoryTest, CloneElementCopiesListsAndTextNotLinks) {
  auto box = CreateContainer({0, 0, 100, 100});
  auto w = std::static_pointer_cast<Widget>(
      CreateElement(ElementType::CHECKBOX, {1, 1, 10, 10}));
  w->regions = {{2, 2, 3, 3}};
  w->set_aside_regions = {{4, 4, 1, 1}};
  // One line from (1,1) to (5,1), inside a list of one.
  w->horizontal_lines = {{{1, 1}, {5, 1}}};
  w->text = "x";
  w->text_location = {2, 2, 5, 5};
  box->AddChild(w);
  auto copy = CloneElement(*w);
  auto& cw = static_cast<Widget&>(*copy);
  EXPECT_EQ(cw.type, ElementType::CHECKBOX);
  EXPECT_EQ(cw.regions, w->regions);
  EXPECT_EQ(cw.set_aside_regions, w->set_aside_regions);
  EXPECT_EQ(cw.horizontal_lines, w->horizontal_lines);
  EXPECT_EQ(cw.text, "x");
  EXPECT_EQ(cw.text_location, w->text_location);
  // The source widget has `box` as its parent, but the copy has none, which shows that parent is
  // not copied.
  EXPECT_EQ(cw.parent, nullptr);
}

TEST(ElementFactoryTest, CloneTreeLinksCopiedCheckboxToCopiedLabel) {
  auto root = CreateContainer({0, 0, 200, 100});
  auto inner = CreateContainer({0, 0, 100, 100});
  auto check = std::static_pointer_cast<Widget>(
      CreateElement(ElementType::CHECKBOX, {5, 5, 12, 12}));
  // A LINKLABEL serves as the label here, which checks that relinking works for any widget type.
  auto label = std::static_pointer_cast<Widget>(
      CreateElement(ElementType::LINKLABEL, {20, 5, 40, 12}));
  check->label = label.get();
  label->labeled_widget = check.get();
  inner->AddChild(check);
  inner->AddChild(label);
  root->AddChild(inner);

  auto copy = CloneTree(*root);
  auto& copy_inner =
      static_cast<Container&>(*static_cast<Container&>(*copy).children.at(0));
  auto* copy_check = static_cast<Widget*>(copy_inner.children.at(0).get());
  auto* copy_label = static_cast<Widget*>(copy_inner.children.at(1).get());
  // The copy is a new object, and its label link points to the copied label, not the original.
  EXPECT_NE(copy_check, check.get());
  EXPECT_EQ(copy_check->label, copy_label);
  EXPECT_EQ(copy_label->labeled_widget, copy_check);
  // AddChild in CloneInto set the copy's parent to the copied container.
  EXPECT_EQ(copy_check->parent, &copy_inner);
}

TEST(ElementFactoryTest, RegionsBecomeElementsOfTheirContainer) {
  auto root = CreateContainer({0, 0, 200, 100});
  root->regions = {{1, 1, 5, 5}};
  // A DEFAULT_WIDGET holding two regions becomes a container of two texts;
  // a checkbox holding two regions loses them.
  auto frame = CreateWidget({10, 10, 80, 30});
  frame->regions = {{12, 12, 10, 8}, {30, 12, 10, 8}};
  auto check = CreateElement(ElementType::CHECKBOX, {100, 10, 12, 12});
  check->regions = {{101, 11, 3, 3}, {105, 11, 3, 3}};
  root->AddChild(frame);
  root->AddChild(check);

  CreateElementsFromRegions(*root, ElementType::LINKLABEL);

  // The root ends with three children: the replaced frame, the checkbox, and the element made from
  // the root's own region. That last one is appended after the recursion.
  ASSERT_EQ(root->children.size(), 3u);
  const auto& replaced = root->children[0];
  EXPECT_EQ(replaced->type, ElementType::DEFAULT_CONTAINER);
  EXPECT_EQ(replaced->location, (Rectangle{10, 10, 80, 30}));
  EXPECT_EQ(replaced->parent, root.get());
  const auto& texts = static_cast<Container&>(*replaced).children;
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->type, ElementType::LINKLABEL);
  // The new elements keep the order their regions had in the list.
  EXPECT_EQ(texts[1]->location, (Rectangle{30, 12, 10, 8}));
  EXPECT_TRUE(replaced->regions.empty());
  EXPECT_TRUE(root->children[1]->regions.empty());
  EXPECT_EQ(root->children[2]->type, ElementType::LINKLABEL);
  // The root's region {1,1,5,5} becomes the last child, with the requested type.
  EXPECT_EQ(root->children[2]->location, (Rectangle{1, 1, 5, 5}));
  EXPECT_TRUE(root->regions.empty());
}

TEST(ElementFactoryTest, ContainerReplaceAndRemove) {
  auto root = CreateContainer({0, 0, 10, 10});
  auto a = CreateWidget({0, 0, 1, 1});
  auto b = CreateWidget({1, 1, 1, 1});
  root->AddChild(a);
  root->AddChild(b);
  auto c = CreateContainer({2, 2, 1, 1});
  // The replacement takes index 0, where `a` was, and gets the root as its parent.
  root->ReplaceChild(a.get(), c);
  EXPECT_EQ(root->children[0], c);
  EXPECT_EQ(c->parent, root.get());
  root->RemoveChild(b.get());
  EXPECT_EQ(root->children.size(), 1u);
  // Removing a pointer that is no longer a child leaves the list unchanged.
  root->RemoveChild(b.get());  // not a child any more: nothing happens
  EXPECT_EQ(root->children.size(), 1u);
}

}  // namespace
}  // namespace velmo::recognizer
