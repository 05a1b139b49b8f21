#include "engine/scene/JsonLocate.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "engine/core/Log.h"

namespace moto {

namespace {

using json = nlohmann::json;

// Follows the parse as it goes: the containers open at the point of failure,
// the key being read in each object, and the names seen so far ("name" of an
// object, "type" of a component).
class Locator final : public nlohmann::json_sax<json> {
 public:
  struct Level {
    bool array = false;
    std::string key;       // objects: the key whose value is being read
    size_t index = 0;      // arrays: the item being read
    std::string name;      // "name" or "template" seen in this object
    std::string type;      // "type" seen in this object
    std::string keyOfMe;   // the key (in the parent object) this container is the value of
  };

  std::vector<Level> levels;
  std::string error;
  size_t line = 1, column = 1;
  std::string_view text;
  std::string lastString;

  bool null() override { return item(); }
  bool boolean(bool) override { return item(); }
  bool number_integer(number_integer_t) override { return item(); }
  bool number_unsigned(number_unsigned_t) override { return item(); }
  bool number_float(number_float_t, const string_t&) override { return item(); }
  bool string(string_t& s) override {
    if (!levels.empty() && !levels.back().array) {
      Level& l = levels.back();
      if ((l.key == "name" || l.key == "template") && l.name.empty()) l.name = s;
      if (l.key == "type") l.type = s;
    }
    return item();
  }
  bool binary(binary_t&) override { return item(); }
  bool start_object(std::size_t) override { return open(false); }
  bool key(string_t& k) override {
    levels.back().key = k;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(true); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override {
    error = e.what();
    // "[json.exception.parse_error.101] parse error at line 3, column 7: ..." -> what follows the tag.
    if (size_t close = error.find("] "); close != std::string::npos) error = error.substr(close + 2);
    for (size_t i = 0; i < position && i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return false;
  }

 private:
  bool item() {
    if (!levels.empty() && levels.back().array) ++levels.back().index;
    return true;
  }
  bool open(bool array) {
    Level l;
    l.array = array;
    if (!levels.empty()) l.keyOfMe = levels.back().array ? levels.back().keyOfMe : levels.back().key;
    levels.push_back(l);
    return true;
  }
  bool close() {
    levels.pop_back();
    return item();
  }
};

}  // namespace

JsonProblem locateJsonProblem(std::string_view text) {
  Locator loc;
  loc.text = text;
  if (json::sax_parse(text.begin(), text.end(), &loc)) return {};
  JsonProblem p;
  p.what = loc.error.empty() ? "invalid JSON" : loc.error;
  if (p.what.find("line") == std::string::npos)
    p.what += " (line " + std::to_string(loc.line) + ", column " + std::to_string(loc.column) + ")";
  // Objects are the levels inside "objects" or "children" lists (and a
  // template's top level); a component is a level inside "components"; the
  // field is what follows.
  std::string objectPath, component, field;
  auto isContainerKey = [](const std::string& k) { return k == "objects" || k == "children" || k == "components"; };
  for (size_t i = 0; i < loc.levels.size(); ++i) {
    const auto& l = loc.levels[i];
    if (l.array) continue;
    const size_t index = i > 0 ? loc.levels[i - 1].index : 0;
    if (l.keyOfMe == "components") {
      component = l.type.empty() ? "#" + std::to_string(index) : l.type;
      field.clear();
    } else if (component.empty() &&
               (i == 0 ? !l.name.empty() || l.key != "objects" : l.keyOfMe == "objects" || l.keyOfMe == "children")) {
      objectPath += (objectPath.empty() ? "" : "/") + (l.name.empty() ? "#" + std::to_string(index) : l.name);
      field.clear();
    }
    if (!l.key.empty() && !isContainerKey(l.key)) field = field.empty() ? l.key : field + "." + l.key;
  }
  // Worded as the reader of the parsed file words its errors.
  if (!objectPath.empty()) p.where = "object '" + printable(objectPath) + "'";
  if (!component.empty()) p.where += (p.where.empty() ? "" : " ") + std::string("component '") + printable(component) + "'";
  if (!field.empty()) p.where += (p.where.empty() ? "" : ": ") + std::string("field '") + printable(field) + "'";
  if (p.where.empty()) p.where = "the top level";
  return p;
}

}  // namespace moto
