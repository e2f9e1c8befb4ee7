/*
 * Tests error wording, variant conversions and the throwing call wrappers against a fake
 * automation object.
 */
#include "driver/automation/automation_call.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/fakes/fake_automation_object.h"

namespace velmo::automation {
namespace {

TEST(ComErrorTextTest, WordsFailuresAsTheComSupportLibrary) {
  struct Case {
    uint32_t hr;
    const char* system;
    const char* expected;
  };
  // The IDispatch range is 0x80040200 to 0x8004FFFF. 0x800401FF falls just below it and 0x80050000
  // just above, so both print as unknown errors.
  const Case cases[] = {
      {0x80004005, "Unspecified error\r\n", "Unspecified error"},
      {0x80040200, "", "IDispatch error #0"},
      {0x80040201, "", "IDispatch error #1"},
      {0x8004FFFF, "", "IDispatch error #65023"},
      {0x800401FF, "", "Unknown error 0x800401FF"},
      {0x80050000, "", "Unknown error 0x80050000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComErrorText(static_cast<HResult>(c.hr), c.system), c.expected);
  }
  EXPECT_EQ(HexHResult(static_cast<HResult>(0x8002000B)), "0x8002000B");
}

TEST(ConversionTest, Text) {
  struct Case {
    Variant value;
    const char* expected;
  };
  const Case cases[] = {
      {Variant(), ""},
      {Variant::Bool(true), "True"},
      {Variant::Int(-42), "-42"},
      {Variant::Double(0.1), "0.1"},
      {Variant::Double(2), "2"},
      {Variant::Double(1e20), "1E+20"},
      {Variant::Double(1.0 / 3), "0.333333333333333"},
      {Variant::String("x"), "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToText(c.value), c.expected);
  // An Excel error value has no text, so the conversion throws.
  EXPECT_THROW(ToText(Variant::Error(platform::kExcelErrorValue)),
               ScriptingError);
}

TEST(ConversionTest, Int32RoundsHalfToEvenAndRefusesOverflow) {
  // 2.5 and 3.5 both round to the even neighbour, giving 2 and 4; -1.5 gives -2.
  EXPECT_EQ(ToInt32(Variant::Double(2.5)), 2);
  EXPECT_EQ(ToInt32(Variant::Double(3.5)), 4);
  EXPECT_EQ(ToInt32(Variant::Double(-1.5)), -2);
  EXPECT_EQ(ToInt32(Variant::String("-17")), -17);
  EXPECT_EQ(ToInt32(Variant::Bool(true)), -1);
  // 3e9, NaN, 2^40 and eleven nines throw overflow. "12x" and a null object throw a mismatch.
  for (const Variant& bad :
       {Variant::Double(3e9), Variant::Double(std::nan("")),
        Variant::Int(int64_t{1} << 40), Variant::String("12x"),
        Variant::String("99999999999"), Variant::Object(nullptr)}) {
    EXPECT_THROW(ToInt32(bad), ScriptingError);
  }
}

TEST(CallTest, FailuresBecomeScriptingErrors) {
  auto object = FakeAutomationObject::Make();
  // Id 1 holds 5, id 2 fails with E_FAIL and a message, and id 3 holds a null object. Only
  // interface {A} is offered, and id 4 is never set.
  object->Set(1, Variant::Int(5))
      .Fail(2, platform::kEFail, "Unspecified error\r\n")
      .Set(3, Variant::Object(nullptr))
      .Offer("{A}");
  EXPECT_EQ(ToInt32(Get(*object, 1)), 5);
  try {
    Get(*object, 2);
    FAIL();
  } catch (const ScriptingError& e) {
    EXPECT_EQ(e.hr(), platform::kEFail);
    // The trailing CR LF has been stripped from the message.
    EXPECT_EQ(e.text(), "Unspecified error");
  }
  EXPECT_THROW(GetObject(*object, 3), ScriptingError);
  EXPECT_THROW(Get(*object, 4), ScriptingError);
  EXPECT_EQ(QueryInterface(*object, "{B}"), nullptr);
  EXPECT_THROW(RequireInterface(*object, "{B}"), ScriptingError);
  // Requiring an offered interface gives back the same object.
  EXPECT_EQ(RequireInterface(*object, "{A}"), object);
  Put(*object, 1, Variant::Int(7));
  EXPECT_EQ(ToInt32(Get(*object, 1)), 7);
  // Killing the fake with an HRESULT makes the next call fail.
  object->Kill(static_cast<HResult>(0x800706BA));
  EXPECT_THROW(Get(*object, 1), ScriptingError);
  // The log keeps calls in order; the first entry is the Get of id 1.
  EXPECT_EQ(object->log().front(), "get 1");
}

}  // namespace
}  // namespace velmo::automation
