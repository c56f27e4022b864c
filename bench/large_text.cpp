#include "bench/large_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <wrl/client.h>
#include <rapidjson/document.h>

#include "automation/scoped_bstr.h"
#include "automation/scoped_variant.h"
#include "bench/direct_calls.h"
#include "bench/stopwatch.h"
#include "pelorin_loader.h"
#include "text/utf.h"
#include "text/utf_encoder.h"

namespace pelorin::bench {
namespace {

constexpr size_t kUnits = 1048576;
constexpr double kBatchMicros = 15000;
const char kDictionary[] = "Scripting.Dictionary";

// The ways a large-text case is made.
enum LargePath {
  kThroughInvoke,  // (1) the export of Pelorin.dll
  kWithSystem,     // (5) the same COM work made directly, with the system's converters
  kCallAlone,      // (6) that COM work without any conversion
  kFreshBuffer,    // (7) results only: the host's buffer alone, every byte written
  kThroughBefore,  // (1) again, by another Pelorin.dll (before\ beside the benchmark), if any
  kLargePathCount
};

// The texts: 1,048,576 units each, every one but the mixed text of one
// UTF-8 length.
struct Script {
  const char* name;
  std::wstring (*make)();
};

std::wstring Ascii() {
  std::wstring text(kUnits, L' ');
  for (size_t i = 0; i < kUnits; ++i) text[i] = static_cast<wchar_t>(L'a' + i % 26);
  return text;
}

std::wstring TwoByte() {
  std::wstring text(kUnits, L' ');
  for (size_t i = 0; i < kUnits; ++i) text[i] = static_cast<wchar_t>(0xC0 + i % 64);
  return text;
}

std::wstring ThreeByte() {
  std::wstring text(kUnits, L' ');
  for (size_t i = 0; i < kUnits; ++i) text[i] = static_cast<wchar_t>(0x65E5 + i % 2048);
  return text;
}

// Surrogate pairs: characters from U+1F600 on, four UTF-8 bytes each.
std::wstring FourByte() {
  std::wstring text(kUnits, L' ');
  for (size_t i = 0; i + 1 < kUnits; i += 2) {
    text[i] = 0xD83D;
    text[i + 1] = static_cast<wchar_t>(0xDE00 + (i / 2) % 64);
  }
  return text;
}

// Prose of mostly ASCII words with accented letters, CJK and an emoji: the
// words of one sentence in an order drawn afresh for each word (a fixed
// seed, so every run times the same text). Prose does not repeat itself
// every few dozen units, so neither may the text, or a branch predictor
// learns the whole pattern and times a kind of text no host sends.
std::wstring Mixed() {
  const wchar_t* const words[] = {
      L"Gr\u00FC\u00DFe", L"aus", L"Z\u00FCrich,", L"caf\u00E9", L"cr\u00E8me:",
      L"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8", L"\xD83D\xDE00", L"and",
      L"plain", L"ASCII", L"words", L"between", L"them."};
  constexpr size_t kWords = sizeof words / sizeof words[0];
  std::wstring text;
  text.reserve(kUnits + 32);
  uint32_t state = 20240601;
  while (text.size() < kUnits) {
    state = state * 1664525u + 1013904223u;  // a linear congruential generator
    text += words[(state >> 16) % kWords];
    text += L' ';
  }
  text.resize(kUnits);
  if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.back() = L'.';
  return text;
}

const Script kScripts[] = {
    {"ASCII", Ascii},
    {"two-byte", TwoByte},
    {"three-byte", ThreeByte},
    {"four-byte (pairs)", FourByte},
    {"mixed", Mixed},
};

std::string SystemUtf8(const std::wstring& wide) {
  const int units = static_cast<int>(wide.size());
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string narrow(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, narrow.data(), bytes, nullptr, nullptr);
  return narrow;
}

// The texts hold no quotation mark, backslash or control character, so a
// JSON string is the text between quotes.
std::string JsonString(const std::string& utf8) { return "\"" + utf8 + "\""; }

// A BSTR of a string value of the parsed text, through the system's
// converter.
BSTR SystemBstr(const char* utf8, int bytes) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8, bytes, nullptr, 0);
  BSTR bstr = SysAllocStringLen(nullptr, units);
  if (bstr != nullptr) MultiByteToWideChar(CP_UTF8, 0, utf8, bytes, bstr, units);
  return bstr;
}

// Both strings of a parsed ["key", "item"] or ["key"], converted.
bool ParseAndConvert(const std::string& json, ScopedVariant& key, ScopedVariant& item) {
  rapidjson::Document document;
  document.Parse(json.c_str());
  if (document.HasParseError() || !document.IsArray() || document.Empty()) return false;
  for (rapidjson::SizeType i = 0; i < document.Size(); ++i) {
    ScopedVariant& target = i == 0 ? key : item;
    const rapidjson::Value& value = document[i];
    VARIANT* v = target.Receive();
    v->vt = VT_BSTR;
    v->bstrVal = SystemBstr(value.GetString(), static_cast<int>(value.GetStringLength()));
  }
  return true;
}

void SetBstr(ScopedVariant& target, const std::wstring& text) {
  VARIANT* v = target.Receive();
  v->vt = VT_BSTR;
  v->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

class LargeCase {
 public:
  LargeCase(std::string label, bool result, std::wstring wide, PelorinInvokeFunction exported,
            PelorinInvokeFunction before, IDispatch* object)
      : label_(std::move(label)), result_(result), wide_(std::move(wide)),
        utf8_(SystemUtf8(wide_)), exported_(exported), before_(before), object_(object) {}

  const std::string& Label() const { return label_; }
  const std::vector<std::string>& Problems() const { return problems_; }
  size_t Units() const { return wide_.size(); }
  size_t Bytes() const { return utf8_.size(); }
  bool IsResult() const { return result_; }
  const std::wstring& Wide() const { return wide_; }

  // Stores the item in both dictionaries (for a result case) under its own
  // key and checks every path once.
  void Prepare(int index) {
    key_ = result_ ? "r" + std::to_string(index) : "k";
    keyJson_ = "[" + JsonString(key_) + "]";
    addJson_ = "[" + JsonString(key_) + "," + JsonString(utf8_) + "]";
    wideKey_.assign(key_.begin(), key_.end());
    if (result_) {
      if (CallInvoke("Add", addJson_, nullptr) != 0) problems_.push_back("Invoke Add failed");
      // Each DLL keeps a dictionary of its own.
      std::string before;
      if (before_ != nullptr && (CallInvoke("Add", addJson_, nullptr, before_) != 0 ||
                                 CallInvoke("Item", keyJson_, &before, before_) != 0 ||
                                 before != utf8_)) {
        problems_.push_back("the other Pelorin.dll gave another text than the system's converter");
      }
      if (AddAlone() != S_OK) problems_.push_back("the direct Add failed");
      std::string text;
      if (CallInvoke("Item", keyJson_, &text) != 0 || text != utf8_) {
        problems_.push_back("Invoke gave another text than the system's converter");
      }
    } else {
      // The item goes in through Invoke and comes back out through it.
      std::string text;
      if (CallInvoke("Add", addJson_, nullptr) != 0 || CallInvoke("Item", keyJson_, &text) != 0 ||
          text != utf8_ || CallInvoke("Remove", keyJson_, nullptr) != 0) {
        problems_.push_back("the item did not come back from Invoke as it went in");
      }
    }
    for (int p = 0; p < kLargePathCount; ++p) {
      if (Call(static_cast<LargePath>(p)) != S_OK) {
        problems_.push_back("path (" + std::to_string(p) + ") failed");
      }
    }
  }

  void Calibrate() {
    for (int p = 0; p < kLargePathCount; ++p) {
      const double one = TimeBatch(static_cast<LargePath>(p), 1);
      batch_[p] = static_cast<int>(std::clamp(kBatchMicros / std::max(one, 1.0), 2.0, 1000.0));
      fastest_[p] = one;
    }
  }

  void RunRound(int round) {
    for (int j = 0; j < kLargePathCount; ++j) {
      const auto p = static_cast<LargePath>((round + j) % kLargePathCount);
      fastest_[p] = std::min(fastest_[p], TimeBatch(p, batch_[p]));
    }
  }

  double Fastest(LargePath p) const { return fastest_[p]; }

 private:
  // Invoke through the export; the result text, if asked for, is copied out.
  int32_t CallInvoke(const char* method, const std::string& json, std::string* text,
                     PelorinInvokeFunction exported = nullptr) {
    const std::string spec = std::string(method) + "|" + kDictionary;
    char* out = nullptr;
    const int32_t status = (exported != nullptr ? exported : exported_)(spec.c_str(), json.c_str(), &out);
    if (text != nullptr) *text = out != nullptr ? out : "";
    if (out != nullptr) CoTaskMemFree(out);
    return status;
  }

  HRESULT AddAlone() {
    ScopedVariant args[2];
    SetBstr(args[1], wideKey_);
    SetBstr(args[0], wide_);
    return DirectCall(object_, L"Add", DISPATCH_METHOD, ArgsOf(args), 2, nullptr);
  }

  static VARIANTARG* ArgsOf(ScopedVariant* args) {
    static_assert(sizeof(ScopedVariant) == sizeof(VARIANT), "an array of them is VARIANTs");
    return reinterpret_cast<VARIANTARG*>(args);
  }

  // Item: the key made from ready wide text (every path needs that BSTR),
  // the result's text converted by the system into a CoTaskMemAlloc buffer
  // as a host would receive it, or left alone.
  HRESULT ItemDirect(bool convert) {
    ScopedVariant key;
    SetBstr(key, wideKey_);
    ScopedVariant result;
    const HRESULT hr = DirectCall(object_, L"Item", DISPATCH_METHOD | DISPATCH_PROPERTYGET,
                                  ArgsOf(&key), 1, result.Receive());
    if (hr != S_OK || !convert) return hr;
    const BSTR units = result.Get()->bstrVal;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, units, -1, nullptr, 0, nullptr, nullptr);
    void* buffer = CoTaskMemAlloc(bytes);
    if (buffer == nullptr) return E_OUTOFMEMORY;
    WideCharToMultiByte(CP_UTF8, 0, units, -1, static_cast<char*>(buffer), bytes, nullptr,
                        nullptr);
    CoTaskMemFree(buffer);
    return S_OK;
  }

  // A CoTaskMemAlloc buffer of the result text's size with every byte
  // written once, then freed: what handing over the text costs at the least,
  // whatever converts it. Writing each page once costs most of it (a fresh
  // page's first write); the rest is writing the bytes.
  HRESULT FreshBuffer() {
    auto* buffer = static_cast<char*>(CoTaskMemAlloc(utf8_.size() + 1));
    if (buffer == nullptr) return E_OUTOFMEMORY;
    std::memset(buffer, 'x', utf8_.size() + 1);
    CoTaskMemFree(buffer);
    return S_OK;
  }

  // Add then Remove: the strings from a default parse of the parameter
  // texts and the system's converter, or made from ready wide text.
  HRESULT AddRemoveDirect(bool convert) {
    ScopedVariant args[2];
    if (convert) {
      if (!ParseAndConvert(addJson_, args[1], args[0])) return E_FAIL;
    } else {
      SetBstr(args[1], wideKey_);
      SetBstr(args[0], wide_);
    }
    HRESULT hr = DirectCall(object_, L"Add", DISPATCH_METHOD, ArgsOf(args), 2, nullptr);
    if (hr != S_OK) return hr;
    args[0].Reset();
    args[1].Reset();
    ScopedVariant none;
    if (convert) {
      if (!ParseAndConvert(keyJson_, args[0], none)) return E_FAIL;
    } else {
      SetBstr(args[0], wideKey_);
    }
    return DirectCall(object_, L"Remove", DISPATCH_METHOD, ArgsOf(args), 1, nullptr);
  }

  HRESULT Call(LargePath path) {
    switch (path) {
      case kThroughInvoke:
        if (result_) return CallInvoke("Item", keyJson_, nullptr) == 0 ? S_OK : E_FAIL;
        if (CallInvoke("Add", addJson_, nullptr) != 0) return E_FAIL;
        return CallInvoke("Remove", keyJson_, nullptr) == 0 ? S_OK : E_FAIL;
      case kWithSystem:
        return result_ ? ItemDirect(true) : AddRemoveDirect(true);
      case kCallAlone:
        return result_ ? ItemDirect(false) : AddRemoveDirect(false);
      case kFreshBuffer:
        return result_ ? FreshBuffer() : S_OK;
      case kThroughBefore:
        if (before_ == nullptr) return S_OK;
        if (result_) return CallInvoke("Item", keyJson_, nullptr, before_) == 0 ? S_OK : E_FAIL;
        if (CallInvoke("Add", addJson_, nullptr, before_) != 0) return E_FAIL;
        return CallInvoke("Remove", keyJson_, nullptr, before_) == 0 ? S_OK : E_FAIL;
      default:
        return E_FAIL;
    }
  }

  double TimeBatch(LargePath path, int calls) {
    const double start = NowMicros();
    for (int i = 0; i < calls; ++i) Call(path);
    return (NowMicros() - start) / calls;
  }

  std::string label_;
  bool result_;
  std::wstring wide_;
  std::string utf8_;
  PelorinInvokeFunction exported_;
  PelorinInvokeFunction before_;
  IDispatch* object_;
  std::string key_, keyJson_, addJson_;
  std::wstring wideKey_;
  std::vector<std::string> problems_;
  int batch_[kLargePathCount] = {};
  double fastest_[kLargePathCount] = {};
};

void PrintTable(const std::vector<std::unique_ptr<LargeCase>>& cases, int rounds, bool before) {
  std::printf(
      "\nLarge texts: a Scripting.Dictionary item of %zu UTF-16 units, the fastest\n"
      "batch of %d interleaved rounds, milliseconds per call.\n\n"
      "  (1) Invoke   through the export: Item, or Add and then Remove\n"
      "  (5) system   the same calls made directly (two walks of the type\n"
      "               information, GetIDsOfNames, IDispatch::Invoke) with the\n"
      "               system's converters: the result through WideCharToMultiByte\n"
      "               into a CoTaskMemAlloc buffer; the parameter texts through a\n"
      "               default RapidJSON parse and MultiByteToWideChar into BSTRs\n"
      "  (6) alone    the same calls without conversion: BSTRs made from ready\n"
      "               wide text, the result cleared unread\n"
      "  (7) buffer   results only: a CoTaskMemAlloc buffer of the text's UTF-8\n"
      "               size with every byte written once, then freed (fresh memory\n"
      "               on every call here), the least any conversion must spend\n"
      "  1/5 is the goal's ratio (at most 1); conv = (1)-(6), what Invoke's own\n"
      "  work costs, also per unit and as a share of the call alone.\n%s\n",
      kUnits, rounds,
      before ? "  (1b) Invoke  through the export of before\\Pelorin.dll, in the same rounds;\n"
               "  conv b = (1b)-(6), and after/before the ratio of the two convs.\n"
             : "");
  std::printf("%-32s %9s %9s %9s %7s %8s %8s %8s %8s", "large text case", "(1)", "(5)",
              "(6)", "1/5", "conv", "ns/unit", "conv/(6)", "(7)");
  if (before) std::printf(" %9s %8s %8s", "(1b)", "conv b", "aft/bef");
  std::printf("\n");
  for (const auto& c : cases) {
    const double invoke = c->Fastest(kThroughInvoke) / 1000;
    const double system = c->Fastest(kWithSystem) / 1000;
    const double alone = c->Fastest(kCallAlone) / 1000;
    const double conversion = invoke - alone;
    char buffer[16] = "-";
    if (c->IsResult()) std::snprintf(buffer, sizeof buffer, "%.3f", c->Fastest(kFreshBuffer) / 1000);
    std::printf("%-32s %9.3f %9.3f %9.3f %7.3f %8.3f %8.2f %8.3f %8s", c->Label().c_str(),
                invoke, system, alone, invoke / system, conversion,
                conversion * 1e6 / static_cast<double>(c->Units()), conversion / alone, buffer);
    if (before) {
      const double old = c->Fastest(kThroughBefore) / 1000;
      std::printf(" %9.3f %8.3f %8.3f", old, old - alone, conversion / (old - alone));
    }
    std::printf("%s\n", c->Problems().empty() ? "" : "  !");
  }
  for (const auto& c : cases) {
    for (const std::string& problem : c->Problems()) {
      std::printf("  %s: %s\n", c->Label().c_str(), problem.c_str());
    }
  }
  std::fflush(stdout);
}

// The encoder alone on each result's text, with each kernel the processor
// has, into one buffer of the worst-case size written once beforehand (so
// no fresh pages are timed): the fastest of `rounds` encodings.
void PrintKernelTable(const std::vector<std::unique_ptr<LargeCase>>& cases, int rounds) {
  const unsigned features = utf_encoder::ProcessorFeatures();
  std::printf("\nThe encoder alone, each kernel the processor has (the one Invoke uses: %s),\n"
              "on each result's text into a warm buffer: milliseconds, fastest of %d.\n\n",
              utf_encoder::ChosenKernel().name, rounds);
  std::printf("%-32s", "kernel");
  for (size_t k = 0; k < utf_encoder::kKernelCount; ++k) {
    if (utf_encoder::CanRun(*utf_encoder::kKernels[k], features)) {
      std::printf(" %9s", utf_encoder::kKernels[k]->name);
    }
  }
  std::printf("\n");
  for (const auto& c : cases) {
    if (!c->IsResult()) continue;
    const std::u16string_view wide(reinterpret_cast<const char16_t*>(c->Wide().data()),
                                   c->Wide().size());
    std::vector<char> buffer(kMaxUtf8PerUnit * wide.size() + 1, 'x');
    std::printf("%-32s", c->Label().c_str());
    for (size_t k = 0; k < utf_encoder::kKernelCount; ++k) {
      const utf_encoder::Kernel& kernel = *utf_encoder::kKernels[k];
      if (!utf_encoder::CanRun(kernel, features)) continue;
      double fastest = 1e300;
      for (int round = 0; round < rounds; ++round) {
        size_t units = 0;
        const double start = NowMicros();
        utf_encoder::Encode(kernel, wide, buffer.data(), true, units);
        fastest = std::min(fastest, NowMicros() - start);
      }
      std::printf(" %9.3f", fastest / 1000);
    }
    std::printf("\n");
  }
  std::fflush(stdout);
}

}  // namespace

void RunLargeTexts(PelorinInvokeFunction exported, int rounds, const std::string& only) {
  CLSID clsid;
  Microsoft::WRL::ComPtr<IDispatch> dictionary;
  if (CLSIDFromProgID(L"Scripting.Dictionary", &clsid) != S_OK ||
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                       reinterpret_cast<void**>(dictionary.GetAddressOf())) != S_OK) {
    std::printf("\nLarge texts left out: cannot create Scripting.Dictionary.\n");
    return;
  }
  // Another build of the library to set beside this one, if one is there.
  PelorinLibrary other(ExecutableFolder() + L"before\\");
  const PelorinInvokeFunction before = other.KeepLoaded();
  std::vector<std::unique_ptr<LargeCase>> cases;
  for (bool result : {true, false}) {
    for (const Script& script : kScripts) {
      std::string label = std::string(result ? "result, " : "argument, ") + script.name;
      if (label.find(only) == std::string::npos && std::string("large").find(only) != 0) {
        continue;
      }
      std::fprintf(stderr, "preparing large text %s\n", label.c_str());
      cases.push_back(std::make_unique<LargeCase>(std::move(label), result, script.make(),
                                                  exported, before, dictionary.Get()));
      cases.back()->Prepare(static_cast<int>(cases.size()));
      cases.back()->Calibrate();
    }
  }
  if (cases.empty()) return;
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "large texts: round %d of %d\n", round + 1, rounds);
    for (auto& c : cases) c->RunRound(round);
  }
  PrintTable(cases, rounds, before != nullptr);
  PrintKernelTable(cases, rounds);
}

}  // namespace pelorin::bench
