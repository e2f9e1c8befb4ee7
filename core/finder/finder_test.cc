/*
 * Exercises Finder end to end: creation from raw bytes (every truncation, malformed and random
 * input, the empty buffer), the whole-content filter over direct text, find() across every tree
 * overload, the lifetime of returned Locations, concurrent queries of one shared finder, and the
 * image stage LocateImageFeatures driven by FakeImage and a search passed in as a lambda. Trees
 * and selectors are built from a compact text form by the test_tree helpers. NodeIds turns hits
 * into ids such as ":root>B:nth-child(2)", so expectations compare hits by position and in hit
 * order.
 */
#include "core/finder/finder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "core/common/log_capture.h"
#include "core/finder/image_stage.h"
#include "core/finder/indexed_tree.h"
#include "core/finder/test_support.h"

namespace velmo {
namespace {

using test_tree::FinderFromText;
using test_tree::NodeIds;
using test_tree::SelectorFromText;
using test_tree::SharedTree;
using test_tree::TreeFromText;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string Serialize(const Request_Finder& message) {
  return message.SerializeAsString();
}

// Adapts a std::string to the pointer-and-int form of Finder::create; `error` is handed on as
// given, so a null one is never written.
std::shared_ptr<const Finder> FromBytes(const std::string& bytes,
                                        std::string* error = nullptr) {
  return Finder::create(reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()), error);
}

// What broke: a truncated request was built "as far as it parsed", so a
// selector that lost its last token selected more than was asked.
TEST(FinderCreateTest, RefusesEveryTruncationOfASelector) {
  // Every strict prefix of a valid serialization must be refused with kInvalidFinderMessage, while
  // the full bytes must build, so each refusal comes from the truncation alone.
  const std::string bytes =
      Serialize(FinderFromText("Window > Pane[name=Main] Button:nth-child(2)"));
  // Starts at one byte because an empty buffer is a valid default request, which has a test of its
  // own below.
  for (size_t size = 1; size < bytes.size(); ++size) {
    std::string error;
    EXPECT_EQ(FromBytes(bytes.substr(0, size), &error), nullptr) << size;
    EXPECT_EQ(error, kInvalidFinderMessage);
  }
  EXPECT_NE(FromBytes(bytes), nullptr);
}

TEST(FinderCreateTest, RefusesMalformedBytes) {
  const std::string cases[] = {
      std::string("\xff", 1),          // a field number of 0x7f... cut short
      std::string("\x12\x05\x0a", 3),  // a length beyond the end
      std::string("\x1a\x02\xc3\x28", 4),  // contentMatcher: invalid UTF-8
      std::string("\x07", 1),              // wire type 7 does not exist
  };
  for (const std::string& bytes : cases) {
    EXPECT_EQ(FromBytes(bytes), nullptr) << ::testing::PrintToString(bytes);
  }
  // Expects a negative size to give null rather than be read as an empty buffer.
  EXPECT_EQ(Finder::create(nullptr, -1), nullptr);
}

TEST(FinderCreateTest, RandomBytesNeverCrash) {
  // The fixed seed keeps the 3000 inputs, each 0 to 63 bytes, the same on every run; any finder
  // that does build must then answer a query without crashing, and its answer is not checked.
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    std::string bytes(rng() % 64, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    if (auto finder = FromBytes(bytes)) {
      NoImageProxy image;
      finder->findLocations(TreeFromText("R(A{a=1}(\"x\") B)"), image);
    }
  }
}

TEST(FinderCreateTest, EmptyBufferIsTheDefaultRequestAndFindsTheRoot) {
  // Both a null pointer and a non-null empty string with size 0 must give the default request;
  // `error` keeping its sentinel shows create writes it only when it refuses.
  for (const unsigned char* data :
       {static_cast<const unsigned char*>(nullptr),
        reinterpret_cast<const unsigned char*>("")}) {
    std::string error = "untouched";
    auto finder = Finder::create(data, 0, &error);
    ASSERT_NE(finder, nullptr);
    EXPECT_EQ(error, "untouched");
    NoImageProxy image;
    // Default selectors select the root, and find() with default after and element selectors
    // answers the root's id too.
    EXPECT_THAT(NodeIds(finder->findLocations(TreeFromText("R(A)"), image)),
                ElementsAre(":root"));
    EXPECT_THAT(
        finder->find(TreeFromText("R(A)"), image, Selector(), Selector())
            .values,
        ElementsAre(":root"));
  }
}

struct ContentCase {
  const char* name;
  const char* pattern;
  std::vector<std::string> ids;
};

class ContentMatcherTest : public ::testing::TestWithParam<ContentCase> {};

// Five buttons: "O" and "K" as two text children (direct content "OK"), "OK " with a trailing
// space, "Click OK", text only inside a C child (direct content empty), and no children at all.
constexpr char kButtons[] =
    "R(B(\"O\" \"K\") B(\"OK \") B(\"Click OK\") B(C(\"OK\")) B)";

TEST_P(ContentMatcherTest, KeepsWholeMatchesOfTheDirectText) {
  ScopedLogCapture quiet(LoggerLevel::kFatal);
  auto finder = Finder::create(FinderFromText("R > B", GetParam().pattern));
  NoImageProxy image;
  FinderResult<Location> result =
      finder->findLocations(SharedTree(kButtons), image);
  ASSERT_TRUE(result.success);
  EXPECT_EQ(NodeIds(result), GetParam().ids);
}

// Traced on kButtons: "OK" must cover the whole content, so "OK " and "Click OK" fail and only the
// first button stays; "x?" matches only empty content, keeping the fourth and fifth; ".*" and the
// empty pattern keep all five.
INSTANTIATE_TEST_SUITE_P(
    Contents, ContentMatcherTest,
    ::testing::Values(
        ContentCase{"TextChildrenConcatenated", "OK", {":root>B:nth-child(1)"}},
        ContentCase{"AnyContentEvenNone",
                    ".*",
                    {":root>B:nth-child(1)", ":root>B:nth-child(2)",
                     ":root>B:nth-child(3)", ":root>B:nth-child(4)",
                     ":root>B:nth-child(5)"}},
        ContentCase{"OnlyDirectTextCounts",
                    "",  // no matcher at all: every hit
                    {":root>B:nth-child(1)", ":root>B:nth-child(2)",
                     ":root>B:nth-child(3)", ":root>B:nth-child(4)",
                     ":root>B:nth-child(5)"}},
        ContentCase{"EmptyContent",
                    "x?",
                    {":root>B:nth-child(4)", ":root>B:nth-child(5)"}}),
    [](const auto& info) { return info.param.name; });

// What broke: a pattern that does not compile answered as if nothing were
// there ("Could not find scope node", a guard waiting for ever).
TEST(ContentMatcherLogTest, BadPatternIsAnErrorOfItsOwn) {
  // "(" does not compile: create from bytes refuses it with the prefixed reason, while create from
  // a message the caller parsed still builds a finder whose every query fails with that same
  // prefix. StartsWith allows more reason text after it.
  ScopedLogCapture capture(LoggerLevel::kInfo);
  const std::string expected = std::string(kInvalidPatternPrefix) +
                               "missing closing parenthesis";
  std::string error;
  const std::string bytes = FinderFromText("B", "(").SerializeAsString();
  EXPECT_EQ(Finder::create(reinterpret_cast<const unsigned char*>(bytes.data()),
                           static_cast<int>(bytes.size()), &error),
            nullptr);
  EXPECT_THAT(error, ::testing::StartsWith(expected));
  // A finder built from a message the caller parsed fails its queries.
  auto finder = Finder::create(FinderFromText("B", "("));
  NoImageProxy image;
  FinderResult<Location> result =
      finder->findLocations(SharedTree(kButtons), image);
  EXPECT_FALSE(result.success);
  EXPECT_THAT(result.message, ::testing::StartsWith(expected));
  // Compiling the pattern logs the matcher string at info level and the regex error at error
  // level.
  EXPECT_TRUE(capture.Contains(LoggerLevel::kInfo, "Matcher string: ("));
  EXPECT_TRUE(capture.Contains(
      LoggerLevel::kError, "regex_error caught: missing closing parenthesis"));
  FinderResult<std::string> found =
      finder->find(TreeFromText(kButtons), image, Selector(), Selector());
  EXPECT_FALSE(found.success);
  EXPECT_THAT(found.message, ::testing::StartsWith(expected));
}

// What broke: a pattern that backtracks catastrophically hung the query.
TEST(ContentMatcherLogTest, ExceededLimitKeepsTheHitsBefore) {
  ScopedLogCapture capture(LoggerLevel::kError);
  StateChange_Tree tree = TreeFromText("R(B(\"x\") B B(\"x\"))");
  // Gives the second B a direct text of 5000 'a' and a '!'. Against (?:a|aa)*c the run splits in
  // exponentially many ways before failing, so the limit is exceeded there: the first B ("x") is
  // kept and filtering ends, dropping the third B although it is also "x".
  tree.mutable_component()
      ->mutable_children(1)
      ->mutable_component()
      ->add_children()
      ->mutable_text()
      ->set_value(std::string(5000, 'a') + "!");
  auto finder = Finder::create(FinderFromText("R > B", "(?:a|aa)*c|x"));
  NoImageProxy image;
  FinderResult<Location> result = finder->findLocations(tree, image);
  ASSERT_TRUE(result.success);
  EXPECT_THAT(NodeIds(result), ElementsAre(":root>B:nth-child(1)"));
  EXPECT_TRUE(capture.Contains(LoggerLevel::kError, "regex_error caught: "));
}

// Two scopes: the first P holds B i=1, 2, 3 and the second holds B i=4.
constexpr char kScopes[] = "R(P{id=1}(B{i=1} B{i=2} B{i=3}) P{id=2}(B{i=4}))";

struct FindCase {
  const char* name;
  const char* scope;
  const char* after;
  const char* element;
  bool success;
  std::string value;  // the node id, or the failure message
};

class FindTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindTest, Answers) {
  const FindCase& c = GetParam();
  auto finder = Finder::create(FinderFromText(c.scope));
  const Selector after = Selector::Create(SelectorFromText(c.after));
  const Selector element = Selector::Create(SelectorFromText(c.element));
  NoImageProxy image;
  const auto check = [&](const FinderResult<std::string>& result) {
    ASSERT_EQ(result.success, c.success) << result.message;
    if (c.success) {
      EXPECT_THAT(result.values, ElementsAre(c.value));
    } else {
      EXPECT_EQ(result.message, c.value);
      EXPECT_THAT(result.values, IsEmpty());
    }
  };
  // The same case goes through four tree forms (by reference, shared StateChange_Tree, the Tree
  // adapter, IndexedTree), and all must give the same answer.
  check(finder->find(TreeFromText(kScopes), image, after, element));
  check(finder->find(SharedTree(kScopes), image, after, element));
  check(finder->find(
      std::make_shared<StateChangeTreeAdapter>(TreeFromText(kScopes)), image,
      after, element));
  check(finder->find(IndexedTree::Create(SharedTree(kScopes)), image, after,
                     element));
}

// Traced on kScopes with scope P, the first P: after B[i=2] the next B is the third child; after
// B[i=3] nothing follows, giving ""; with the scope itself as after node, the first B; B[i=4] lies
// in the second P, so as element or as after node it gives "". Failures carry the messages and no
// values.
INSTANTIATE_TEST_SUITE_P(
    Finds, FindTest,
    ::testing::Values(
        FindCase{"AfterTheSecondIsTheThird", "P", "B[i=2]", "B", true,
                 ":root>P:nth-child(1)>B:nth-child(3)"},
        FindCase{"AfterTheLastIsNothing", "P", "B[i=3]", "B", true, ""},
        FindCase{"ScopeIsAfterGivesTheFirst", "P", "P[id=1]", "B", true,
                 ":root>P:nth-child(1)>B:nth-child(1)"},
        FindCase{"OnlyTheFirstScopeIsSearched", "P", "B[i=3]", "B[i=4]", true,
                 ""},
        FindCase{"AfterOutsideTheScope", "P", "B[i=4]", "B", true, ""},
        FindCase{"EmptyEverything", "", "", "", true, ":root"},
        FindCase{"NoScope", "X", "B", "B", false, kNoScopeMessage},
        FindCase{"NoAfter", "P", "X", "B", false, kNoAfterMessage}),
    [](const auto& info) { return info.param.name; });

// The by-reference overload copies the found subtree, so the attribute k=v and the child C stay
// readable after the tree is destroyed at the end of the block.
TEST(FindLocationsTest, CopiedLocationsOutliveTheTree) {
  auto finder = Finder::create(FinderFromText("B"));
  NoImageProxy image;
  FinderResult<Location> result;
  {
    StateChange_Tree tree = TreeFromText("R(B{k=v}(C))");
    result = finder->findLocations(tree, image);
  }
  ASSERT_EQ(result.values.size(), 1u);
  EXPECT_EQ(result.values[0].node->component().attributes(0).value(), "v");
  EXPECT_EQ(result.values[0].node->component().children_size(), 1);
}

// The shared overload aliases: the node pointer is the child's address in the tree, and that
// address stays valid after the caller's pointer is reset because the location keeps the tree
// alive.
TEST(FindLocationsTest, SharedTreeLocationsAliasIntoIt) {
  auto finder = Finder::create(FinderFromText("B"));
  NoImageProxy image;
  auto tree = SharedTree("R(B)");
  FinderResult<Location> result = finder->findLocations(tree, image);
  ASSERT_EQ(result.values.size(), 1u);
  EXPECT_EQ(result.values[0].node.get(), &tree->component().children(0));
  const StateChange_Tree* address = tree.get();
  tree.reset();  // the location keeps the whole tree alive
  EXPECT_EQ(&result.values[0].node->component(),
            &address->component().children(0).component());
}

TEST(FindLocationsTest, InactiveImageSelectorLeavesTheComponents) {
  Request_Finder message = FinderFromText("B");
  // A selector with no feature exists but is inactive, since IsActive needs at least one feature;
  // the component rectangles then come back unchanged.
  message.mutable_imageselector()->set_dimension(1);  // no feature
  auto finder = Finder::create(message);
  ASSERT_NE(finder->imageSelector(), nullptr);
  NoImageProxy image;  // never asked: it has no picture
  FinderResult<Location> result =
      finder->findLocations(SharedTree("R(B[1,2,3,4])"), image);
  ASSERT_TRUE(result.success);
  EXPECT_EQ(result.values[0].rectangle, (Rectangle{1, 2, 3, 4}));
}

// Four threads share one finder and tree, each with its own proxy and its own results slot, so
// results needs no locking. "a+" keeps the contents "a", "aa" and the second P's "a" and drops
// "b".
TEST(FindLocationsTest, ConcurrentQueriesOfOneFinder) {
  auto finder = Finder::create(FinderFromText("P > B", "a+"));
  auto tree = SharedTree("R(P(B(\"a\") B(\"b\") B(\"aa\")) P(B(\"a\")))");
  std::vector<std::vector<std::string>> results(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      NoImageProxy image;
      for (int i = 0; i < 200; ++i) {
        results[t] = NodeIds(finder->findLocations(tree, image));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& ids : results) {
    EXPECT_THAT(ids, ElementsAre(":root>P:nth-child(1)>B:nth-child(1)",
                                 ":root>P:nth-child(1)>B:nth-child(3)",
                                 ":root>P:nth-child(2)>B:nth-child(1)"));
  }
}

// ---------------------------------------------------------------------------
// The image stage, driven with a stand-in for the feature search.

class FakeImage : public ImageProxy {
 public:
  // Counts calls so a test can check that the stage fetches the picture only once for all
  // components.
  std::shared_ptr<const Image> GetImage() override {
    ++image_calls;
    return picture;
  }
  Point GetOrigin() override { return origin; }

  std::shared_ptr<const Image> picture = std::make_shared<Image>(200, 200);
  Point origin{90, 40};
  int image_calls = 0;
};

// Two component locations with screen rectangles (100,50,40,30) and (150,60,10,10).
std::vector<Location> Components() {
  FinderResult<TreeSearchResult> hits =
      Selector::Create(SelectorFromText("B"))
          .Select(SharedTree("R(B[100,50,40,30] B[150,60,10,10])"));
  std::vector<Location> locations;
  for (auto& hit : hits.values) locations.push_back(hit.location);
  return locations;
}

TEST(ImageStageTest, FeaturesInScreenCoordinatesWithComponentOffsets) {
  FakeImage image;
  std::vector<Rectangle> areas;
  // Areas are component rectangles minus the origin (90,40): (10,10,40,30) and (60,20,10,10). The
  // first search returns two features in picture coordinates, and adding the origin gives (102,52)
  // and (110,55); the offset is minus the component corner, (-100,-50), and the node reference of
  // the second is (110-100, 55-50) = (10,5). The second search returns nothing.
  FinderResult<Location> result = LocateImageFeatures(
      Components(), image, [&](const Image& picture, const Rectangle& area) {
        EXPECT_EQ(&picture, image.picture.get());
        areas.push_back(area);
        if (areas.size() == 2) return FinderResult<Rectangle>::Success();
        return FinderResult<Rectangle>::Success(
            {Rectangle{12, 12, 5, 5}, Rectangle{20, 15, 5, 5}});
      });
  ASSERT_TRUE(result.success);
  EXPECT_THAT(
      areas, ElementsAre(Rectangle{10, 10, 40, 30}, Rectangle{60, 20, 10, 10}));
  ASSERT_EQ(result.values.size(), 2u);  // the second component adds nothing
  EXPECT_EQ(result.values[0].rectangle, (Rectangle{102, 52, 5, 5}));
  EXPECT_EQ(result.values[0].offset, (Point{-100, -50}));
  EXPECT_EQ(result.values[1].rectangle, (Rectangle{110, 55, 5, 5}));
  EXPECT_EQ(result.values[1].GetNodeReference().rectangle,
            (Rectangle{10, 5, 5, 5}));
  EXPECT_EQ(result.values[1].path.ToNodeId(), ":root>B:nth-child(1)");
  EXPECT_EQ(result.values[1].node->component().name(), "B");
  EXPECT_EQ(image.image_calls, 1);
}

// The first failing search ends the stage with its message unchanged; the second component is
// never searched.
TEST(ImageStageTest, FirstFailureFailsTheStage) {
  FakeImage image;
  int calls = 0;
  FinderResult<Location> result = LocateImageFeatures(
      Components(), image, [&](const Image&, const Rectangle&) {
        ++calls;
        return FinderResult<Rectangle>::Failure("bad features");
      });
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, "bad features");
  EXPECT_EQ(calls, 1);
}

// Without a picture the stage fails with kNoImageMessage before any search, but with no components
// it succeeds without needing one.
TEST(ImageStageTest, NoPicture) {
  FakeImage image;
  image.picture = nullptr;
  const auto never = [](const Image&, const Rectangle&) {
    ADD_FAILURE();
    return FinderResult<Rectangle>::Success();
  };
  FinderResult<Location> result =
      LocateImageFeatures(Components(), image, never);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, kNoImageMessage);
  EXPECT_TRUE(LocateImageFeatures({}, image, never).success);
}

}  // namespace
}  // namespace velmo
