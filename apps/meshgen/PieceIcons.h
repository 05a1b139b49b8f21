#pragma once
// The workshop's piece icons: every piece a bike template lists for its
// workshop (an object with a ModPiece whose "pieceImg" names a sprite) is drawn
// from its own renderers' meshes and materials into a small picture, so the
// piece list shows what each piece looks like.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Math.h"
#include "engine/render/Mesh.h"

namespace meshgen {

// One drawn part of a piece: a mesh in its piece's own frame and its colour.
struct IconPart {
  std::shared_ptr<moto::Mesh> mesh;
  moto::Color color = moto::Color::white();
  float smoothness = 0;
  bool unlit = false;
};

// RGBA pixels, `size` a side: the parts seen from the bike's right, a little
// from the front and above, fitted into a rounded light tile.
std::vector<uint8_t> drawPieceIcon(const std::vector<IconPart>& parts, int size);

struct PieceIcon {
  std::string sprite;  // the sprite name, e.g. "pieces/Bike0/TankBig"
  std::string where;   // template and object, for messages
  std::vector<IconPart> parts;
};

// The pieces of every template in `contentDir`/templates that names a
// pieceImg, with their meshes from `meshes` (meshgen's own) or the built-in
// shapes and their colours from `contentDir`/materials. False with `error`
// naming the template and object when a mesh, a material or a name is wrong.
bool findPieceIcons(const std::string& contentDir, const std::map<std::string, std::shared_ptr<moto::Mesh>>& meshes,
                    std::vector<PieceIcon>& out, std::string& error);

// Draws every icon as `dir`/<sprite>.png, then `dir`/Pieces.stamp.
bool writePieceIcons(const std::vector<PieceIcon>& icons, const std::string& dir, int size, std::string& error);

}  // namespace meshgen
