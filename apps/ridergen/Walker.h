#pragma once
// The pedestrians' content: a body mesh for each look, the walk and stand
// clips, the "Pedestrian" animator controller (bool "walk") and one template
// a look, all on the rider's skeleton without its fingers.
#include <string>
#include <utility>
#include <vector>

namespace ridergen {

// (file below the content folder, text) for everything the walkers need.
std::vector<std::pair<std::string, std::string>> walkerContent();

}  // namespace ridergen
