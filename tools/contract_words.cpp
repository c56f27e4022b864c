#include "contract_words.h"

#include <cinttypes>
#include <cstdio>

#include "bridge/render_result.h"

namespace pelorin_call {
namespace {

using pelorin::JsonForm;

std::string Decimal(int64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, value);
  return text;
}

std::string UnsignedDecimal(uint64_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64, value);
  return text;
}

}  // namespace

void IntegerRange(const pelorin::ArgumentForm& form, std::string& low, std::string& high) {
  const unsigned bits = form.bits == 0 || form.bits > 64 ? 64 : form.bits;
  if (form.isSigned) {
    const int64_t top = static_cast<int64_t>((uint64_t{1} << (bits - 1)) - 1);
    low = Decimal(-top - 1);
    high = Decimal(top);
  } else {
    low = "0";
    high = UnsignedDecimal(bits == 64 ? UINT64_MAX : (uint64_t{1} << bits) - 1);
  }
}

std::string JsonWords(const ParameterInfo& parameter) {
  const pelorin::ArgumentForm& form = parameter.form;
  if (parameter.byRef && !form.byRefForm && form.json != JsonForm::kNothing) {
    return "nothing: an interface pointer cannot be passed by reference";
  }
  switch (form.json) {
    case JsonForm::kNothing:
      return "nothing: no JSON value converts to this type";
    case JsonForm::kInteger: {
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
    case JsonForm::kReal:
      return form.bits == 32 ? "a number (rounded to single precision)" : "a number";
    case JsonForm::kString:
      return "a string";
    case JsonForm::kTruth:
      return "true or false (any other value is false)";
    case JsonForm::kAmount:
      return "a number: an amount of currency (to 1/10000)";
    case JsonForm::kDate:
      return "an ISO date text (\"YYYY-MM-DD\", \"YYYY-MM-DDTHH:MM:SS\") or a number "
             "(the Automation day number)";
    case JsonForm::kAnyScalar:
      return "any scalar: a number, a string, true, false or null";
    case JsonForm::kNullInterface:
      return "null only (a null interface pointer; no object can be passed)";
  }
  return "nothing";
}

const char* JsonKindName(const ParameterInfo& parameter) {
  if (!parameter.Passable()) return "none";
  switch (parameter.form.json) {
    case JsonForm::kNothing:        return "none";
    case JsonForm::kInteger:        return "integer";
    case JsonForm::kReal:           return "number";
    case JsonForm::kString:         return "string";
    case JsonForm::kTruth:          return "boolean";
    case JsonForm::kAmount:         return "amount";
    case JsonForm::kDate:           return "date";
    case JsonForm::kAnyScalar:      return "any";
    case JsonForm::kNullInterface:  return "null";
  }
  return "none";
}

std::string Placeholder(const ParameterInfo& parameter) {
  if (!parameter.Passable()) return "<not passable>";
  switch (parameter.form.json) {
    case JsonForm::kInteger:        return "<integer>";
    case JsonForm::kReal:           return "<number>";
    case JsonForm::kString:         return "\"<string>\"";
    case JsonForm::kTruth:          return "<true|false>";
    case JsonForm::kAmount:         return "<amount>";
    case JsonForm::kDate:           return "\"<YYYY-MM-DD>\"";
    case JsonForm::kAnyScalar:      return "<any>";
    case JsonForm::kNullInterface:  return "null";
    case JsonForm::kNothing:        break;
  }
  return "<not passable>";
}

std::string ResultWords(VARTYPE resultVt) {
  if (resultVt == VT_VARIANT) {
    return "the value's own form: text for a number, a string, a boolean, a currency "
           "amount or a date; status 0 and no text when it is empty; status 4 for an "
           "object, Null or an array";
  }
  switch (pelorin::ResultFormOf(resultVt)) {
    case pelorin::ResultForm::kNothing:    return "nothing: status 0 and no text";
    case pelorin::ResultForm::kDecimal:    return "text: its decimal digits";
    case pelorin::ResultForm::kBoolean:    return "text: -1 for true, 0 for false";
    case pelorin::ResultForm::kSignedBits:
      return "text: its bits as a signed decimal (4294967295 comes out as -1)";
    case pelorin::ResultForm::kFixed:      return "text: fixed-point with six decimals (2.500000)";
    case pelorin::ResultForm::kText:       return "text: the string as UTF-8";
    case pelorin::ResultForm::kAnsiText:   return "text: the ANSI string as UTF-8";
    case pelorin::ResultForm::kCurrency:   return "text: the amount with four decimals (-12.3400)";
    case pelorin::ResultForm::kDate:
      return "text: ISO 8601 YYYY-MM-DDTHH:MM:SS (status 4 outside the years 100 to 9999)";
    case pelorin::ResultForm::kNoText:     return "status 4: no text form";
  }
  return "status 4: no text form";
}

const char* ResultKindName(VARTYPE resultVt) {
  if (resultVt == VT_VARIANT) return "variant";
  switch (pelorin::ResultFormOf(resultVt)) {
    case pelorin::ResultForm::kNothing: return "nothing";
    case pelorin::ResultForm::kNoText:  return "status4";
    default:                            return "text";
  }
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
