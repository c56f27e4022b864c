// The COM work of one late-bound call, made directly, and the floor beneath
// it. Both make their ole32/oleaut32 calls through the platform table, as
// the library does, so the same counters see them.
#pragma once

#include <string>
#include <vector>

#include <windows.h>
#include <oaidl.h>

#include "automation/scoped_variant.h"
#include "bench/bench_case.h"

namespace pelorin::bench {

// The VARIANTARGs of one call in Automation order (last parameter first),
// each holding its value directly; the BSTRs are owned and freed by Clear().
class ArgumentSet {
 public:
  static constexpr size_t kMaxArgs = 16;

  ArgumentSet() = default;
  ~ArgumentSet() { Clear(); }
  ArgumentSet(const ArgumentSet&) = delete;
  ArgumentSet& operator=(const ArgumentSet&) = delete;

  // Clears what is held, then builds `args` (strings with SysAllocString).
  // Returns false for a declared type it cannot build.
  bool Build(const std::vector<ArgValue>& args);
  void Clear();
  VARIANTARG* Data() { return args_; }
  UINT Count() const { return count_; }

 private:
  VARIANTARG args_[kMaxArgs];
  UINT count_ = 0;
};

// One walk over the function descriptions of type information 0: the name of
// each one that is not restricted from GetDocumentation, compared with
// `name`, everything released at once. Returns the number of functions so
// named.
UINT WalkTypeInfo(IDispatch* object, const std::wstring& name);

// GetIDsOfNames for the one name, with LOCALE_SYSTEM_DEFAULT.
HRESULT LookUpName(IDispatch* object, const std::wstring& name, DISPID& dispid);

// IDispatch::Invoke with `flags` on `count` VARIANTARGs in Automation order
// (last first); the strings of the exception record are freed, as the
// library frees them.
HRESULT InvokeWith(IDispatch* object, DISPID dispid, WORD flags, VARIANTARG* args, UINT count,
                   VARIANT* result);

// InvokeWith as a method call on `args`.
HRESULT InvokeMethod(IDispatch* object, DISPID dispid, ArgumentSet& args,
                     VARIANT* result);

// What a late-bound call of `name` does before it invokes: two walks over
// the type information (WalkTypeInfo) and GetIDsOfNames. DISP_E_UNKNOWNNAME
// when no function is so named.
HRESULT ResolveName(IDispatch* object, const std::wstring& name, DISPID& dispid);

// One late-bound call made directly: ResolveName, then InvokeWith.
HRESULT DirectCall(IDispatch* object, const std::wstring& name, WORD flags, VARIANTARG* args,
                   UINT count, VARIANT* result);

// The COM work a late-bound call of `name` through the type information
// needs, with nothing of our own: two walks over every function description of type information 0 (its
// name from GetDocumentation, compared with `name`; everything released at
// once), GetIDsOfNames, building the arguments, IDispatch::Invoke, and
// clearing arguments and result. Returns Invoke's HRESULT or that of the
// first step that failed. With `keep` the result is moved there instead of
// cleared (for checking it).
HRESULT RequiredCall(IDispatch* object, const std::wstring& name,
                     const std::vector<ArgValue>& args, ScopedVariant* keep = nullptr);

// IDispatch::Invoke alone: the DISPID is resolved and the arguments built
// once, beforehand; each Call() clears its result.
class FloorCall {
 public:
  HRESULT Prepare(IDispatch* object, const std::wstring& name,
                  const std::vector<ArgValue>& args);
  HRESULT Call();

 private:
  IDispatch* object_ = nullptr;
  DISPID dispid_ = DISPID_UNKNOWN;
  ArgumentSet args_;
};

}  // namespace pelorin::bench
