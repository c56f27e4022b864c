// Generated and mutated calls for the robustness run: call texts,
// parameter texts and null pointers, drawn from a seeded generator so that a
// run can be repeated exactly.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <wtypes.h>

namespace pelorin::reliability {

// One member of a class as its type information declares it.
struct MemberShape {
  std::string name;
  std::vector<VARTYPE> paramTypes;  // VT_PTR resolved, VT_BYREF added
};

// A class the run calls: the texts that name it and the members it may call.
struct ClassShape {
  std::vector<std::string> classTexts;
  std::vector<MemberShape> members;
};

struct GeneratedCall {
  std::string spec;
  std::string json;
  bool nullSpec = false;
  bool nullJson = false;
  bool nullOut = false;
};

// A fitting JSON value for a declared parameter type: what a caller would
// normally pass for it.
std::string FittingValue(VARTYPE type);

// One sample of each JSON kind and of the number and string forms the
// conversion rules tell apart.
const std::vector<std::string>& KindSamples();

class CallGenerator {
 public:
  CallGenerator(uint64_t seed, std::vector<ClassShape> classes);

  GeneratedCall Next();

 private:
  uint32_t Below(uint32_t bound);
  bool Chance(uint32_t percent) { return Below(100) < percent; }

  std::string ClassText(const ClassShape* shape);
  std::string MemberName(const ClassShape* shape, const MemberShape** member);
  std::string MutateName(std::string name);
  std::string Value(VARTYPE type, int depth);
  std::string RandomValue(int depth);
  std::string RandomNumber();
  std::string RandomString();
  std::string Parameters(const MemberShape* member);
  std::string MutateText(std::string text);
  std::string Huge();

  std::mt19937_64 random_;
  std::vector<ClassShape> classes_;
  // Class texts that name nothing, drawn once so the object registry of the
  // library (which keeps every text it saw) stays small.
  std::vector<std::string> junkClassTexts_;
};

// Whether `spec` would call a member that the run must never call (one that
// writes, moves or deletes files or runs a program). Checked on the method
// name the library takes from `spec`: the text before the first '|',
// decoded as the library decodes it.
bool IsForbiddenCall(const std::string& spec,
                     const std::vector<std::string>& forbiddenNames);

}  // namespace pelorin::reliability
