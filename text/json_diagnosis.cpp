#include "text/json_diagnosis.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace pelorin {
namespace {

// Keeps the kind of the root value: the first event of the parse, and for an
// object whether a key comes next. The ends of arrays and objects, which
// never come first, are left to the base handler.
class RootRecorder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RootRecorder> {
 public:
  JsonRoot root = JsonRoot::kNull;

  bool Null() { return Event(JsonRoot::kNull); }
  bool Bool(bool b) { return Event(b ? JsonRoot::kTrue : JsonRoot::kFalse); }
  // Numbers come as their text, as the parameter text reads them.
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return Event(JsonRoot::kNumber); }
  bool String(const char*, rapidjson::SizeType, bool) { return Event(JsonRoot::kString); }
  bool StartObject() { return Event(JsonRoot::kEmptyObject); }
  bool Key(const char*, rapidjson::SizeType, bool) {
    if (events_ == 1) root = JsonRoot::kObject;
    return Event(JsonRoot::kObject);
  }
  bool StartArray() { return Event(JsonRoot::kArray); }

 private:
  bool Event(JsonRoot kind) {
    if (events_++ == 0) root = kind;
    return true;
  }

  size_t events_ = 0;
};

}  // namespace

JsonDiagnosis DiagnoseJson(const char* text) {
  RootRecorder recorder;
  rapidjson::Reader reader;
  rapidjson::StringStream stream(text);
  const rapidjson::ParseResult result =
      reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag>(stream,
                                                                                recorder);
  if (result.IsError()) {
    return {false, result.Offset(), rapidjson::GetParseError_En(result.Code()), JsonRoot::kNull};
  }
  return {true, 0, nullptr, recorder.root};
}

const char* JsonRootWords(JsonRoot root) {
  switch (root) {
    case JsonRoot::kNull:        return "null";
    case JsonRoot::kFalse:       return "false";
    case JsonRoot::kTrue:        return "true";
    case JsonRoot::kNumber:      return "a number";
    case JsonRoot::kString:      return "a string";
    case JsonRoot::kArray:       return "an array";
    case JsonRoot::kEmptyObject: return "an empty object";
    case JsonRoot::kObject:      return "an object with members";
  }
  return "a value";
}

}  // namespace pelorin
