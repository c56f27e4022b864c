// The arguments of one call attempt, built from the JSON array by the
// declared parameter types of one signature.
#pragma once

#include <cstdint>
#include <memory>

#include <oaidl.h>

#include "automation/method_record.h"
#include "text/parameter_text.h"

namespace pelorin {

// Owns the VARIANTARGs of one attempt and the storage behind by-reference
// arguments. The storage stays at fixed addresses until ReleaseArguments (or
// the destructor, which calls it).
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
                                CallArguments&);
  friend void ReleaseArguments(CallArguments&);
  struct Storage;
  std::unique_ptr<Storage> storage_;
};

// Converts element k of the root array for parameter k of `record`. Returns
// S_OK, or DISP_E_TYPEMISMATCH / DISP_E_OVERFLOW when an element cannot be
// passed as its declared type; then nothing is to be called and what was
// built is released. Throws std::bad_alloc, and std::range_error for a
// string argument that is not valid UTF-8.
HRESULT BuildArguments(const ParameterText& params, const MethodRecord& record,
                       CallArguments& arguments);

// Clears every argument (last position first) and frees the by-reference
// storage; whatever the method wrote there is dropped. Safe to call twice.
void ReleaseArguments(CallArguments& arguments);

}  // namespace pelorin
