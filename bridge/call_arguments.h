// The arguments of one call attempt, built from the JSON array by the
// declared parameter types of one signature.
#pragma once

#include <cstdint>

#include <oaidl.h>

#include "automation/method_record.h"
#include "automation/small_vector.h"
#include "text/parameter_text.h"

namespace pelorin {

// What JSON value a declared parameter type takes: the row of the
// conversion table that BuildArguments converts by. pelorin-call's describer
// reads the same rows, so what it says a type takes is what a call does.
enum class JsonForm : uint8_t {
  kNothing,        // no JSON value can be passed as the type
  kInteger,        // a number: an integer of `bits` bits (a fraction cut off)
  kReal,           // a number, as a float (`bits` 32) or a double (64)
  kString,         // a string
  kTruth,          // any value: true is VARIANT_TRUE, all else VARIANT_FALSE
  kAmount,         // a number: an amount of currency
  kDate,           // an ISO date text or a number (the day number)
  kAnyScalar,      // a number, a string, true, false or null, in its natural form
  kNullInterface,  // null only: a null interface pointer
};

struct ArgumentForm {
  JsonForm json;
  uint8_t bits;     // kInteger and kReal: the width of the type
  bool isSigned;    // kInteger: a signed type
  bool byRefForm;   // a parameter declared as a pointer to it can be passed
};

// The row of `vt`, a parameter type as discovery resolved it (an
// enumeration comes as VT_I4, an alias as the type it names). A type with
// no row is kNothing.
ArgumentForm ArgumentFormOf(VARTYPE vt);

// The value a by-reference argument points to, one per position; the
// argument's type says which member is in use.
union ArgumentStore {
  CHAR i1;
  BYTE ui1;
  SHORT i2;
  USHORT ui2;
  LONG i4;
  ULONG ui4;
  LONGLONG i8;
  ULONGLONG ui8;
  INT intValue;
  UINT uintValue;
  FLOAT r4;
  DOUBLE r8;
  VARIANT_BOOL boolean;
  CY cy;
  DATE date;
  BSTR bstr;        // owned: freed by ReleaseArguments
  VARIANT variant;  // owned: cleared by ReleaseArguments
};

// Owns the VARIANTARGs of one attempt and the storage behind by-reference
// arguments. The storage stays at fixed addresses until ReleaseArguments (or
// the destructor, which calls it); the object is neither copied nor moved.
class CallArguments {
 public:
  CallArguments();
  ~CallArguments();
  CallArguments(const CallArguments&) = delete;
  CallArguments& operator=(const CallArguments&) = delete;

  // Automation order: position p holds parameter Count()-1-p.
  VARIANTARG* Args();
  uint32_t Count() const;

 private:
  friend HRESULT BuildArguments(const ParameterText&, const MethodRecord&,
                                CallArguments&, uint32_t*);
  friend void ReleaseArguments(CallArguments&);

  // Attempts with up to this many parameters keep their arguments and
  // stores inside the object and allocate nothing.
  static constexpr size_t kInlineCount = 8;

  // Sizes both arrays for `count` parameters, once per attempt, so the
  // stores stay where the arguments point. False when their memory cannot
  // be had.
  bool Allocate(uint32_t count);

  SmallVector<VARIANTARG, kInlineCount> args_;
  SmallVector<ArgumentStore, kInlineCount> stores_;
  uint32_t count_ = 0;  // positions built, and so to be released
};

// Converts element k of the root array for parameter k of `record`, for as
// many parameters as the array has elements: all of them, or all but
// trailing ones the record allows to leave out. Returns S_OK, or
// DISP_E_TYPEMISMATCH / DISP_E_OVERFLOW when an element cannot be passed as
// its declared type (DISP_E_BADPARAMCOUNT when the record does not take
// that many); then nothing is to be called and what was built is released.
// Two more end the whole call rather than this attempt, and also leave
// nothing built: E_OUTOFMEMORY when memory for the arguments or a string's
// BSTR cannot be had, and E_INVALIDARG for a string argument that is not
// valid UTF-8. When a parameter's element fails, its declaration position
// goes to `failedParameter` if that is given (pelorin-call names it).
HRESULT BuildArguments(const ParameterText& params, const MethodRecord& record,
                       CallArguments& arguments, uint32_t* failedParameter = nullptr);

// Clears every argument (last position first) and frees the by-reference
// storage; whatever the method wrote there is dropped. Safe to call twice.
void ReleaseArguments(CallArguments& arguments);

}  // namespace pelorin
