/*
 * Works out why an Invoke call failed by repeating its steps until one fails in a way that can be
 * put into words. ExplainFailure goes from the parameter text to the class, the member, the count
 * of values and at last the values themselves, and each step relies on the earlier ones having
 * passed. The description it works from comes from DescribeClass, which creates a further object
 * of the class.
 */
#include "call_explanation.h"

#include <algorithm>

#include "bridge/call_arguments.h"
#include "bridge/call_spec.h"
#include "console_text.h"
#include "contract_words.h"
#include "description_output.h"
#include "pelorin.h"
#include "text/json_diagnosis.h"
#include "text/parameter_text.h"

namespace pelorin_call {
namespace {

// ASCII letters in lower case; every other byte as it is (member names are
// compared unit by unit, so no locale's folding applies).
std::string Folded(const std::string& text) {
  std::string folded = text;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

// Levenshtein distance, in bytes.
size_t EditDistance(const std::string& a, const std::string& b) {
  // Only one row of the table is kept: after round i, row[j] is the distance from the first i
  // bytes of `a` to the first j bytes of `b`. It starts as the distances from the empty text: 0,
  // 1, 2 and so on.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The previous round's value must be saved before it is overwritten, since the next column
      // needs it as its diagonal. For "get" and "got" the diagonal cells come to 0, 1 and 1, so
      // the distance is 1.
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
  return text;
}

// The JSON text's failure to be a parameter text, in words.
std::string ExplainParameterText(const char* json) {
  const pelorin::JsonDiagnosis diagnosis = pelorin::DiagnoseJson(json);
  if (!diagnosis.parses) {
    const std::string text = json;
    // substr throws when its start lies past the end, so the offset is capped at the length. An
    // offset equal to the length leaves `after` empty, which the message words as the text's end.
    const size_t at = std::min(diagnosis.errorOffset, text.size());
    std::string after = text.substr(at, 20);
    std::string message = diagnosis.error;
    if (!message.empty() && message.back() == '.') message.pop_back();
    return "the JSON text does not parse: " + message + ", at byte " + std::to_string(at) +
           (after.empty() ? std::string(" (its end)") : " (before \"" + after + "\")") +
           "; nothing was created or called";
  }
  if (diagnosis.root != pelorin::JsonRoot::kArray && diagnosis.root != pelorin::JsonRoot::kEmptyObject) {
    return std::string("the JSON text's root is ") + pelorin::JsonRootWords(diagnosis.root) +
           ", not an array of the arguments (or {} for none); nothing was created or called";
  }
  // Reached by elimination: the text parses and its root is an accepted one, yet the caller's
  // Parse refused it.
  return "the JSON text is refused (memory ran out reading it)";
}

std::string ElementWords(const pelorin::ParameterText& params, uint32_t k) {
  switch (params.Kind(k)) {
    case pelorin::JsonKind::kNull:   return "null";
    case pelorin::JsonKind::kFalse:  return "false";
    case pelorin::JsonKind::kTrue:   return "true";
    case pelorin::JsonKind::kObject: return "an object";
    case pelorin::JsonKind::kArray:  return "an array";
    case pelorin::JsonKind::kString: return "a string";
    case pelorin::JsonKind::kNumber: {
      const pelorin::JsonNumber number = params.Number(k);
      return number.isInteger ? "an integer" : "a number with a fraction or exponent";
    }
  }
  return "a value";
}

std::string SignatureName(const MemberInfo& member, const SignatureInfo& signature) {
  std::string text = member.name + "(";
  for (size_t k = 0; k < signature.parameters.size(); ++k) {
    text += (k ? ", " : "") + signature.parameters[k].name;
  }
  return std::string(KindWords(signature.record.invokeKind)) + " " + text + ")";
}

// Which argument of the values does not fit which parameter of a signature
// the call tried, found by building the arguments as the call did.
std::string ExplainMismatch(const pelorin::ParameterText& params, const MemberInfo& member,
                            const std::vector<const SignatureInfo*>& tried) {
  std::string text;
  for (const SignatureInfo* signature : tried) {
    pelorin::CallArguments arguments;
    uint32_t failed = 0;
    const HRESULT hr = pelorin::BuildArguments(params, signature->record, arguments, &failed);
    // Nothing is called with these arguments, so they are released before the result is looked at,
    // whichever branch follows.
    pelorin::ReleaseArguments(arguments);
    std::string part;
    if (hr == S_OK) {
      part = "the values fit the " + SignatureName(member, *signature) +
             ", and the server itself refused the call";
    } else if ((hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) &&
               failed < signature->parameters.size()) {
      // The test of `failed` above keeps this index in range. It counts from 0 and the message
      // from 1: `failed` 1 reads "argument 2".
      const ParameterInfo& p = signature->parameters[failed];
      part = "argument " + std::to_string(failed + 1) + " (" + ElementWords(params, failed) + ") " +
             (hr == DISP_E_OVERFLOW ? "is beyond the range of" : "does not fit") + " parameter " +
             p.name + " (" + p.declaredType + ") of the " +
             SignatureName(member, *signature) + ", which takes " + JsonWords(p);
    } else {
      part = "the " + SignatureName(member, *signature) + " refuses the values";
    }
    text += (text.empty() ? "" : "; ") + part;
  }
  return text;
}

}  // namespace

// Names that differ only in case are looked for first, over all members, and end the search: for
// "buildpath" a member BuildPath is the answer and no distance is measured.
std::string NameHint(const ClassInfo& info, const std::string& name) {
  std::vector<std::string> sameButCase;
  for (const MemberInfo& member : info.members) {
    if (member.Callable() && Folded(member.name) == Folded(name)) sameButCase.push_back(member.name);
  }
  if (!sameButCase.empty()) {
    return "; names are matched exactly, with case: " + JoinNames(sameButCase);
  }
  // The bound grows with the name: up to 8 bytes give a reach of 2, 12 bytes a reach of 4. `best`
  // starts one above the reach and only goes down; names farther away than `best` are not listed.
  const size_t reach = std::max<size_t>(2, name.size() / 3);
  size_t best = reach + 1;
  std::vector<std::string> nearest;
  for (const MemberInfo& member : info.members) {
    if (!member.Callable()) continue;
    const size_t distance = EditDistance(Folded(member.name), Folded(name));
    // A nearer member empties the list and one at the same distance joins it, so the names listed
    // are all equally near.
    if (distance < best) {
      best = distance;
      nearest.clear();
    }
    if (distance == best) nearest.push_back(member.name);
  }
  if (nearest.empty()) return std::string();
  return "; the nearest: " + JoinNames(nearest);
}

std::string ExplainFailure(const char* spec, const char* json, int32_t status) {
  const bool explained = status == PELORIN_STATUS_BAD_PARAMETER_TEXT ||
                         status == PELORIN_STATUS_BAD_ARGUMENT_COUNT ||
                         status == PELORIN_STATUS_TYPE_MISMATCH ||
                         status == PELORIN_STATUS_OVERFLOW;
  if (!explained) return std::string();

  pelorin::ParameterText params;
  // Whatever the status, a text that cannot be read is explained before the class is looked at:
  // the count and the conversion further down need the parsed values.
  if (params.Parse(json) != pelorin::TextStatus::kOk) return ExplainParameterText(json);

  pelorin::DecodedCallSpec call;
  if (call.Decode(spec) != pelorin::TextStatus::kOk) return std::string();
  const std::u16string_view methodUnits = call.Parts().methodName;
  const std::u16string_view classUnits = call.Parts().clsidText;
  if (classUnits.empty()) return std::string();
  const std::string method =
      Utf16ToUtf8(std::wstring(methodUnits.begin(), methodUnits.end()));
  const std::string classText =
      Utf16ToUtf8(std::wstring(classUnits.begin(), classUnits.end()));

  const ClassInfo info = DescribeClass(classText);
  const std::string problem = ClassProblem(info);
  if (!problem.empty()) return "the class " + classText + " " + problem;

  const MemberInfo* member = FindMember(info, method);
  // DescribeClass keeps restricted members, so a name that exists but cannot be called gets its
  // own message.
  if (member != nullptr && !member->Callable()) {
    return method + " is restricted: not callable by name";
  }
  if (member == nullptr) {
    return "no member named \"" + method + "\" in " + classText + NameHint(info, method);
  }

  // The signatures the call tried, in the order it tried them: those its
  // count of values reaches, as the description worked out with the call's
  // own choice of signature.
  const uint32_t count = params.Count();
  std::vector<const SignatureInfo*> tried;
  for (const SignatureInfo& s : member->signatures) {
    // Restricted signatures need no test here: WorkOutCounts leaves their counts empty.
    if (std::find(s.counts.begin(), s.counts.end(), count) != s.counts.end()) tried.push_back(&s);
  }
  // Text, class, member and count have all passed by now, so the cause can no longer be seen, and
  // the message only says what may have happened.
  if (!tried.empty() && status == PELORIN_STATUS_BAD_PARAMETER_TEXT) {
    return "looking again finds " + method + " and a signature that takes " +
           CountsText({count}) +
           ": the class may have failed to be created on an earlier call of this process, "
           "which the library remembers";
  }
  if (tried.empty()) {
    std::string takes;
    for (const SignatureInfo& s : member->signatures) {
      if (s.restricted) continue;
      std::vector<uint32_t> counts;
      // Both ends are included: a signature that requires 1 of its 3 parameters is listed with 1,
      // 2 and 3.
      for (int32_t c = s.record.requiredCount; c <= s.record.paramCount; ++c) {
        counts.push_back(static_cast<uint32_t>(c));
      }
      takes += (takes.empty() ? "" : "; ") + SignatureName(*member, s) + " takes " + CountList(counts);
    }
    return method + ": no signature takes " + CountsText({count}) + " (" + takes + ")";
  }
  return ExplainMismatch(params, *member, tried);
}

}  // namespace pelorin_call
