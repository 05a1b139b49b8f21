#pragma once
// Where in a content file its JSON goes wrong, in the words of a content error:
// "object 'Track/Ground': component 'BoxCollider': field 'size'" for a number
// too large for any type (1e400), a stray comma or a cut-off file, so the
// person fixing it goes straight to the place.
#include <string>
#include <string_view>

namespace moto {

// Empty `where` when the text parses; otherwise the place (as above, or
// "the top level") and what is wrong there, with line and column.
struct JsonProblem {
  std::string where;
  std::string what;
  bool ok() const { return what.empty(); }
};
JsonProblem locateJsonProblem(std::string_view text);

}  // namespace moto
