#include "text/parameter_text.h"

#include <rapidjson/document.h>

namespace pelorin {

// Placeholder until the parameter text lands.
struct ParameterText::Document {
  rapidjson::Document document;
};

ParameterText::ParameterText() = default;
ParameterText::~ParameterText() = default;

bool ParameterText::Parse(const char* text) {
  document_ = std::make_unique<Document>();
  if (text == nullptr) return true;
  document_->document.Parse(text);
  return !document_->document.HasParseError();
}

uint32_t ParameterText::Count() const {
  if (!document_ || !document_->document.IsArray()) return 0;
  return document_->document.Size();
}

JsonKind ParameterText::Kind(uint32_t) const { return JsonKind::kNull; }
JsonNumber ParameterText::Number(uint32_t) const { return {}; }
const char* ParameterText::String(uint32_t) const { return ""; }

}  // namespace pelorin
