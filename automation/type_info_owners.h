// Owners of what an ITypeInfo hands out and must get back: the type
// attributes and function descriptions. Each holds the type information it
// came from (not a reference: the caller's ComPtr keeps it alive longer).
#pragma once

#include <oaidl.h>

namespace pelorin {

template <typename Token, void (STDMETHODCALLTYPE ITypeInfo::*ReleaseFn)(Token*)>
class TypeInfoToken {
 public:
  explicit TypeInfoToken(ITypeInfo* typeInfo) : typeInfo_(typeInfo) {}
  ~TypeInfoToken() { Reset(); }
  TypeInfoToken(const TypeInfoToken&) = delete;
  TypeInfoToken& operator=(const TypeInfoToken&) = delete;

  // Gives the token held back to the type information.
  void Reset() {
    if (token_ != nullptr) (typeInfo_->*ReleaseFn)(token_);
    token_ = nullptr;
  }
  // Gives back the token held and returns the slot for an out-parameter.
  Token** Receive() {
    Reset();
    return &token_;
  }
  const Token* Get() const { return token_; }
  const Token* operator->() const { return token_; }

 private:
  ITypeInfo* typeInfo_;
  Token* token_ = nullptr;
};

using TypeAttrOwner = TypeInfoToken<TYPEATTR, &ITypeInfo::ReleaseTypeAttr>;
using FuncDescOwner = TypeInfoToken<FUNCDESC, &ITypeInfo::ReleaseFuncDesc>;

}  // namespace pelorin
