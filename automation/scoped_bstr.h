// Owner of one BSTR, freed through the platform table.
#pragma once

#include "automation/platform.h"

namespace pelorin {

class ScopedBstr {
 public:
  ScopedBstr() = default;
  // Takes ownership of `bstr` (may be null).
  explicit ScopedBstr(BSTR bstr) : bstr_(bstr) {}
  // Takes over what `other` held; `other` is null afterwards.
  ScopedBstr(ScopedBstr&& other) : bstr_(other.Release()) {}
  ScopedBstr& operator=(ScopedBstr&& other) {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  // Frees the string held.
  ~ScopedBstr() { Reset(); }
  ScopedBstr(const ScopedBstr&) = delete;
  ScopedBstr& operator=(const ScopedBstr&) = delete;

  // Frees the string held, then takes ownership of `bstr`.
  void Reset(BSTR bstr = nullptr) {
    if (bstr_ != nullptr) Platform().sysFreeString(bstr_);
    bstr_ = bstr;
  }
  // Gives up ownership without freeing: the caller frees what is returned.
  BSTR Release() {
    BSTR bstr = bstr_;
    bstr_ = nullptr;
    return bstr;
  }
  // Frees the string held and returns the slot for an out-parameter.
  BSTR* Receive() {
    Reset();
    return &bstr_;
  }
  // The string held, still owned here.
  BSTR Get() const { return bstr_; }

 private:
  BSTR bstr_ = nullptr;
};

}  // namespace pelorin
