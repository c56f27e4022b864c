// The calls the benchmark measures, each described once and turned into the
// three forms it is made in: Invoke's texts, VARIANTs for direct COM calls,
// and a line of VBScript.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>
#include <oaidl.h>

namespace pelorin::bench {

// One argument in declaration order, as its parameter is declared.
struct ArgValue {
  VARTYPE type = VT_EMPTY;  // the declared type; VT_VARIANT takes `natural`
  VARTYPE natural = VT_EMPTY;  // for VT_VARIANT: VT_I4, VT_R8, VT_BOOL or VT_BSTR
  int64_t integer = 0;      // integer types and VT_BOOL (0 or 1)
  double real = 0;          // VT_R4, VT_R8
  std::string text;         // VT_BSTR, ASCII
  std::wstring wideText;    // the same, widened once so no call converts it
};

ArgValue IntegerArg(VARTYPE type, int64_t value);
ArgValue RealArg(VARTYPE type, double value);
ArgValue BoolArg(bool value);
ArgValue TextArg(const std::string& value);
// A VT_VARIANT parameter given `value` in its natural form.
ArgValue VariantArg(const ArgValue& value);

struct BenchCase {
  std::string label;
  std::string classText;  // as Invoke's first argument names it: a ProgID
  std::string method;
  std::vector<ArgValue> args;
  std::string expected;   // the result text Invoke must produce
  bool needsFixture = false;
};

// Invoke's first argument: "method|class".
std::string SpecText(const BenchCase& c);
// Invoke's second argument: a JSON array, or "{}" without arguments.
std::string JsonText(const BenchCase& c);
// The call as a VBScript expression on the object variable `object`.
std::string ScriptCall(const BenchCase& c, const std::string& object);

// The cases in the order they are printed. The fixture's are left out when
// `withFixture` is false.
std::vector<BenchCase> AllCases(bool withFixture);

// ASCII text widened unit by unit.
std::wstring Widen(const std::string& ascii);

}  // namespace pelorin::bench
