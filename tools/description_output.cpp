#include "description_output.h"

#include <cstdio>

#include "call_explanation.h"
#include "contract_words.h"
#include "status_text.h"

namespace pelorin_call {
namespace {

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string DirectionWords(const ParameterInfo& parameter) {
  if (parameter.outOnly) return "[out] (by reference, the value given must still fit)";
  if (parameter.byRef) return "by reference";
  return "by value";
}

const char* DirectionName(const ParameterInfo& parameter) {
  if (parameter.outOnly) return "out";
  return parameter.byRef ? "reference" : "value";
}

// Why a signature cannot be called with any JSON text, or empty.
std::string UncallableWhy(const SignatureInfo& signature) {
  if (signature.restricted) return "restricted: not callable by name";
  if (signature.callCount >= 0) return std::string();
  if (signature.counts.empty()) return "no count of values reaches it";
  for (const ParameterInfo& parameter : signature.parameters) {
    if (!parameter.Passable()) {
      return "no JSON text can call it: parameter " + parameter.name + " (" +
             parameter.declaredType + ") takes " + JsonWords(parameter);
    }
  }
  return "no JSON text can call it";
}

void AppendSignatureText(std::string& out, const ClassInfo& info, const MemberInfo& member,
                         const SignatureInfo& signature) {
  const pelorin::MethodRecord& record = signature.record;
  out += "  " + std::string(KindWords(record.invokeKind));
  if (signature.restricted) {
    out += ", restricted: not callable by name\n";
    return;
  }
  out += ", takes " + CountsText(signature.counts);
  if (record.requiredCount != record.paramCount) {
    out += " (" + std::to_string(record.requiredCount) + " required, " +
           std::to_string(record.paramCount) + " in full)";
  }
  out += "\n";
  for (size_t e : signature.triedAfter) {
    out += "    tried after the " + std::string(KindWords(member.signatures[e].record.invokeKind)) +
           " with as many values: reached when that one does not take the values or fails\n";
  }
  for (size_t k = 0; k < signature.parameters.size(); ++k) {
    const ParameterInfo& p = signature.parameters[k];
    out += "    " + std::to_string(k + 1) + ". " + p.name + ": " + p.declaredType + ", " +
           DirectionWords(p);
    if (p.optional) out += ", [optional]";
    if (p.hasDefault) out += ", [defaultvalue(" + p.defaultValue + ")]";
    if (p.vararg) out += ", [vararg]";
    out += "; JSON: " + JsonWords(p) + "\n";
  }
  out += "    result: " + signature.resultType + "; a host gets " + ResultWords(signature.resultVt) + "\n";
  const std::string why = UncallableWhy(signature);
  if (!why.empty()) {
    out += "    not callable: " + why + "\n";
  } else {
    out += "    call: " + CallText(member.name, info.classText, signature,
                                   static_cast<uint32_t>(signature.callCount)) + "\n";
  }
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string Hex(HRESULT hr) { return JsonString(HexText(hr)); }

const char* Bool(bool b) { return b ? "true" : "false"; }

std::string ParameterJson(const ParameterInfo& p) {
  std::string out = "{\"name\":" + JsonString(p.name) + ",\"type\":" + JsonString(p.declaredType) +
                    ",\"vt\":" + std::to_string(p.vt) + ",\"direction\":\"" + DirectionName(p) +
                    "\",\"optional\":" + Bool(p.optional) + ",\"default\":" +
                    (p.hasDefault ? JsonString(p.defaultValue) : "null") + ",\"vararg\":" +
                    Bool(p.vararg) + ",\"json\":{\"kind\":\"" + JsonKindName(p) + "\"";
  if (p.Passable() && p.form.json == pelorin::JsonForm::kInteger) {
    std::string low, high;
    IntegerRange(p.form, low, high);
    out += ",\"bits\":" + std::to_string(p.form.bits) + ",\"min\":" + low + ",\"max\":" + high;
  }
  out += ",\"text\":" + JsonString(JsonWords(p)) + "},\"placeholder\":" + JsonString(Placeholder(p)) + "}";
  return out;
}

std::string SignatureJson(const ClassInfo& info, const MemberInfo& member,
                          const SignatureInfo& s) {
  std::string out = "{\"kind\":" + JsonString(KindWords(s.record.invokeKind)) +
                    ",\"invokeKind\":" + std::to_string(s.record.invokeKind) +
                    ",\"memberId\":" + std::to_string(s.memberId) +
                    ",\"restricted\":" + Bool(s.restricted) +
                    ",\"required\":" + std::to_string(s.record.requiredCount) +
                    ",\"full\":" + std::to_string(s.record.paramCount) + ",\"counts\":[";
  for (size_t i = 0; i < s.counts.size(); ++i) out += (i ? "," : "") + std::to_string(s.counts[i]);
  out += "],\"triedAfter\":[";
  for (size_t i = 0; i < s.triedAfter.size(); ++i) out += (i ? "," : "") + std::to_string(s.triedAfter[i]);
  out += "],\"parameters\":[";
  for (size_t k = 0; k < s.parameters.size(); ++k) out += (k ? "," : "") + ParameterJson(s.parameters[k]);
  out += "],\"result\":{\"type\":" + JsonString(s.resultType) + ",\"vt\":" +
         std::to_string(s.resultVt) + ",\"kind\":\"" + ResultKindName(s.resultVt) +
         "\",\"text\":" + JsonString(ResultWords(s.resultVt)) + "}";
  const std::string why = UncallableWhy(s);
  out += std::string(",\"callable\":") + Bool(why.empty()) + ",\"notCallable\":" +
         (why.empty() ? "null" : JsonString(why)) + ",\"call\":" +
         (why.empty() ? JsonString(CallText(member.name, info.classText, s,
                                            static_cast<uint32_t>(s.callCount)))
                      : "null") +
         "}";
  return out;
}

}  // namespace

std::string CountList(const std::vector<uint32_t>& counts) {
  std::string text;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (i > 0) text += i + 1 == counts.size() ? " or " : ", ";
    text += std::to_string(counts[i]);
  }
  return text;
}

std::string CountsText(const std::vector<uint32_t>& counts) {
  return CountList(counts) + (counts.size() == 1 && counts[0] == 1 ? " value" : " values");
}

const MemberInfo* FindMember(const ClassInfo& info, const std::string& name) {
  for (const MemberInfo& member : info.members) {
    if (member.name == name) return &member;
  }
  return nullptr;
}

std::string ClassProblem(const ClassInfo& info) {
  const pelorin::ObjectCreation& c = info.creation;
  if (c.StartupFailed()) {
    return "cannot be created on this thread: CoInitialize answers " + HresultText(c.startup) +
           "; Invoke returns that HRESULT itself and keeps nothing";
  }
  if (!info.created) {
    std::string why;
    if (FAILED(c.classText)) {
      why = "CLSIDFromString answers " + HresultText(c.classText) +
            ": no class is registered under that name (CoCreateInstance then answers " +
            HresultText(c.created) + ")";
    } else {
      why = "CoCreateInstance (in-process server, IDispatch) answers " + HresultText(c.created);
    }
    return "cannot be created: " + why +
           ". For Invoke every call naming this class text gives status 3";
  }
  if (info.typeInfoStatus != S_OK) {
    return "is created, but offers no type information: GetTypeInfo answers " +
           HresultText(info.typeInfoStatus) +
           ". Invoke finds no member in it, so every call gives status 3";
  }
  return std::string();
}

std::string DescriptionText(const ClassInfo& info, const std::string* member) {
  const std::string problem = ClassProblem(info);
  if (!problem.empty()) return info.classText + " " + problem + ".\n";
  std::string out;
  if (member == nullptr) {
    size_t callable = 0, restricted = 0;
    for (const MemberInfo& m : info.members) (m.Callable() ? callable : restricted) += 1;
    out += info.classText + ": type information " + info.typeName + ", " +
           Plural(callable, "member", "members") + " callable by name";
    if (restricted > 0) out += ", " + std::to_string(restricted) + " restricted";
    out += ". Names are matched exactly, with case; a call takes the signature whose count "
           "of values it gives.\n";
  }
  // Members with only restricted functions (IUnknown's and IDispatch's own
  // among them) are named together at the end.
  std::string restrictedNames;
  for (const MemberInfo& m : info.members) {
    if (member != nullptr && m.name != *member) continue;
    if (!m.Callable()) {
      restrictedNames += (restrictedNames.empty() ? "" : ", ") + m.name;
      continue;
    }
    out += "\n" + m.name + "\n";
    for (const SignatureInfo& s : m.signatures) AppendSignatureText(out, info, m, s);
  }
  if (!restrictedNames.empty()) {
    out += "\nRestricted, not callable by name: " + restrictedNames + "\n";
  }
  return out;
}

std::string DescriptionJson(const ClassInfo& info, const std::string* member) {
  const std::string problem = ClassProblem(info);
  std::string out = "{\"class\":" + JsonString(info.classText) +
                    ",\"creation\":{\"classText\":" + Hex(info.creation.classText) +
                    ",\"startup\":" + Hex(info.creation.startup) +
                    ",\"created\":" + Hex(info.creation.created) + "}" +
                    ",\"created\":" + Bool(info.created) +
                    ",\"typeInformation\":" + (info.created ? Hex(info.typeInfoStatus) : "null") +
                    ",\"typeName\":" + (problem.empty() ? JsonString(info.typeName) : "null") +
                    ",\"problem\":" + (problem.empty() ? "null" : JsonString(info.classText + " " + problem)) +
                    ",\"members\":[";
  bool first = true;
  for (const MemberInfo& m : info.members) {
    if (member != nullptr && m.name != *member) continue;
    out += std::string(first ? "" : ",") + "\n{\"name\":" + JsonString(m.name) + ",\"signatures\":[";
    first = false;
    for (size_t i = 0; i < m.signatures.size(); ++i) {
      out += (i ? "," : "") + SignatureJson(info, m, m.signatures[i]);
    }
    out += "]}";
  }
  return out + "]}\n";
}

}  // namespace pelorin_call
