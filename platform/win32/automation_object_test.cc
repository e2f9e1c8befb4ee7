/*
 * Tests DispatchObject against a FakeDispatch. Conversions are checked by writing values through
 * one property and reading them back, alongside argument order, table shape, objects, dates,
 * interfaces and how failures become CallStatus values. SetUp wraps a fresh fake. TearDown checks
 * that dropping the wrapper brings the reference count back to one before releasing the fixture's
 * own reference, so a leaked or missing AddRef in the adapter fails every test.
 */
#include "platform/win32/automation_object.h"

#include <gtest/gtest.h>

#include "platform/win32/fake_dispatch.h"

namespace velmo::platform::win32 {
namespace {

using testing::FakeDispatch;

class DispatchObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = new FakeDispatch();
    object_ = WrapDispatch(fake_);
  }
  void TearDown() override {
    object_.reset();
    // Every reference the adapter took is given back.
    EXPECT_EQ(fake_->refs(), 1u);
    fake_->Release();
  }
  // Resolves a member name through the adapter, recording a test failure that carries the name if
  // lookup fails; it returns 0 in that case.
  DispatchId Id(std::string_view name) {
    DispatchId id = 0;
    EXPECT_TRUE(object_->GetIdOfName(name, &id).ok()) << name;
    return id;
  }

  FakeDispatch* fake_ = nullptr;
  AutomationObjectPtr object_;
};

TEST_F(DispatchObjectTest, PropertiesGoBothWays) {
  Variant value;
  ASSERT_TRUE(
      object_->Invoke(Id("Value"), InvokeKind::kPropertyGet, {}, &value).ok());
  EXPECT_EQ(value.type(), Variant::Type::kInt);
  EXPECT_EQ(value.int_value(), 42);
  EXPECT_EQ(fake_->last_flags, DISPATCH_PROPERTYGET);

  // Each kind goes out and comes back once. Int(1 << 40) is too large for VT_I4 and so takes the
  // VT_I8 path, and Variant() checks that an empty value survives the trip.
  const Variant cases[] = {Variant::String("Gr\u00fc\u00dfe"),
                           Variant::Bool(true),
                           Variant::Double(2.25),
                           Variant::Int(int64_t{1} << 40),
                           Variant::Error(-5),
                           Variant()};
  for (const Variant& put : cases) {
    ASSERT_TRUE(
        object_->Invoke(Id("Value"), InvokeKind::kPropertyPut, {put}, nullptr)
            .ok());
    ASSERT_TRUE(
        object_->Invoke(Id("Value"), InvokeKind::kPropertyGet, {}, &value)
            .ok());
    EXPECT_EQ(value.type(), put.type());
    EXPECT_EQ(value.string_value(), put.string_value());
    EXPECT_EQ(value.int_value(), put.int_value());
    EXPECT_EQ(value.double_value(), put.double_value());
  }
}

TEST_F(DispatchObjectTest, ArgumentsKeepTheirNaturalOrder) {
  Variant result;
  // Minus is not symmetric, so the result is 7 only if the reversal into DISPPARAMS still lets the
  // callee see 10 as the first argument.
  ASSERT_TRUE(object_
                  ->Invoke(Id("Minus"), InvokeKind::kMethod,
                           {Variant::Int(10), Variant::Int(3)}, &result)
                  .ok());
  EXPECT_EQ(result.int_value(), 7);
}

// Each cell is expected to hold r * 10 + c, so every value names its own position: a transposed
// read would put 12 where 21 belongs.
TEST_F(DispatchObjectTest, TablesComeBackRowByRow) {
  Variant grid;
  ASSERT_TRUE(
      object_->Invoke(Id("Grid"), InvokeKind::kPropertyGet, {}, &grid).ok());
  ASSERT_EQ(grid.type(), Variant::Type::kArray);
  ASSERT_EQ(grid.extents(), (std::vector<int32_t>{2, 3}));
  for (int r = 1; r <= 2; ++r) {
    for (int c = 1; c <= 3; ++c) {
      EXPECT_EQ(grid.At(r, c)->int_value(), r * 10 + c);
    }
  }
  // And a table written goes out in the same shape.
  ASSERT_TRUE(
      object_->Invoke(Id("Value"), InvokeKind::kPropertyPut, {grid}, nullptr)
          .ok());
  Variant back;
  ASSERT_TRUE(
      object_->Invoke(Id("Value"), InvokeKind::kPropertyGet, {}, &back).ok());
  ASSERT_EQ(back.extents(), (std::vector<int32_t>{2, 3}));
  // Cell (2, 1) holds 21 only if ToVariant writes rows in the same order that FromSafeArray reads
  // them.
  EXPECT_EQ(back.At(2, 1)->int_value(), 21);
}

TEST_F(DispatchObjectTest, ObjectsDatesAndInterfaces) {
  Variant child;
  ASSERT_TRUE(
      object_->Invoke(Id("Child"), InvokeKind::kPropertyGet, {}, &child).ok());
  ASSERT_EQ(child.type(), Variant::Type::kObject);
  ASSERT_NE(child.object_value(), nullptr);
  Variant value;
  // The child is called directly by id 1, without a name lookup.
  EXPECT_TRUE(child.object_value()
                  ->Invoke(1, InvokeKind::kPropertyGet, {}, &value)
                  .ok());
  EXPECT_EQ(value.int_value(), 42);

  Variant date;
  ASSERT_TRUE(
      object_->Invoke(Id("Date"), InvokeKind::kPropertyGet, {}, &date).ok());
  // A VT_DATE has no Variant kind and comes back as text; only that the text is non-empty is
  // checked, not its format.
  EXPECT_EQ(date.type(), Variant::Type::kString);
  EXPECT_FALSE(date.string_value().empty());

  AutomationObjectPtr seen;
  EXPECT_TRUE(
      object_->QueryInterface("{6A3F5C10-0B1E-4C2B-9C55-2D7E0F1A9B01}", &seen)
          .ok());
  EXPECT_NE(seen, nullptr);
  seen.reset();
  // A well-formed id the object lacks gives kENoInterface and leaves the out pointer null, while
  // text that is not an id gives kEInvalidArg.
  const CallStatus missing =
      object_->QueryInterface("{00000000-1111-2222-3333-444444444444}", &seen);
  EXPECT_EQ(missing.hr, kENoInterface);
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(object_->QueryInterface("not an id", &seen).hr, kEInvalidArg);
}

TEST_F(DispatchObjectTest, FailuresAreValuesWithTheirText) {
  DispatchId id = 0;
  EXPECT_EQ(object_->GetIdOfName("NoSuchMember", &id).hr, kDispEUnknownName);

  Variant result = Variant::Int(99);
  const CallStatus raised =
      object_->Invoke(Id("Fail"), InvokeKind::kMethod, {}, &result);
  // The exception's own code (its scode), with its text.
  EXPECT_EQ(raised.hr, static_cast<HResult>(0x800A03EC));
  EXPECT_EQ(raised.message, "Zelle gesperrt");
  EXPECT_EQ(result.int_value(), 99);  // untouched on failure

  // A plain failing HRESULT, without an exception, passes through unchanged, and an unknown id
  // gives kDispEMemberNotFound.
  const CallStatus plain =
      object_->Invoke(Id("Bad"), InvokeKind::kMethod, {}, &result);
  EXPECT_EQ(plain.hr, kEFail);
  EXPECT_EQ(object_->Invoke(77, InvokeKind::kMethod, {}, nullptr).hr,
            kDispEMemberNotFound);
}

}  // namespace
}  // namespace velmo::platform::win32
