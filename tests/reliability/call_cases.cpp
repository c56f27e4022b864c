#include "tests/reliability/call_cases.h"

#include <string>

#include <winerror.h>

#include "fixture_probe.h"

namespace pelorin::reliability {

#define FIXTURE "|" PELORIN_FIXTURE_PROGID

namespace {

// What MakeString(1024) returns.
const char* Alphabet1024() {
  static const std::string text = [] {
    std::string letters;
    for (int i = 0; i < 1024; ++i) letters.push_back(static_cast<char>('a' + i % 26));
    return letters;
  }();
  return text.c_str();
}

// Parameter texts that outgrow the parser's buffers inside the document, so
// that its pool and stacks take memory from the heap.
const char* LongStringArgument() {
  static const std::string text = "[\"" + std::string(5000, 's') + "\"]";
  return text.c_str();
}
const char* LongStringResult() {
  static const std::string text(5000, 's');
  return text.c_str();
}
const char* ManyElements() {
  static const std::string text = [] {
    std::string elements = "[0";
    for (int i = 1; i < 3000; ++i) elements += "," + std::to_string(i);
    return elements + "]";
  }();
  return text.c_str();
}
// An 8-bit result text longer than the rendering widens on the stack.
const char* LongAnsiResult() {
  static const std::string text(300, 'a');
  return text.c_str();
}
const char* LongAnsiRequest() {
  static const std::string text = "[30,\"" + std::string(LongAnsiResult()) + "\"]";
  return text.c_str();
}
// Call texts longer than the call keeps in its own buffers.
const char* LongMemberName() {
  static const std::string text = std::string(3000, 'N') + FIXTURE;
  return text.c_str();
}
const char* LongClassText() {
  static const std::string text = "Answer|" + std::string(3000, 'C');
  return text.c_str();
}
const char* DeepNesting() {
  static const std::string text = "[" + std::string(2000, '[') + std::string(2000, ']') + "]";
  return text.c_str();
}

}  // namespace

const std::vector<CallCase>& RepresentativeCalls() {
  static const std::vector<CallCase> cases = {
      // Results of each kind of text.
      {"Answer" FIXTURE, "{}", 0, "42"},
      {"Add" FIXTURE, "[1,2]", 0, "3"},
      {"Describe" FIXTURE, "[7,\"ab\"]", 0, "7 ab"},
      {"EchoString" FIXTURE, "[\"h\xC3\xA9llo \xE6\x97\xA5\"]", 0, "h\xC3\xA9llo \xE6\x97\xA5"},
      {"EchoDouble" FIXTURE, "[2.5]", 0, "2.500000"},
      {"EchoVariant" FIXTURE, "[\"v\"]", 0, "v"},
      // A surrogate pair comes back as its character's four bytes.
      {"NonAscii" FIXTURE, "[]", 0, PELORIN_FIXTURE_NON_ASCII_UTF8},
      {"MakeString" FIXTURE, "[1024]", 0, Alphabet1024()},
      {"MakeResult" FIXTURE, "[8,\"abc\"]", 0, "abc"},
      {"MakeResult" FIXTURE, "[7,\"45351.5\"]", 0, "2024-02-29T12:00:00"},
      {"MakeResult" FIXTURE, "[6,\"-12.34\"]", 0, "-12.3400"},
      {"MakeResult" FIXTURE, "[20,\"-9223372036854775808\"]", 0, "-9223372036854775808"},
      {"MakeResult" FIXTURE, LongAnsiRequest(), 0, LongAnsiResult()},  // VT_LPSTR
      {"MakeResult" FIXTURE, "[9,\"\"]", 4, nullptr},       // an object, released
      {"MakeResult" FIXTURE, "[8200,\"a,b\"]", 4, nullptr},  // an array of BSTR
      {"DoNothing" FIXTURE, "[]", 0, nullptr},
      // Every argument kind: by value...
      {"Eight" FIXTURE, "[1,\"two\",3.5,true,5,6.5,\"seven\",8]", 0, "14"},
      {"TakeBstr" FIXTURE, "[\"text\"]", 0, nullptr},
      // The type library driven dispatch refuses VT_LPSTR and VT_LPWSTR
      // arguments, which still carry a BSTR to free.
      {"TakeLpstr" FIXTURE, "[\"text\"]", DISP_E_BADVARTYPE, nullptr},
      {"TakeI8" FIXTURE, "[9007199254740993]", 0, nullptr},
      {"TakeUI8" FIXTURE, "[18446744073709551615]", 0, nullptr},
      {"TakeCy" FIXTURE, "[1.5]", 0, nullptr},
      {"TakeDate" FIXTURE, "[\"2024-02-29T12:34:56\"]", 0, nullptr},
      {"TakeVariant" FIXTURE, "[\"text\"]", 0, nullptr},
      {"TakeVariant" FIXTURE, "[null]", 0, nullptr},
      {"TakeEnum" FIXTURE, "[2]", 0, nullptr},
      {"TakeDispatch" FIXTURE, "[null]", 0, nullptr},
      // ...and by reference.
      {"TakeI4Ref" FIXTURE, "[5]", 0, nullptr},
      {"TakeBoolRef" FIXTURE, "[true]", 0, nullptr},
      {"TakeR8Ref" FIXTURE, "[2.5]", 0, nullptr},
      {"TakeUI8Ref" FIXTURE, "[18446744073709551615]", 0, nullptr},
      {"TakeCyRef" FIXTURE, "[1.5]", 0, nullptr},
      {"TakeDateRef" FIXTURE, "[\"2024-02-29\"]", 0, nullptr},
      {"TakeBstrRef" FIXTURE, "[\"text\"]", 0, nullptr},
      {"TakeLpwstrRef" FIXTURE, "[\"text\"]", DISP_E_BADVARTYPE, nullptr},
      {"TakeVariantRef" FIXTURE, "[\"text\"]", 0, nullptr},
      {"TakeVariantRef" FIXTURE, "[12]", 0, nullptr},
      {"TakeEnumRef" FIXTURE, "[1]", 0, nullptr},
      // User-defined types.
      {"TakeName" FIXTURE, "[\"text\"]", 0, nullptr},
      {"TakeShade" FIXTURE, "[1]", 0, nullptr},
      {"TakePeer" FIXTURE, "[null]", 0, nullptr},
      {"TakePoint" FIXTURE, "[1]", DISP_E_TYPEMISMATCH, nullptr},
      // [out]-only: the server writes new values into empty slots.
      {"TakeOut" FIXTURE, "[\"text\",\"text\",1]", 0, nullptr},
      {"TakeOut" FIXTURE, "[\"text\",7,1]", 0, nullptr},
      // Properties.
      {"Value" FIXTURE, "[5]", 0, nullptr},
      {"Value" FIXTURE, "[]", 0, "5"},
      {"Slot" FIXTURE, "[3,9]", 0, nullptr},
      {"Slot" FIXTURE, "[3]", 0, "9"},
      {"Mixed" FIXTURE, "[5,\"x\"]", 0, "5 x"},
      // Trailing parameters left out, and a walk past a failed put to a
      // putref, and past a put that cannot take the value.
      {"Defaulted" FIXTURE, "[1]", 0, "111"},
      {"Target" FIXTURE, "[-1]", DISP_E_EXCEPTION, nullptr},
      {"Target" FIXTURE, "[null]", 0, nullptr},
      // Failing calls.
      {"Fail" FIXTURE, "[-2147467259]", E_FAIL, nullptr},
      {"ReturnSFalse" FIXTURE, "[]", 1, nullptr},
      {"Raise" FIXTURE, "[\"source\",\"description\"]", DISP_E_EXCEPTION, nullptr},
      {"Slot" FIXTURE, "[99]", DISP_E_EXCEPTION, nullptr},
      {"MakeString" FIXTURE, "[-1]", DISP_E_EXCEPTION, nullptr},
      {"TakeI4" FIXTURE, "[\"x\"]", DISP_E_TYPEMISMATCH, nullptr},
      {"TakeI4" FIXTURE, "[1e300]", DISP_E_OVERFLOW, nullptr},
      {"TakeSafeArray" FIXTURE, "[[]]", DISP_E_TYPEMISMATCH, nullptr},
      {"TakeBstrRefRef" FIXTURE, "[\"x\"]", DISP_E_TYPEMISMATCH, nullptr},
      // A string that is not UTF-8 after other arguments were built.
      {"Eight" FIXTURE, "[1,\"\xFF\",3.5,true,5,6.5,\"seven\",8]", E_INVALIDARG, nullptr},
      {"Describe" FIXTURE, "[1]", DISP_E_BADPARAMCOUNT, nullptr},  // no signature takes one
      {"NoSuchMember" FIXTURE, "[]", 3, nullptr},
      {"Add" FIXTURE, "[1,", 3, nullptr},
      {"Add|", "[1,2]", 1, nullptr},
      // Large parameter texts.
      {"EchoString" FIXTURE, LongStringArgument(), 0, LongStringResult()},
      {"Add" FIXTURE, ManyElements(), DISP_E_BADPARAMCOUNT, nullptr},
      {"TakeVariant" FIXTURE, DeepNesting(), DISP_E_TYPEMISMATCH, nullptr},
      {LongMemberName(), "[]", 3, nullptr},
      {LongClassText(), "[]", 3, nullptr},
      {"Answer|" PELORIN_UNREGISTERED_CLSID, "[]", 3, nullptr},
      {"Answer" FIXTURE "\xC3", "[]", E_INVALIDARG, nullptr},
      // Built-in servers.
      {"BuildPath|Scripting.FileSystemObject", "[\"C:\\\\dir\",\"file.txt\"]", 0,
       "C:\\dir\\file.txt"},
      {"Exists|Scripting.Dictionary", "[\"key\"]", 0, "0"},
      {"Count|Scripting.Dictionary", "[]", 0, "0"},
  };
  return cases;
}

}  // namespace pelorin::reliability
