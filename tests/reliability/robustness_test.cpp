// The robustness run: a long stream of generated and mutated calls through
// the Invoke export of the real Pelorin.dll, against the fixture server and
// two built-in servers. Every call must return a status from the documented
// set, leave *out alone unless it hands back a text, hand back only valid
// CoTaskMem text, and the process must survive.
//
// PELORIN_SEED=<n> repeats a run (the seed is printed at the start),
// PELORIN_ROBUSTNESS_CALLS=<n> sets the number of generated calls,
// PELORIN_ROBUSTNESS_ECHOES=<n> that of texts echoed by the fixture,
// PELORIN_ROBUSTNESS_NUMBERS=<n> and PELORIN_ROBUSTNESS_PRODUCTS=<n> those of
// number texts of every shape and of quick-path products passed in each
// floating-point mode, and PELORIN_ROBUSTNESS_TRACE=1 prints every call
// before it is made.
#include <chrono>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>

#include "automation/type_info_walk.h"
#include "fixture_probe.h"
#include "fixture_registration.h"
#include "tests/reliability/call_generator.h"
#include "tests/support/environment.h"
#include "tests/support/float_modes.h"
#include "tests/support/host_call.h"
#include "tests/support/nearest_double.h"

namespace pelorin::reliability {
namespace {

using test::EnvironmentNumber;

constexpr const char* kDictionaryClsid = "{EE09B103-97E0-11CF-978F-00A02463E06F}";
constexpr const char* kFileSystemClsid = "{0D43FE01-F093-11CF-8940-00A0C9054228}";

// Members of Scripting.FileSystemObject that only compute or read. Every
// other member of that class (those that create, copy, move, delete or open
// files and folders) is never called. GetAbsolutePathName is left out too:
// Wine's copies the full path into a MAX_PATH buffer on its stack and, for a
// longer path, goes on reading and writing that buffer by the length it did
// not get, which crashes the process at random.
const char* const kFileSystemAllowed[] = {
    "BuildPath",   "GetDriveName", "GetParentFolderName", "GetFileName",
    "GetBaseName", "GetExtensionName", "GetTempName",     "DriveExists",
    "FileExists",  "FolderExists",
};

// Names never called whatever the class text says: what the servers above
// and WScript.Shell offer to change files or run programs.
const char* const kAlwaysForbidden[] = {
    "DeleteFile", "DeleteFolder", "CreateTextFile", "CopyFile", "MoveFile",
    "CopyFolder", "MoveFolder",   "CreateFolder",   "OpenTextFile", "Run",
    "Exec",       "RegWrite",     "RegDelete",      "CreateShortcut",
    "GetStandardStream",
};

// The functions of IUnknown and IDispatch, which every dispatch view lists
// first, restricted. The library does not find them by name (status 3), so
// the run calls them like any other.
const char* const kDispatchOwn[] = {
    "QueryInterface", "AddRef", "Release", "GetTypeInfoCount",
    "GetTypeInfo", "GetIDsOfNames", "Invoke",
};

// Fixture members left out of the random stream: Fail returns whatever code
// it is given, MakeString builds a string as long as any number asks and
// Overlap waits as long; CallPelorin would make any call its texts name,
// the forbidden ones included.
const char* const kFixtureLeftOut[] = {"Fail", "MakeString", "Overlap", "CallPelorin"};

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::string Narrow(const OLECHAR* wide) {
  std::string text;
  for (; wide != nullptr && *wide != 0; ++wide) text.push_back(static_cast<char>(*wide));
  return text;
}

// The functions of a class's type information 0, as the library sees them,
// restricted ones included.
std::vector<MemberShape> DiscoverMembers(const CLSID& clsid) {
  std::vector<MemberShape> members;
  Microsoft::WRL::ComPtr<IDispatch> dispatch;
  if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                       reinterpret_cast<void**>(dispatch.GetAddressOf())) != S_OK) {
    return members;
  }
  WalkFunctions(dispatch.Get(), RestrictedFunctions::kVisit,
                [&](ITypeInfo*, const FUNCDESC& desc, BSTR name) {
                  MemberShape member{Narrow(name), {}};
                  for (SHORT k = 0; k < desc.cParams; ++k) {
                    const TYPEDESC& type = desc.lprgelemdescParam[k].tdesc;
                    member.paramTypes.push_back(
                        type.vt == VT_PTR && type.lptdesc != nullptr
                            ? static_cast<VARTYPE>(type.lptdesc->vt | VT_BYREF)
                            : type.vt);
                  }
                  members.push_back(member);
                });
  return members;
}

std::vector<MemberShape> Keep(const std::vector<MemberShape>& members,
                              bool (*keep)(const std::string&)) {
  std::vector<MemberShape> kept;
  for (const MemberShape& m : members) {
    if (keep(m.name)) kept.push_back(m);
  }
  return kept;
}

template <size_t N>
bool Listed(const char* const (&list)[N], const std::string& name) {
  for (const char* entry : list) {
    if (name == entry) return true;
  }
  return false;
}

uint64_t SeedForRun() {
  if (const char* text = std::getenv("PELORIN_SEED")) {
    return std::strtoull(text, nullptr, 0);
  }
  return static_cast<uint64_t>(
      std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<uint64_t>(GetCurrentProcessId()) << 32);
}

std::string Printable(const std::string& text, size_t limit = 160) {
  std::string shown;
  for (size_t i = 0; i < text.size() && shown.size() < limit; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      shown.push_back(static_cast<char>(c));
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  if (shown.size() >= limit) shown += "... (" + std::to_string(text.size()) + " bytes)";
  return shown;
}

std::string Describe(const GeneratedCall& call) {
  return "spec " + (call.nullSpec ? "(null)" : "'" + Printable(call.spec) + "'") +
         " json " + (call.nullJson ? "(null)" : "'" + Printable(call.json) + "'") +
         (call.nullOut ? " out (null)" : "");
}

// Text the library hands back: sequences of one to four bytes with their
// continuation bytes in place, and never a high surrogate in three bytes
// directly followed by a low one (a pair always comes back as its four-byte
// character).
bool IsLibraryUtf8(const char* text) {
  bool afterHigh = false;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
    const int extra = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2
                    : (*p & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return false;
    const bool high = p[0] == 0xED && (p[1] & 0xF0) == 0xA0;
    const bool low = p[0] == 0xED && (p[1] & 0xF0) == 0xB0;
    if (afterHigh && low) return false;
    afterHigh = high;
    ++p;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

std::string StatusName(int32_t status) {
  static const std::map<int32_t, const char*> names = {
      {0, "0 (ok)"}, {1, "1 (no class text / S_FALSE)"}, {3, "3 (bad text / no method)"},
      {4, "4 (no text form)"},
      {E_INVALIDARG, "E_INVALIDARG"}, {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_POINTER, "E_POINTER"}, {E_UNEXPECTED, "E_UNEXPECTED"}, {E_FAIL, "E_FAIL"},
      {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"}, {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
      {DISP_E_EXCEPTION, "DISP_E_EXCEPTION"}, {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT"},
      {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL"},
      {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE"}, {DISP_E_BADINDEX, "DISP_E_BADINDEX"},
      {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND"},
      {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME"}, {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND"},
  };
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
  const auto found = names.find(status);
  return found != names.end() ? std::string(found->second) + " " + hex : hex;
}

// Every status a call may end with: the library's own, and what the
// servers' IDispatch::Invoke returns for the members the run calls.
const std::set<int32_t>& DocumentedStatuses() {
  static const std::set<int32_t> statuses = {
      0, 1, 3, 4, E_INVALIDARG, E_OUTOFMEMORY, E_POINTER, DISP_E_TYPEMISMATCH,
      DISP_E_OVERFLOW,
      // from the servers
      DISP_E_EXCEPTION, DISP_E_BADPARAMCOUNT, DISP_E_PARAMNOTOPTIONAL,
      DISP_E_BADVARTYPE, DISP_E_BADINDEX, DISP_E_MEMBERNOTFOUND,
  };
  return statuses;
}

// The call being made, for the crash report.
const GeneratedCall* g_current = nullptr;
uint64_t g_seed = 0;

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* info) {
  std::fprintf(stderr, "robustness: crashed (exception 0x%08lX) with seed %llu at %s\n",
               info->ExceptionRecord->ExceptionCode,
               static_cast<unsigned long long>(g_seed),
               g_current != nullptr ? Describe(*g_current).c_str() : "(no call)");
  std::fflush(stderr);
  return EXCEPTION_CONTINUE_SEARCH;
}

class CallLog {
 public:
  explicit CallLog(PelorinInvokeFunction invoke) : invoke_(invoke) {}

  // Makes the call and checks what came back; a handed-back text is copied
  // into `text` (when given) before it is freed. Returns the status.
  int32_t Call(const GeneratedCall& call, std::string* text = nullptr) {
    static char sentinel[] = "sentinel";
    char* out = sentinel;
    g_current = &call;
    if (trace_) std::printf("call %lld: %s\n", static_cast<long long>(calls_), Describe(call).c_str());
    const int32_t status = invoke_(call.nullSpec ? nullptr : call.spec.c_str(),
                                   call.nullJson ? nullptr : call.json.c_str(),
                                   call.nullOut ? nullptr : &out);
    g_current = nullptr;
    ++calls_;
    ++statuses_[status];

    if (DocumentedStatuses().count(status) == 0) {
      Fault("undocumented status " + StatusName(status), call);
    }
    if ((call.nullSpec || call.nullOut) && status != E_POINTER) {
      Fault("null pointer gave " + StatusName(status), call);
    }
    if (out == sentinel) return status;
    ++texts_;
    if (status != 0) Fault("*out written with status " + StatusName(status), call);
    if (malloc_->DidAlloc(out) != 1) {
      Fault("*out is not a CoTaskMem block", call);
      return status;
    }
    textBytes_ += std::strlen(out);
    if (!IsLibraryUtf8(out)) Fault("result text is not well-formed", call);
    if (text != nullptr) *text = out;
    CoTaskMemFree(out);
    return status;
  }

  void Print() const {
    std::printf("robustness: %lld calls, %lld texts handed back (%lld bytes), %lld faults\n",
                static_cast<long long>(calls_), static_cast<long long>(texts_),
                static_cast<long long>(textBytes_), static_cast<long long>(faults_));
    for (const auto& [status, count] : statuses_) {
      std::printf("  %-40s %lld\n", StatusName(status).c_str(), static_cast<long long>(count));
    }
  }

  int64_t Calls() const { return calls_; }
  int64_t Faults() const { return faults_; }
  void Trace(bool on) { trace_ = on; }
  void SetMalloc(IMalloc* malloc) { malloc_ = malloc; }

 private:
  void Fault(const std::string& what, const GeneratedCall& call) {
    if (faults_++ < 20) ADD_FAILURE() << what << " for " << Describe(call);
  }

  PelorinInvokeFunction invoke_;
  IMalloc* malloc_ = nullptr;
  bool trace_ = false;
  int64_t calls_ = 0;
  int64_t texts_ = 0;
  int64_t textBytes_ = 0;
  int64_t faults_ = 0;
  std::map<int32_t, int64_t> statuses_;
};

// One character (or a lone surrogate value) in its shortest UTF-8 form.
void AppendUtf8(std::string& text, char32_t value) {
  if (value < 0x80) {
    text.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (value >> 6)));
    text.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | (value >> 12)));
    text.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (value >> 18)));
    text.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

bool IsHigh(char32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLow(char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// 16-bit units as the library writes them back: a high surrogate followed
// by a low one as their character, every other unit on its own.
std::string EncodeUnits(const std::u32string& units) {
  std::string text;
  for (size_t i = 0; i < units.size(); ++i) {
    if (IsHigh(units[i]) && i + 1 < units.size() && IsLow(units[i + 1])) {
      AppendUtf8(text, 0x10000 + (units[i] - 0xD800) * 0x400 + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(text, units[i]);
    }
  }
  return text;
}

// A text of 16-bit units without U+0000, as the UTF-8 the library gives
// back and as the JSON string that carries it. Lengths run across the sizes
// the library keeps in buffers of its own; ASCII comes in runs; characters
// beyond U+FFFF are written in four bytes or as a pair of escapes, and
// single surrogates in three bytes of their own (so that one can meet
// another of the other kind).
void RandomEchoText(std::mt19937_64& random, std::string& utf8, std::string& json) {
  const size_t count = random() % 4 == 0 ? random() % 700 : random() % 160;
  std::u32string units;
  json = "\"";
  while (units.size() < count) {
    const uint64_t pick = random() % 100;
    char32_t unit;
    if (pick < 58) {
      unit = 0x20 + random() % 0x5F;
    } else if (pick < 70) {
      unit = 0x80 + random() % 0x780;
    } else if (pick < 90) {
      unit = 0x800 + random() % 0xF800;
    } else if (pick < 93) {
      unit = 0xD800 + random() % 0x800;
    } else if (pick < 96) {
      const char32_t value = 0x10000 + random() % 0x100000;
      const char32_t high = 0xD800 + (value - 0x10000) / 0x400;
      const char32_t low = 0xDC00 + (value - 0x10000) % 0x400;
      units.push_back(high);
      units.push_back(low);
      if (random() % 2) {
        AppendUtf8(json, value);
      } else {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "\\u%04X\\u%04X", static_cast<unsigned>(high),
                      static_cast<unsigned>(low));
        json += escaped;
      }
      continue;
    } else {
      unit = 1 + random() % 0x1F;
    }
    const size_t run = unit < 0x80 ? 1 + random() % 24 : 1;
    for (size_t r = 0; r < run && units.size() < count; ++r) {
      units.push_back(unit);
      if (unit < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
        json += escaped;
      } else if (unit == '"' || unit == '\\') {
        json += '\\';
        json += static_cast<char>(unit);
      } else {
        AppendUtf8(json, unit);
      }
    }
  }
  json += "\"";
  utf8 = EncodeUnits(units);
}

std::vector<std::string> ClassTexts(const char* progId, const char* clsid) {
  return {progId, clsid, Lower(clsid)};
}

TEST(Robustness, GeneratedAndMutatedCallsGetDocumentedStatuses) {
  RegisterFixtureServer();
  const PelorinInvokeFunction invoke = test::ProcessInvoke();
  ASSERT_NE(invoke, nullptr) << "Pelorin.dll or its Invoke export not found";
  ASSERT_GE(CoInitialize(nullptr), 0);
  Microsoft::WRL::ComPtr<IMalloc> malloc;
  ASSERT_EQ(CoGetMalloc(1, malloc.GetAddressOf()), S_OK);

  CLSID dictionaryClsid = {}, fileSystemClsid = {};
  ASSERT_EQ(CLSIDFromString(L"{EE09B103-97E0-11CF-978F-00A02463E06F}", &dictionaryClsid), S_OK);
  ASSERT_EQ(CLSIDFromString(L"{0D43FE01-F093-11CF-8940-00A0C9054228}", &fileSystemClsid), S_OK);

  const std::vector<MemberShape> fileSystemMembers = DiscoverMembers(fileSystemClsid);
  std::vector<std::string> forbidden(std::begin(kAlwaysForbidden), std::end(kAlwaysForbidden));
  for (const MemberShape& m : fileSystemMembers) {
    if (!Listed(kFileSystemAllowed, m.name) && !Listed(kDispatchOwn, m.name)) {
      forbidden.push_back(m.name);
    }
  }

  std::vector<ClassShape> classes;
  classes.push_back({ClassTexts(PELORIN_FIXTURE_PROGID, PELORIN_FIXTURE_CLSID),
                     Keep(DiscoverMembers(kFixtureClsid), [](const std::string& n) {
                       return !Listed(kFixtureLeftOut, n);
                     })});
  classes.push_back({ClassTexts("Scripting.Dictionary", kDictionaryClsid),
                     DiscoverMembers(dictionaryClsid)});
  classes.push_back({ClassTexts("Scripting.FileSystemObject", kFileSystemClsid),
                     Keep(fileSystemMembers, [](const std::string& n) {
                       return Listed(kFileSystemAllowed, n);
                     })});
  // Half the weight on the fixture, whose members cover every type.
  classes.push_back(classes[0]);
  classes.push_back(classes[0]);
  for (const ClassShape& c : classes) {
    ASSERT_FALSE(c.members.empty()) << c.classTexts[0] << " has no members";
  }

  g_seed = SeedForRun();
  std::printf("robustness: seed %llu (repeat with PELORIN_SEED=%llu)\n",
              static_cast<unsigned long long>(g_seed),
              static_cast<unsigned long long>(g_seed));
  std::fflush(stdout);
  SetUnhandledExceptionFilter(ReportCrash);

  CallLog run(invoke);
  run.SetMalloc(malloc.Get());
  run.Trace(EnvironmentNumber("PELORIN_ROBUSTNESS_TRACE", 0) != 0);
  const auto start = std::chrono::steady_clock::now();

  // Every JSON kind against every parameter of every member, the others
  // given fitting values.
  for (size_t c = 0; c < 3; ++c) {
    for (const MemberShape& member : classes[c].members) {
      for (size_t k = 0; k < member.paramTypes.size(); ++k) {
        for (const std::string& sample : KindSamples()) {
          GeneratedCall call;
          call.spec = member.name + "|" + classes[c].classTexts[0];
          call.json = "[";
          for (size_t j = 0; j < member.paramTypes.size(); ++j) {
            call.json += (j ? "," : "") +
                         (j == k ? sample : FittingValue(member.paramTypes[j]));
          }
          call.json += "]";
          if (!IsForbiddenCall(call.spec, forbidden)) run.Call(call);
        }
      }
    }
  }
  const int64_t systematic = run.Calls();

  // Texts there and back: what the fixture echoes must come back unchanged.
  std::mt19937_64 echoRandom(g_seed ^ 0x9E3779B97F4A7C15ull);
  const long echoes = EnvironmentNumber("PELORIN_ROBUSTNESS_ECHOES", 20000);
  int64_t echoMismatches = 0;
  for (long i = 0; i < echoes; ++i) {
    std::string expected;
    std::string argument;
    RandomEchoText(echoRandom, expected, argument);
    GeneratedCall call;
    call.spec = std::string(i % 2 ? "EchoVariant|" : "EchoString|") + PELORIN_FIXTURE_PROGID;
    call.json = "[" + argument + "]";
    std::string text;
    const int32_t status = run.Call(call, &text);
    if ((status != 0 || text != expected) && echoMismatches++ < 10) {
      ADD_FAILURE() << "echo of " << expected.size() << " bytes came back as status "
                    << StatusName(status) << " with " << text.size() << " bytes: "
                    << Printable(text) << " for " << Describe(call);
    }
  }

  const long generated = EnvironmentNumber("PELORIN_ROBUSTNESS_CALLS", 100000);
  CallGenerator generator(g_seed, classes);
  int64_t refused = 0;
  for (long i = 0; i < generated; ++i) {
    const GeneratedCall call = generator.Next();
    if (IsForbiddenCall(call.spec, forbidden)) {
      ++refused;
      continue;
    }
    run.Call(call);
    // The dictionaries keep what Add gives them; empty them now and then.
    if (i % 512 == 0) {
      for (const std::string& text : classes[1].classTexts) {
        GeneratedCall empty;
        empty.spec = "RemoveAll|" + text;
        empty.json = "[]";
        run.Call(empty);
      }
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  run.Print();
  std::printf("robustness: %lld systematic calls (every JSON kind at every parameter), "
              "%ld texts echoed (%lld changed on the way), "
              "%ld generated (%lld refused as file-changing), %.1f s, %.1f us per call\n",
              static_cast<long long>(systematic), echoes,
              static_cast<long long>(echoMismatches), generated,
              static_cast<long long>(refused), seconds,
              seconds * 1e6 / static_cast<double>(run.Calls()));
  EXPECT_EQ(run.Faults(), 0) << "seed " << g_seed;
  EXPECT_EQ(echoMismatches, 0) << "seed " << g_seed;
}

// A JSON number with a fraction or an exponent, of the shapes a quick
// reading takes apart: mostly a short mantissa and an exponent up to 25 away
// from zero, sometimes a wide one; a point somewhere in the digits now and
// then. Its value lies between 10^-300 and 10^300.
std::string RandomNumberText(std::mt19937_64& random) {
  const int digitCount = 1 + static_cast<int>(random() % 17);
  std::string digits(1, static_cast<char>('1' + random() % 9));
  while (static_cast<int>(digits.size()) < digitCount) {
    digits += static_cast<char>('0' + random() % 10);
  }
  const bool wide = random() % 4 == 0;
  int exponent = wide ? static_cast<int>(random() % 601) - 300 - digitCount
                      : static_cast<int>(random() % 51) - 25;
  std::string text = random() % 3 == 0 ? "-" : "";
  if (random() % 3 == 0 && digitCount > 1) {
    // d.ddd with the exponent made up for the digits after the point.
    const size_t point = 1 + random() % (digits.size() - 1);
    text += digits.substr(0, point) + "." + digits.substr(point);
    exponent += static_cast<int>(digits.size() - point);
  } else {
    text += digits;
  }
  return text + (random() % 2 ? "e" : "E") + std::to_string(exponent);
}

// What the quick path of a reading multiplies in floating point: a mantissa
// of 10 to 16 digits below 2^53 times 10^1 to 10^22. One such product in a
// few thousand is rounded twice by x87 arithmetic at 64-bit precision.
std::string RandomProductText(std::mt19937_64& random) {
  const uint64_t mantissa = 1000000000 + random() % ((uint64_t{1} << 53) - 1000000000);
  return std::to_string(mantissa) + "e" + std::to_string(1 + random() % 22);
}

// An amount of up to 14 integer digits and up to 6 fraction digits.
std::string RandomAmountText(std::mt19937_64& random) {
  std::string text = random() % 3 == 0 ? "-" : "";
  const int wholeDigits = static_cast<int>(random() % 15);
  text += wholeDigits == 0 ? "0" : std::string(1, static_cast<char>('1' + random() % 9));
  for (int i = 1; i < wholeDigits; ++i) text += static_cast<char>('0' + random() % 10);
  text += '.';
  for (int i = 0, n = 1 + static_cast<int>(random() % 6); i < n; ++i) {
    text += static_cast<char>('0' + random() % 10);
  }
  return text;
}

// Units of 1/10000 for `value`: the product rounded once to double, then to
// the nearest integer, ties to even. Worked out in the IEEE mode, whatever
// mode the caller is in: the x87's included, which _controlfp leaves alone
// on x64 and the runtime's nearbyint rounds with there.
int64_t ExpectedUnits(double value) {
  const unsigned mode = _controlfp(0, 0);
  uint16_t x87;
  asm volatile("fnstcw %0" : "=m"(x87) : : "memory");
  _controlfp(_PC_53 | _RC_NEAR | _DN_SAVE, _MCW_PC | _MCW_RC | _MCW_DN);
  fesetround(FE_TONEAREST);
  volatile double product = value * 10000;
  const double units = std::nearbyint(product);
  _controlfp(mode, _MCW_PC | _MCW_RC | _MCW_DN);
  asm volatile("fldcw %0" : : "m"(x87) : "memory");
  return static_cast<int64_t>(units);
}

// The fixture records the bits of every argument as it arrived; each number
// text must arrive as its nearest double (checked with integer arithmetic
// only) and each amount in the units its double gives, in every mode a host
// may run the floating-point unit in, the modes of a MinGW-built host (x87
// at 64-bit precision) and of an MSVC-built one (53-bit) among them; and no
// call may change the control words.
TEST(Robustness, NumbersArriveAsTheirNearestDoubleInEveryHostMode) {
  RegisterFixtureServer();
  ASSERT_NE(test::ProcessInvoke(), nullptr);
  const uint64_t seed = SeedForRun();
  std::printf("robustness: numbers with seed %llu (repeat with PELORIN_SEED=%llu)\n",
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
  const long numbers = EnvironmentNumber("PELORIN_ROBUSTNESS_NUMBERS", 3000);
  const long products = EnvironmentNumber("PELORIN_ROBUSTNESS_PRODUCTS", 10000);
  std::mt19937_64 random(seed);
  for (const test::HostMode& hostMode : test::kHostModes) {
    const test::ScopedHostMode mode(hostMode);
    if (!mode.Took()) continue;
    int64_t wrong = 0, wrongUnits = 0, changedModes = 0;
    for (long i = 0; i < numbers + products; ++i) {
      const bool isAmount = i < numbers && i % 4 == 3;
      const std::string text = i >= numbers ? RandomProductText(random)
                               : isAmount   ? RandomAmountText(random)
                                            : RandomNumberText(random);
      const test::FloatState before = test::ReadFloatState();
      FixtureReset();
      const test::Outcome real = test::CallPelorin("TakeR8|" PELORIN_FIXTURE_PROGID, "[" + text + "]");
      double value;
      std::memcpy(&value, &FixtureLastCall()->args[0].rawData, sizeof value);
      const bool arrived = real.status == 0 && FixtureLastCall()->sequence == 1;
      if ((!arrived || !test::IsNearestDouble(text, value)) && wrong++ < 5) {
        ADD_FAILURE() << hostMode.name << ": " << text << " arrived as " << std::hexfloat
                      << value << " (status " << real.status << ")";
      }
      if (isAmount) {
        FixtureReset();
        const test::Outcome amount =
            test::CallPelorin("TakeCy|" PELORIN_FIXTURE_PROGID, "[" + text + "]");
        const int64_t units = static_cast<int64_t>(FixtureLastCall()->args[0].rawData);
        if ((amount.status != 0 || units != ExpectedUnits(value)) && wrongUnits++ < 5) {
          ADD_FAILURE() << hostMode.name << ": " << text << " arrived as " << units
                        << " units, not " << ExpectedUnits(value);
        }
      }
      if (test::ReadFloatState() != before && changedModes++ < 5) {
        ADD_FAILURE() << hostMode.name << ": " << text << " changed the control words from "
                      << Describe(before) << " to " << Describe(test::ReadFloatState());
      }
    }
    std::printf("robustness: %-26s %ld texts, %lld not their nearest double, %lld amounts "
                "wrong, %lld calls changed the control words\n",
                hostMode.name, numbers + products, static_cast<long long>(wrong),
                static_cast<long long>(wrongUnits), static_cast<long long>(changedModes));
  }
}

}  // namespace
}  // namespace pelorin::reliability
