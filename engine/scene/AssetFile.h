#pragma once
// Reads an asset file (a physics material, a triangle mesh, a render material,
// a mesh) through the fields its reflect declares, with the checks and the error
// texts of components: unknown keys, wrong types, numbers outside their ranges
// and missing required fields throw a ContentError naming the file, the asset
// and the field ("materials/Chrome.json: object 'Chrome': field 'smoothness':
// expected a number from 0 to 1"). Assets the file names (a texture) load
// through `world`'s store; without a World they can't be named.
#include <functional>
#include <string>
#include <string_view>

namespace moto {

class Fields;
class World;

void readAssetJson(std::string_view text, const std::string& file, const std::string& object,
                   const std::function<void(Fields&)>& reflect, World* world = nullptr);

}  // namespace moto
