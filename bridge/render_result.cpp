#include "bridge/render_result.h"

namespace pelorin {

// Placeholder until result rendering lands.
InvokeStatus RenderResult(ScopedVariant& result, char**) {
  result.Reset();
  return kStatusOk;
}

}  // namespace pelorin
