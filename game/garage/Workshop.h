#pragma once
// The workshop: a spot in the ride where a rider stops to swap the bike's
// pieces and paint them. mecanica is the bike's workshop state (networked
// isOnShop: every other peer hides a bike in its workshop, and the local
// player in the workshop sees no other rider); ascategorio is one category of
// alternative pieces with its networked choice `active`; modifica is the spot
// with its enter button; garagemnooff builds the workshop screen's category and
// piece lists; categorias and passapincel are their buttons; coisasativa is a
// button that shows and hides one object.
#include <string>
#include <vector>

#include "engine/scene/Fields.h"
#include "net/NetworkBehaviour.h"
#include "net/NetworkVariable.h"

namespace moto {
class Button;
class MeshRenderer;
class Rigidbody;
}  // namespace moto

namespace moto::game {

class ModPiece;
class FreeLookRig;
class mlkcaido;

class ascategorio : public net::NetworkBehaviour {
 public:
  std::string categoryName;
  std::vector<Ref<ModPiece>> pieces;
  net::NetworkVariable<int> active{this, "active", 0};
  Ref<GameObject> pivoPosition;
  float radius = 2;
  float height = 0;

  ascategorio();
  void reflect(Fields& f) override;
  void start() override;
  void onDestroy() override;
  void onActiveChanged(int previous, int current);

 private:
  int sub_ = 0;
};

class mecanica : public net::NetworkBehaviour {
 public:
  std::vector<Ref<ascategorio>> categories;
  std::vector<Ref<GameObject>> ControllersCanvas;
  net::NetworkVariable<bool> isOnShop{this, "isOnShop", false};
  std::vector<Ref<GameObject>> childs;
  Ref<Rigidbody> rb;
  bool last = false;

  // Shared by the World (one running game).
  struct Shared {
    Ref<mecanica> Owner;
    Ref<GameObject> pivoCamera;
    Ref<FreeLookRig> CMFreelook;
    float realRadius = 0, realHeight = 0;
    Vector3 realPivoPosition;
    bool isOnOficina = false;
  };
  static Shared& shared(World& w);
  static Ref<mecanica>& Owner(World& w) { return shared(w).Owner; }
  static void ResetCamera(World& w);

  void reflect(Fields& f) override;
  void start() override;
  void update() override;
  void onDestroy() override;
  void onShopChanged(bool previous, bool current);

 private:
  void setChildrenVisible(bool on);
  void setFollowCamera(bool on);
  void setRiderVisible(bool on);
  int sub_ = 0;
  std::vector<Ref<MeshRenderer>> hiddenRider_;
};

class modifica : public Component {
 public:
  Ref<GameObject> enterOficinaBtn;
  Ref<GameObject> oficinaPlace;
  Ref<GameObject> ControllerCanvas;
  Ref<GameObject> oficinaCanvas;
  std::vector<Ref<GameObject>> objsToDeactivate;
  // Degrees the bike turns from the spot's heading as it leaves: the spot
  // faces into the garage, so 180 sends the bike out facing the door.
  float leaveTurn = 0;
  Ref<mlkcaido> mt;

  static Ref<modifica>& Instance(World& w);
  void reflect(Fields& f) override;
  void awake() override;
  void update() override;
  void EnterOficina(bool value);
  // Takes the own bike to stand `distance` metres before the spot, facing it,
  // still (a quicker way there than the ride). False when there is no own
  // bike or spot, or the bike is already in the workshop.
  bool BringBikeNear(float distance = 2.0f);
};

class garagemnooff : public Component {
 public:
  TemplateRef categoryButton;
  TemplateRef pieceButton;
  Ref<GameObject> ContentsPanel;
  Ref<GameObject> ColorSelector;
  // The screen's panels at the sides (the lists, the paint panel): while the
  // screen shows, the camera frames the bike in the part of the screen they
  // leave free.
  std::vector<Ref<GameObject>> framedBeside;
  bool onPieces = false;
  std::vector<Ref<GameObject>> Contents;
  Ref<mecanica> player;

  static Ref<garagemnooff>& Instance(World& w);
  void reflect(Fields& f) override;
  void start() override;
  void update() override;
  void onDisable() override;
  void GetCategorias();
  void GetPieces(ascategorio* category);
  // Marks the piece list's button of the piece each category shows (its
  // "Fitted" line on, the accent colour); the others plain.
  void MarkFitted();
  static bool IsMarkedFitted(const GameObject& button);

 private:
  void clear();
  void showName(GameObject& button, const std::string& name);
  Color plainColor_{0.10f, 0.11f, 0.14f, 0.62f};
};

class categorias : public Component {
 public:
  Ref<game::ascategorio> ascategorio;
  void reflect(Fields& f) override;
  void GetPieces();
};

class passapincel : public Component {
 public:
  Ref<ModPiece> piece;
  Ref<ascategorio> thisCategory;
  int index = 0;
  static Ref<ModPiece>& lastPiece(World& w);
  void reflect(Fields& f) override;
  void SetPiece();
};

class coisasativa : public Component {
 public:
  Ref<GameObject> objectToActivate;
  Ref<Button> button;
  bool isObjectActive = false;
  void reflect(Fields& f) override;
  void start() override;
  void onDestroy() override;

 private:
  int sub_ = 0;
};

}  // namespace moto::game
