// ArgumentFormOf and ResultFormOf, which pelorin-call's describer reads, held
// to what BuildArguments and RenderResult do: each JSON probe value builds
// for a type exactly when the host contract's table says the type's form
// takes it, and a result type has a text form exactly when the rendering
// table gives it text.
#include <string>

#include <gtest/gtest.h>

#include "bridge/call_arguments.h"
#include "bridge/render_result.h"
#include "tests/bridge/argument_attempt.h"
#include "tests/support/result_rows.h"

namespace pelorin {
namespace {

using test::Attempt;

enum Probe { kInteger, kFraction, kText, kDateText, kTrue, kNull, kArray, kObject };

struct ProbeRow {
  Probe probe;
  const char* json;
};

constexpr ProbeRow kProbes[] = {
    {kInteger, "[1]"},   {kFraction, "[1.5]"}, {kText, "[\"x\"]"},
    {kDateText, "[\"2024-01-02\"]"}, {kTrue, "[true]"}, {kNull, "[null]"},
    {kArray, "[[1]]"},   {kObject, "[{\"a\":1}]"},
};

// The host contract's "How JSON values reach each parameter type", written
// out by form: whether a value of the probe's kind is taken.
bool ContractTakes(JsonForm form, Probe probe) {
  switch (form) {
    case JsonForm::kNothing:       return false;
    case JsonForm::kInteger:
    case JsonForm::kReal:
    case JsonForm::kAmount:        return probe == kInteger || probe == kFraction;
    case JsonForm::kString:        return probe == kText || probe == kDateText;
    case JsonForm::kTruth:         return true;
    case JsonForm::kDate:          return probe == kInteger || probe == kFraction || probe == kDateText;
    case JsonForm::kAnyScalar:     return probe != kArray && probe != kObject;
    case JsonForm::kNullInterface: return probe == kNull;
  }
  return false;
}

// The form each type is documented with, by VARTYPE, and the widths of the
// numbers.
struct FormRow {
  VARTYPE vt;
  JsonForm form;
  uint8_t bits;
  bool isSigned;
};
constexpr FormRow kDocumentedForms[] = {
    {VT_I1, JsonForm::kInteger, 8, true},     {VT_UI1, JsonForm::kInteger, 8, false},
    {VT_I2, JsonForm::kInteger, 16, true},    {VT_UI2, JsonForm::kInteger, 16, false},
    {VT_I4, JsonForm::kInteger, 32, true},    {VT_UI4, JsonForm::kInteger, 32, false},
    {VT_INT, JsonForm::kInteger, 32, true},   {VT_UINT, JsonForm::kInteger, 32, false},
    {VT_I8, JsonForm::kInteger, 64, true},    {VT_UI8, JsonForm::kInteger, 64, false},
    {VT_R4, JsonForm::kReal, 32, false},      {VT_R8, JsonForm::kReal, 64, false},
    {VT_CY, JsonForm::kAmount, 0, false},     {VT_DATE, JsonForm::kDate, 0, false},
    {VT_BSTR, JsonForm::kString, 0, false},   {VT_LPSTR, JsonForm::kString, 0, false},
    {VT_LPWSTR, JsonForm::kString, 0, false}, {VT_BOOL, JsonForm::kTruth, 0, false},
    {VT_VARIANT, JsonForm::kAnyScalar, 0, false},
    {VT_DISPATCH, JsonForm::kNullInterface, 0, false},
    {VT_UNKNOWN, JsonForm::kNullInterface, 0, false},
};

TEST(ArgumentFormOf, NamesTheDocumentedFormOfEveryType) {
  for (VARTYPE vt = 0; vt < 80; ++vt) {
    SCOPED_TRACE(vt);
    const FormRow* documented = nullptr;
    for (const FormRow& row : kDocumentedForms) {
      if (row.vt == vt) documented = &row;
    }
    const ArgumentForm form = ArgumentFormOf(vt);
    if (documented == nullptr) {
      EXPECT_EQ(form.json, JsonForm::kNothing);
      continue;
    }
    EXPECT_EQ(form.json, documented->form);
    if (form.json == JsonForm::kInteger || form.json == JsonForm::kReal) {
      EXPECT_EQ(form.bits, documented->bits);
    }
    if (form.json == JsonForm::kInteger) {
      EXPECT_EQ(form.isSigned, documented->isSigned);
    }
    EXPECT_EQ(form.byRefForm, form.json != JsonForm::kNullInterface);
  }
}

// Every probe, by value and by reference, through BuildArguments: it builds
// exactly when the form says the type takes it.
TEST(ArgumentFormOf, SaysWhatBuildArgumentsTakes) {
  for (VARTYPE vt = 0; vt < 80; ++vt) {
    const ArgumentForm form = ArgumentFormOf(vt);
    for (const uint8_t byRef : {uint8_t{0}, uint8_t{1}}) {
      for (const ProbeRow& probe : kProbes) {
        SCOPED_TRACE(std::to_string(vt) + (byRef ? " by reference, " : " by value, ") + probe.json);
        const Attempt a(probe.json, {vt}, {byRef});
        const bool passable = !byRef || form.byRefForm;
        const bool takes = passable && ContractTakes(form.json, probe.probe);
        EXPECT_EQ(a.hr == S_OK, takes) << std::hex << a.hr;
        if (a.hr != S_OK) {
          EXPECT_EQ(a.failedParameter, 0u);
        }
      }
    }
  }
}

TEST(BuildArguments, NamesTheParameterWhoseValueDoesNotFit) {
  const Attempt a("[1,\"x\",2]", {VT_I4, VT_BSTR, VT_BSTR}, {0, 0, 0});
  EXPECT_EQ(a.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(a.failedParameter, 2u);
}

TEST(ResultFormOf, GivesTextExactlyWhereRenderingDoes) {
  for (const test::TextResultRow& row : test::kTextResultRows) {
    SCOPED_TRACE(row.line);
    EXPECT_NE(ResultFormOf(row.vt), ResultForm::kNoText);
    EXPECT_NE(ResultFormOf(row.vt), ResultForm::kNothing);
  }
  for (const test::NoTextResultRow& row : test::kNoTextResultRows) {
    SCOPED_TRACE(row.line);
    if (row.status == 0) {
      EXPECT_EQ(ResultFormOf(row.vt), ResultForm::kNothing);
    } else if (row.vt != VT_DATE) {  // a date outside its years
      EXPECT_EQ(ResultFormOf(row.vt), ResultForm::kNoText);
    }
  }
}

}  // namespace
}  // namespace pelorin
