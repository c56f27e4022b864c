// Owner of one VARIANT, initialised and cleared through the platform table.
#pragma once

#include "automation/platform.h"

namespace pelorin {

class ScopedVariant {
 public:
  // Holds an empty VARIANT.
  ScopedVariant() { Platform().variantInit(&variant_); }
  // Takes over what `other` held; `other` is empty afterwards.
  ScopedVariant(ScopedVariant&& other) : variant_(other.Release()) {}
  ScopedVariant& operator=(ScopedVariant&& other) {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  // Clears what is held.
  ~ScopedVariant() { Platform().variantClear(&variant_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;

  // Clears what is held, then takes ownership of `variant`'s contents (a
  // shallow copy: the caller must not clear its own).
  void Reset(const VARIANT& variant) {
    if (&variant == &variant_) return;
    Platform().variantClear(&variant_);
    variant_ = variant;
  }
  // Clears what is held; the VARIANT is empty afterwards.
  void Reset() { Platform().variantClear(&variant_); }
  // Gives up ownership: returns what is held, which the caller must clear,
  // and holds an empty VARIANT afterwards.
  VARIANT Release() {
    const VARIANT held = variant_;
    variant_.vt = VT_EMPTY;
    return held;
  }
  // Clears what is held and returns the VARIANT's address for an
  // out-parameter, such as the result of IDispatch::Invoke.
  VARIANT* Receive() {
    Platform().variantClear(&variant_);
    return &variant_;
  }
  // Reading only: writing into an owned VARIANT goes through Reset or
  // Receive, which free what it held first.
  const VARIANT* Get() const { return &variant_; }
  // The same, for functions that take a pointer to a VARIANT they only
  // read but do not declare const (VariantCopy's source, for one).
  VARIANT* AsInput() const { return const_cast<VARIANT*>(&variant_); }
  VARTYPE Type() const { return variant_.vt; }

 private:
  VARIANT variant_;
};

// An array of ScopedVariant can be passed where an array of VARIANTs is
// expected.
static_assert(sizeof(ScopedVariant) == sizeof(VARIANT), "layout of VARIANT");

}  // namespace pelorin
