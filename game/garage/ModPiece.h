#pragma once
// Paintable pieces. Each exchangeable piece of a bike carries a ModPiece with
// up to two colour slots (primary, secondary), each bound to one of the
// renderers on the piece's object (its own material copy, so painting one bike
// never repaints another). The owner paints locally while dragging the picker
// and commits to the networked colours once per edited piece (ColorsUpdate);
// every peer applies them, late joiners included.
//
// dropaofici is the slot dropdown of the workshop and pintanaoficina links the
// colour picker to the piece being painted.
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkVariable.h"

namespace moto {
class Dropdown;
class Material;
class MeshRenderer;
class Sprite;
}  // namespace moto

namespace moto::game {

// One paintable slot. `index` picks the renderer among those on the piece's
// object, in their order.
struct MaterialWithName {
  Ref<MeshRenderer> material;  // the renderer whose own material copy is the slot's
  std::string name;
  int index = 0;
  bool enabled = false;

  // The slot's material; null while the slot was never filled.
  Material* mat() const;
  void reflect(Fields& f);
};

// A colour choice tagged with an index. Equal when the indices are; the wire
// form is r, g, b (12 bytes), without the index.
struct ColorIndex {
  float r = 0, g = 0, b = 0;
  int index = 0;
  ColorIndex() = default;
  ColorIndex(float r_, float g_, float b_, int index_) : r(r_), g(g_), b(b_), index(index_) {}
  bool operator==(const ColorIndex& o) const { return index == o.index; }
};
void netWrite(ByteWriter& w, const ColorIndex& c);
void netRead(ByteReader& r, ColorIndex& c);

// Every component 0..1 (NaN fails too): what a peer accepts as paint.
bool isPaintColor(const Color& c);

class ModPiece : public net::NetworkBehaviour {
 public:
  std::string pieceName;
  std::shared_ptr<Sprite> pieceImg;
  net::NetworkVariable<Color> primary{this, "primary", Color::white()};
  net::NetworkVariable<Color> secondary{this, "secondary", Color::white()};
  MaterialWithName PrimaryColor;
  MaterialWithName SecondaryColor;
  Ref<MeshRenderer> thisMr;

  ModPiece();
  void reflect(Fields& f) override;
  void start() override;
  void onDestroy() override;

  // Owner only: the local colours of the enabled slots become the networked ones.
  void ColorsUpdate();
  void SetColorPrimary(Color c);
  void SetColorSecondary(Color c);
  // The enabled slots' names, primary first.
  std::vector<std::string> slotNames() const;
  // The current local colour of a slot (white when it has none).
  Color slotColor(bool secondarySlot) const;

 private:
  bool fill(MaterialWithName& slot, const char* name);
  int subPrimary_ = 0, subSecondary_ = 0;
};

class dropaofici : public Component {
 public:
  Ref<Dropdown> dropdown;
  Ref<ModPiece> piece;

  static Ref<dropaofici>& Instance(World& w);
  void reflect(Fields& f) override;
  void awake() override;
  void SetOptions(const std::vector<std::string>& options, ModPiece* p);
  std::string GetValue() const;
  void SelectMaterial(int index);
};

class pintanaoficina : public Component {
 public:
  static Ref<pintanaoficina>& Instance(World& w);
  void reflect(Fields& f) override;
  void awake() override;
  // The picker's recent colours are the player's: kept in the profile
  // ("workshop.recentColours", "#rrggbbaa" texts joined by commas) each time
  // the paint panel closes.
  void start() override;
  void onDisable() override;
  void UpdateController(int index, ModPiece* piece);
  void ChangeColorFalse(Color c);

 private:
  bool loaded_ = false;  // the kept colours reached the picker: only then are they written back
};

}  // namespace moto::game
