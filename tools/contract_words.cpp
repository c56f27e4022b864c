#include "contract_words.h"

#include <cstddef>
#include <iterator>

#include "bridge/render_result.h"

namespace pelorin_call {
namespace {

using pelorin::JsonForm;
using pelorin::ResultForm;

// The words of each JSON form, one row per form in the enumeration's order.
struct JsonFormWords {
  JsonForm form;
  const char* kind;         // for --json
  const char* placeholder;  // its stand-in in a ready call text
  const char* words;        // what it takes; kInteger's are worked out from its range
};

constexpr JsonFormWords kJsonFormWords[] = {
    {JsonForm::kNothing, "none", "<not passable>", "nothing: no JSON value converts to this type"},
    {JsonForm::kInteger, "integer", "<integer>", nullptr},
    {JsonForm::kReal, "number", "<number>", "a number"},
    {JsonForm::kString, "string", "\"<string>\"", "a string"},
    {JsonForm::kTruth, "boolean", "<true|false>", "true or false (any other value is false)"},
    {JsonForm::kAmount, "amount", "<amount>", "a number: an amount of currency (to 1/10000)"},
    {JsonForm::kDate, "date", "\"<YYYY-MM-DD>\"",
     "an ISO date text (\"YYYY-MM-DD\", \"YYYY-MM-DDTHH:MM:SS\") or a number "
     "(the Automation day number)"},
    {JsonForm::kAnyScalar, "any", "<any>", "any scalar: a number, a string, true, false or null"},
    {JsonForm::kNullInterface, "null", "null",
     "null only (a null interface pointer; no object can be passed)"},
};

// What a host gets for each result form, one row per form in the
// enumeration's order.
struct ResultFormWords {
  ResultForm form;
  const char* kind;   // for --json
  const char* words;
};

constexpr ResultFormWords kResultFormWords[] = {
    {ResultForm::kNothing, "nothing", "nothing: status 0 and no text"},
    {ResultForm::kDecimal, "text", "text: its decimal digits"},
    {ResultForm::kBoolean, "text", "text: -1 for true, 0 for false"},
    {ResultForm::kSignedBits, "text",
     "text: its bits as a signed decimal (4294967295 comes out as -1)"},
    {ResultForm::kFixed, "text", "text: fixed-point with six decimals (2.500000)"},
    {ResultForm::kText, "text", "text: the string as UTF-8"},
    {ResultForm::kAnsiText, "text", "text: the ANSI string as UTF-8"},
    {ResultForm::kCurrency, "text", "text: the amount with four decimals (-12.3400)"},
    {ResultForm::kDate, "text",
     "text: ISO 8601 YYYY-MM-DDTHH:MM:SS (status 4 outside the years 100 to 9999)"},
    {ResultForm::kNoText, "status4", "status 4: no text form"},
};

template <typename Row, size_t N>
constexpr bool InFormOrder(const Row (&rows)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (static_cast<size_t>(rows[i].form) != i) return false;
  }
  return true;
}
static_assert(InFormOrder(kJsonFormWords) &&
              std::size(kJsonFormWords) == static_cast<size_t>(JsonForm::kNullInterface) + 1);
static_assert(InFormOrder(kResultFormWords) &&
              std::size(kResultFormWords) == static_cast<size_t>(ResultForm::kNoText) + 1);

const JsonFormWords& WordsOf(JsonForm form) {
  return kJsonFormWords[static_cast<size_t>(form)];
}

// A parameter no JSON value can be passed for has kNothing's words.
const JsonFormWords& WordsOf(const ParameterInfo& parameter) {
  return WordsOf(parameter.Passable() ? parameter.form.json : JsonForm::kNothing);
}

const ResultFormWords& WordsOf(VARTYPE resultVt) {
  return kResultFormWords[static_cast<size_t>(pelorin::ResultFormOf(resultVt))];
}

}  // namespace

void IntegerRange(const pelorin::ArgumentForm& form, std::string& low, std::string& high) {
  const unsigned bits = form.bits == 0 || form.bits > 64 ? 64 : form.bits;
  if (form.isSigned) {
    const int64_t top = static_cast<int64_t>((uint64_t{1} << (bits - 1)) - 1);
    low = std::to_string(-top - 1);
    high = std::to_string(top);
  } else {
    low = "0";
    high = std::to_string(bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1);
  }
}

std::string JsonWords(const ParameterInfo& parameter) {
  const pelorin::ArgumentForm& form = parameter.form;
  if (parameter.byRef && !form.byRefForm && form.json != JsonForm::kNothing) {
    return "nothing: an interface pointer cannot be passed by reference";
  }
  if (form.json == JsonForm::kInteger) {
    std::string low, high;
    IntegerRange(form, low, high);
    std::string words = "an integer, " + low + " to " + high;
    if (form.bits < 64) {
      words += " (only its low " + std::to_string(form.bits) +
               " bits are kept, no range check; a fraction is cut off)";
    } else {
      words += " (a fraction is cut off)";
    }
    return words;
  }
  if (form.json == JsonForm::kReal && form.bits == 32) {
    return "a number (rounded to single precision)";
  }
  return WordsOf(form.json).words;
}

const char* JsonKindName(const ParameterInfo& parameter) { return WordsOf(parameter).kind; }

std::string Placeholder(const ParameterInfo& parameter) { return WordsOf(parameter).placeholder; }

std::string ResultWords(VARTYPE resultVt) {
  if (resultVt == VT_VARIANT) {
    return "the value's own form: text for a number, a string, a boolean, a currency "
           "amount or a date; status 0 and no text when it is empty; status 4 for an "
           "object, Null or an array";
  }
  return WordsOf(resultVt).words;
}

const char* ResultKindName(VARTYPE resultVt) {
  return resultVt == VT_VARIANT ? "variant" : WordsOf(resultVt).kind;
}

std::string CallText(const std::string& member, const std::string& classText,
                     const SignatureInfo& signature, uint32_t count) {
  std::string text = member + "|" + classText + " [";
  for (uint32_t k = 0; k < count && k < signature.parameters.size(); ++k) {
    if (k > 0) text += ",";
    text += Placeholder(signature.parameters[k]);
  }
  return text + "]";
}

}  // namespace pelorin_call
