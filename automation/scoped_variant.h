// Owner of one VARIANT, initialised and cleared through the platform table.
#pragma once

#include "automation/platform.h"

namespace pelorin {

class ScopedVariant {
 public:
  ScopedVariant() { Platform().variantInit(&variant_); }
  ~ScopedVariant() { Platform().variantClear(&variant_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;

  // Clears what is held and returns the VARIANT for an out-parameter.
  VARIANT* Receive() {
    Platform().variantClear(&variant_);
    return &variant_;
  }
  // Clears what is held; the VARIANT is empty afterwards.
  void Reset() { Platform().variantClear(&variant_); }
  VARIANT* Get() { return &variant_; }
  const VARIANT* Get() const { return &variant_; }

 private:
  VARIANT variant_;
};

// An array of ScopedVariant can be passed where an array of VARIANTs is
// expected.
static_assert(sizeof(ScopedVariant) == sizeof(VARIANT), "layout of VARIANT");

}  // namespace pelorin
