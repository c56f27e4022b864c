// pelorin-call --describe --json, the shipped program run as a user runs it:
// its document read back and checked against the fixture's type library,
// read here on its own with LoadTypeLibEx; and every ready call text it
// gives, for the fixture and for Wine's Scripting.FileSystemObject,
// Scripting.Dictionary and VBScript.RegExp, made into a call through the
// exported Invoke that must reach its member.
#include <windows.h>
#include <oaidl.h>
#include <oleauto.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "fixture_probe.h"
#include "fixture_registration.h"
#include "pelorin_loader.h"

namespace {

std::string Narrow(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size,
                      nullptr, nullptr);
  return text;
}

std::string Narrow(BSTR bstr) {
  return bstr == nullptr ? std::string() : Narrow(std::wstring(bstr, SysStringLen(bstr)));
}

// Runs bin/pelorin-call.exe with `arguments` and returns its standard output.
std::string RunPelorinCall(const std::wstring& arguments, DWORD& exitCode) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) throw std::runtime_error("CreatePipe");
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring command = L"\"" + pelorin::ExecutableFolder() + L"pelorin-call.exe\" " + arguments;
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    throw std::runtime_error("CreateProcess of pelorin-call.exe");
  }
  std::string output;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return output;
}

// The class's description, parsed; fails the test if it is no JSON.
void Describe(const std::wstring& classText, rapidjson::Document& document) {
  DWORD exitCode = 99;
  const std::string output = RunPelorinCall(L"--describe --json " + classText, exitCode);
  ASSERT_EQ(exitCode, 0u) << output;
  document.Parse(output.c_str());
  ASSERT_FALSE(document.HasParseError()) << output;
  ASSERT_TRUE(document.IsObject());
  ASSERT_TRUE(document["members"].IsArray());
}

// ---------------------------------------------------------------------------
// The document against the fixture's type library.

// What the host contract says each declared type takes, written out here by
// the declaration itself: the kind's name and, for an integer, its range.
struct Takes {
  const char* kind;
  int64_t min = 0;
  uint64_t max = 0;
};

Takes BaseTakes(VARTYPE vt) {
  switch (vt) {
    case VT_I1: return {"integer", -128, 127};
    case VT_UI1: return {"integer", 0, 255};
    case VT_I2: return {"integer", -32768, 32767};
    case VT_UI2: return {"integer", 0, 65535};
    case VT_I4: case VT_INT: return {"integer", INT32_MIN, INT32_MAX};
    case VT_UI4: case VT_UINT: return {"integer", 0, UINT32_MAX};
    case VT_I8: return {"integer", INT64_MIN, INT64_MAX};
    case VT_UI8: return {"integer", 0, UINT64_MAX};
    case VT_R4: case VT_R8: return {"number"};
    case VT_BSTR: case VT_LPSTR: case VT_LPWSTR: return {"string"};
    case VT_BOOL: return {"boolean"};
    case VT_CY: return {"amount"};
    case VT_DATE: return {"date"};
    case VT_VARIANT: return {"any"};
    case VT_DISPATCH: case VT_UNKNOWN: return {"null"};
    default: return {"none"};
  }
}

// The fixture's user-defined types by name (fixture.idl).
Takes NamedTakes(const std::string& name, bool pointedTo) {
  if (name == "FixtureColor" || name == "FixtureShade") return BaseTakes(VT_I4);
  if (name == "FixtureName") return BaseTakes(VT_BSTR);
  if (name == "IPelorinFixture") return pointedTo ? Takes{"null"} : Takes{"none"};
  return {"none"};
}

std::string RefName(ITypeInfo* owner, HREFTYPE ref) {
  ITypeInfo* referenced = nullptr;
  if (owner->GetRefTypeInfo(ref, &referenced) != S_OK) return "";
  BSTR name = nullptr;
  referenced->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr);
  referenced->Release();
  const std::string text = Narrow(name);
  SysFreeString(name);
  return text;
}

// The JSON a parameter declared as `type` takes, and whether it is passed by
// reference.
Takes ParameterTakes(ITypeInfo* owner, const TYPEDESC& type, bool& byRef) {
  byRef = false;
  if (type.vt == VT_USERDEFINED) return NamedTakes(RefName(owner, type.hreftype), false);
  if (type.vt != VT_PTR) return BaseTakes(type.vt);
  const TYPEDESC& pointee = *type.lptdesc;
  if (pointee.vt == VT_USERDEFINED) {
    const std::string name = RefName(owner, pointee.hreftype);
    if (name == "IPelorinFixture") return NamedTakes(name, true);  // the pointer itself
    byRef = true;
    return NamedTakes(name, false);
  }
  byRef = true;
  const Takes base = BaseTakes(pointee.vt);
  // Nothing is passed by reference to an interface pointer.
  return std::string(base.kind) == "null" ? Takes{"none"} : base;
}

TEST(DescribeJson, MatchesTheFixtureTypeLibrary) {
  RegisterFixtureServer();
  rapidjson::Document document;
  ASSERT_NO_FATAL_FAILURE(Describe(L"Pelorin.Fixture", document));
  EXPECT_TRUE(document["created"].GetBool());
  EXPECT_STREQ(document["typeName"].GetString(), "IPelorinFixture");

  ITypeLib* library = nullptr;
  ASSERT_EQ(LoadTypeLibEx((pelorin::ExecutableFolder() + L"PelorinFixture.dll").c_str(),
                          REGKIND_NONE, &library), S_OK);
  ITypeInfo* declared = nullptr;
  ASSERT_EQ(library->GetTypeInfoOfGuid(kFixtureIid, &declared), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(declared->GetTypeAttr(&attributes), S_OK);
  ITypeInfo* info = declared;
  if (attributes->typekind == TKIND_INTERFACE) {  // the dispatch view of the dual interface
    HREFTYPE view = 0;
    declared->ReleaseTypeAttr(attributes);
    ASSERT_EQ(declared->GetRefTypeOfImplType(static_cast<UINT>(-1), &view), S_OK);
    ASSERT_EQ(declared->GetRefTypeInfo(view, &info), S_OK);
    ASSERT_EQ(info->GetTypeAttr(&attributes), S_OK);
  }
  ASSERT_EQ(attributes->typekind, TKIND_DISPATCH);

  // Members by name, each with the index of its next signature to compare.
  const rapidjson::Value& members = document["members"];
  std::map<std::string, const rapidjson::Value*> byName;
  std::map<std::string, rapidjson::SizeType> next;
  std::vector<std::string> order;
  for (const rapidjson::Value& member : members.GetArray()) {
    byName[member["name"].GetString()] = &member;
    order.push_back(member["name"].GetString());
  }
  std::vector<std::string> firstSeen;
  size_t signatures = 0, restricted = 0, uncallable = 0, optional = 0;
  for (UINT index = 0; index < attributes->cFuncs; ++index) {
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(index, &desc), S_OK);
    BSTR names[32] = {};
    UINT got = 0;
    info->GetNames(desc->memid, names, 32, &got);
    const std::string name = Narrow(names[0]);
    SCOPED_TRACE(name);
    ASSERT_EQ(byName.count(name), 1u);
    if (next[name] == 0) firstSeen.push_back(name);
    const rapidjson::Value& list = (*byName[name])["signatures"];
    ASSERT_LT(next[name], list.Size());
    const rapidjson::Value& s = list[next[name]++];
    ++signatures;

    const bool isRestricted = (desc->wFuncFlags & FUNCFLAG_FRESTRICTED) != 0;
    EXPECT_EQ(s["restricted"].GetBool(), isRestricted);
    EXPECT_EQ(s["invokeKind"].GetInt(), desc->invkind);
    EXPECT_EQ(s["memberId"].GetInt(), desc->memid);
    EXPECT_EQ(s["full"].GetInt(), desc->cParams);
    int required = desc->cParams;
    if (desc->invkind == INVOKE_FUNC || desc->invkind == INVOKE_PROPERTYGET) {
      if (desc->cParamsOpt == -1) --required;
      while (required > 0 && (desc->lprgelemdescParam[required - 1].paramdesc.wParamFlags &
                              (PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT)) != 0) {
        --required;
      }
    }
    EXPECT_EQ(s["required"].GetInt(), required);
    if (required != desc->cParams) ++optional;

    const rapidjson::Value& parameters = s["parameters"];
    ASSERT_EQ(parameters.Size(), static_cast<rapidjson::SizeType>(desc->cParams));
    bool passable = true;
    for (SHORT k = 0; k < desc->cParams; ++k) {
      SCOPED_TRACE(k);
      const rapidjson::Value& p = parameters[k];
      const ELEMDESC& element = desc->lprgelemdescParam[k];
      const USHORT flags = element.paramdesc.wParamFlags;
      const UINT slot = static_cast<UINT>(k) + 1;
      if (slot < got) {
        EXPECT_EQ(p["name"].GetString(), Narrow(names[slot]));
      }
      bool byRef = false;
      const Takes takes = ParameterTakes(info, element.tdesc, byRef);
      const bool outOnly = (flags & PARAMFLAG_FOUT) != 0 && (flags & PARAMFLAG_FIN) == 0;
      EXPECT_STREQ(p["direction"].GetString(), outOnly ? "out" : byRef ? "reference" : "value");
      EXPECT_EQ(p["optional"].GetBool(), (flags & PARAMFLAG_FOPT) != 0);
      EXPECT_EQ(p["default"].IsString(), (flags & PARAMFLAG_FHASDEFAULT) != 0);
      EXPECT_EQ(p["vararg"].GetBool(), desc->cParamsOpt == -1 && k == desc->cParams - 1);
      EXPECT_STREQ(p["json"]["kind"].GetString(), takes.kind);
      if (std::string(takes.kind) == "integer") {
        EXPECT_EQ(p["json"]["min"].GetInt64(), takes.min);
        EXPECT_EQ(p["json"]["max"].GetUint64(), takes.max);
      }
      if (k < required) passable = passable && std::string(takes.kind) != "none";
    }
    const bool callable = !isRestricted && passable;
    EXPECT_EQ(s["callable"].GetBool(), callable);
    EXPECT_EQ(s["call"].IsString(), callable);
    if (isRestricted) ++restricted;
    if (!callable && !isRestricted) ++uncallable;
    if (callable) {
      const std::string call = s["call"].GetString();
      EXPECT_EQ(call.rfind(name + "|Pelorin.Fixture [", 0), 0u) << call;
    }
    for (UINT n = 0; n < got; ++n) SysFreeString(names[n]);
    info->ReleaseFuncDesc(desc);
  }
  EXPECT_EQ(firstSeen, order) << "members in the order of their first function";
  // The counts each signature is reached with, by the host contract's rule:
  // its full count, and those down to its required count that no other
  // signature of the member takes in full.
  for (const rapidjson::Value& member : members.GetArray()) {
    const rapidjson::Value& list = member["signatures"];
    for (const rapidjson::Value& s : list.GetArray()) {
      SCOPED_TRACE(std::string(member["name"].GetString()) + " " + s["kind"].GetString());
      std::vector<int> expected;
      if (!s["restricted"].GetBool()) {
        for (int c = s["required"].GetInt(); c <= s["full"].GetInt(); ++c) {
          bool takenInFull = false;
          for (const rapidjson::Value& other : list.GetArray()) {
            takenInFull = takenInFull || (!other["restricted"].GetBool() && other["full"].GetInt() == c);
          }
          if (c == s["full"].GetInt() || !takenInFull) expected.push_back(c);
        }
      }
      std::vector<int> counts;
      for (const rapidjson::Value& c : s["counts"].GetArray()) counts.push_back(c.GetInt());
      EXPECT_EQ(counts, expected);
    }
  }
  for (const auto& [name, member] : byName) {
    EXPECT_EQ(next[name], (*member)["signatures"].Size()) << name;
  }
  // What the fixture holds of each case, so that none is silently lost.
  EXPECT_GT(signatures, 100u);
  EXPECT_EQ(restricted, 8u);  // IUnknown's and IDispatch's seven, and Hidden
  EXPECT_GT(uncallable, 10u);
  EXPECT_EQ(optional, 3u);    // Optional, Defaulted, Spread
  info->ReleaseTypeAttr(attributes);
  if (info != declared) info->Release();
  declared->Release();
  library->Release();
}

// ---------------------------------------------------------------------------
// The cause of a failed call, as pelorin-call's error line names it, for the
// causes only the fixture shows (cli_tests has those of Wine's classes).

struct ExplanationRow {
  int line;
  const wchar_t* call;  // the program's arguments
  const char* said;     // what its error line must hold
};

const ExplanationRow kExplanationRows[] = {
    {__LINE__, L"Fail|Pelorin.Fixture [-2147352571]",
     "0x80020005: Type mismatch (a JSON value does not fit its parameter's type): the values "
     "fit the method Fail(code), and the server itself refused the call"},
    {__LINE__, L"Spread|Pelorin.Fixture [1]",
     "0x8002000E: Invalid number of parameters (no signature of the method takes that many "
     "arguments): the values fit the method Spread(first, rest), and the server itself refused"},
    {__LINE__, L"TakeSafeArray|Pelorin.Fixture [[1]]",
     "argument 1 (an array) does not fit parameter x (SAFEARRAY(VARIANT)) of the method "
     "TakeSafeArray(x), which takes nothing: no JSON value converts to this type"},
    {__LINE__, L"TakeDispatchRef|Pelorin.Fixture [null]",
     "argument 1 (null) does not fit parameter x (IDispatch**) of the method TakeDispatchRef(x), "
     "which takes nothing: an interface pointer cannot be passed by reference"},
    {__LINE__, L"TakeOut|Pelorin.Fixture [1,2,3]",
     "argument 1 (an integer) does not fit parameter text (BSTR*) of the method "
     "TakeOut(text, any, number), which takes a string"},
    // Both signatures that take one value were tried, and each is named.
    {__LINE__, L"Target|Pelorin.Fixture [\\\"x\\\"]",  // on a command line \" is a quote
     "argument 1 (a string) does not fit parameter value (long) of the property put "
     "Target(value), which takes an integer, -2147483648 to 2147483647 (only its low 32 bits "
     "are kept, no range check; a fraction is cut off); argument 1 (a string) does not fit "
     "parameter value (IDispatch*) of the property putref Target(value), which takes null only"},
    {__LINE__, L"TakeUI8|Pelorin.Fixture [-1.5]",
     "0x8002000A: Out of present range (a JSON number is out of its parameter's range): "
     "argument 1 (a number with a fraction or exponent) is beyond the range of parameter x "
     "(unsigned hyper) of the method TakeUI8(x), which takes an integer, 0 to "
     "18446744073709551615"},
    {__LINE__, L"Defaulted|Pelorin.Fixture [1,2,3,4]",
     "Defaulted: no signature takes 4 values (method Defaulted(first, second, third) takes "
     "1, 2 or 3)"},
    {__LINE__, L"Slot|Pelorin.Fixture [1,2,3]",
     "Slot: no signature takes 3 values (property get Slot(index) takes 1; property put "
     "Slot(index, value) takes 2)"},
    {__LINE__, L"Hidden|Pelorin.Fixture [1]", "status 3: Hidden is restricted: not callable by name"},
};

TEST(Explanations, NameTheCauseOfEachFailedFixtureCall) {
  RegisterFixtureServer();
  for (const ExplanationRow& row : kExplanationRows) {
    SCOPED_TRACE(row.line);
    DWORD exitCode = 99;
    const std::string output = RunPelorinCall(row.call, exitCode);
    EXPECT_EQ(exitCode, 1u);
    EXPECT_NE(output.find(row.said), std::string::npos) << output;
  }
}

// ---------------------------------------------------------------------------
// Every ready call text, made into a call.

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// A folder of this test's own for the paths the strings name.
std::wstring ScratchFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder =
      std::wstring(temp) + L"pelorin-describe-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::string JsonPath(const std::wstring& folder) {
  std::string path = Narrow(folder) + "\\item";
  ReplaceAll(path, "\\", "\\\\");
  return "\"" + path + "\"";
}

// The placeholders replaced by plausible values of their kind.
std::string Plausible(std::string json, const std::string& path) {
  ReplaceAll(json, "\"<string>\"", path);
  ReplaceAll(json, "<integer>", "1");
  ReplaceAll(json, "<number>", "1.5");
  ReplaceAll(json, "<true|false>", "true");
  ReplaceAll(json, "<amount>", "1.25");
  ReplaceAll(json, "\"<YYYY-MM-DD>\"", "\"2024-01-02\"");
  ReplaceAll(json, "<any>", "\"k\"");
  return json;
}

struct ClassRow {
  const wchar_t* classText;
  bool fixture;  // the fixture records what reached it
};

class ReadyCallTexts : public ::testing::TestWithParam<ClassRow> {};

TEST_P(ReadyCallTexts, ReachTheirMembers) {
  const ClassRow& row = GetParam();
  RegisterFixtureServer();
  pelorin::PelorinLibrary library;
  ASSERT_NE(library.Invoke(), nullptr);
  rapidjson::Document document;
  ASSERT_NO_FATAL_FAILURE(Describe(row.classText, document));
  const std::wstring folder = ScratchFolder();
  const std::string path = JsonPath(folder);
  size_t calls = 0;
  for (const rapidjson::Value& member : document["members"].GetArray()) {
    for (const rapidjson::Value& s : member["signatures"].GetArray()) {
      if (!s["callable"].GetBool()) continue;
      const std::string call = s["call"].GetString();
      const size_t space = call.find(' ');
      ASSERT_NE(space, std::string::npos) << call;
      const std::string spec = call.substr(0, space);
      const std::string json = Plausible(call.substr(space + 1), path);
      SCOPED_TRACE(spec + " " + json + " (" + s["kind"].GetString() + ")");
      if (row.fixture) FixtureReset();
      char* out = nullptr;
      const int32_t status = library.Invoke()(spec.c_str(), json.c_str(), &out);
      CoTaskMemFree(out);
      ++calls;
      EXPECT_NE(status, PELORIN_STATUS_NOT_FOUND);
      if (row.fixture) {
        const FixtureCall* last = FixtureLastCall();
        ASSERT_NE(last->sequence, 0u) << "status " << status;
        EXPECT_EQ(last->dispid, s["memberId"].GetInt());
        EXPECT_EQ(last->flags, s["invokeKind"].GetInt());
      } else {
        EXPECT_NE(status, PELORIN_STATUS_BAD_ARGUMENT_COUNT);
        EXPECT_NE(status, PELORIN_STATUS_TYPE_MISMATCH);
      }
    }
  }
  EXPECT_GT(calls, 5u);
  // The scratch folder and whatever the calls made in it.
  const std::string remove = "DeleteFolder|Scripting.FileSystemObject";
  std::string folderJson = JsonPath(folder);
  folderJson.resize(folderJson.size() - 7);  // less \\item"
  folderJson = "[" + folderJson + "\",true]";
  char* out = nullptr;
  library.Invoke()(remove.c_str(), folderJson.c_str(), &out);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, ReadyCallTexts,
    ::testing::Values(ClassRow{L"Pelorin.Fixture", true},
                      ClassRow{L"Scripting.FileSystemObject", false},
                      ClassRow{L"Scripting.Dictionary", false},
                      ClassRow{L"VBScript.RegExp", false}));

}  // namespace
