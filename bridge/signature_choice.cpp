#include "bridge/signature_choice.h"

namespace pelorin {

bool Takes(const MethodRecord& record, uint32_t count, bool leavingOut) {
  if (record.paramCount < 0 || record.requiredCount < 0) return false;
  const uint32_t full = static_cast<uint32_t>(record.paramCount);
  if (!leavingOut) return full == count;
  return static_cast<uint32_t>(record.requiredCount) <= count && count < full;
}

bool LeavesOut(const MethodRecord* records, uint32_t size, uint32_t count) {
  for (uint32_t i = 0; i < size; ++i) {
    if (Takes(records[i], count, false)) return false;
  }
  return true;
}

}  // namespace pelorin
