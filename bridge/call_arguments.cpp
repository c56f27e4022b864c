#include "bridge/call_arguments.h"

namespace pelorin {

// Placeholder until argument conversion lands.
struct CallArguments::Storage {};

CallArguments::CallArguments() = default;
CallArguments::~CallArguments() = default;
VARIANTARG* CallArguments::Args() { return nullptr; }
uint32_t CallArguments::Count() const { return 0; }

HRESULT BuildArguments(const ParameterText&, const MethodRecord& record,
                       CallArguments&) {
  return record.paramCount == 0 ? S_OK : DISP_E_TYPEMISMATCH;
}

void ReleaseArguments(CallArguments&) {}

}  // namespace pelorin
