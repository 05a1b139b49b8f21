#pragma once
// Picking the bike to ride: the menu's carousel (escolarveiculos) with its
// subscribe panels and their unlock links (Link), a second selector with its
// own lock list (SelttMoto) and a display of the chosen bike (salvamotos).
// Bikes are known by their index in lists that hold one display object per
// bike in the same order. The choice goes to the ride through "IdBike".
//
// What the menu shows and what RIDE starts agree: the carousel opens on the
// chosen bike, "Chosen" shows only under it, and neither RIDE nor the quick
// pick starts a locked bike. An unlock in either selector unlocks the bike in
// both ("bikeUnlocked" N and the lock list are kept in step).
//
// A stored index that no longer fits a list (a list made shorter since) falls
// back to bike 0 with a log line.
#include <string>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

struct Bike {
  Ref<GameObject> bikeObj;
  bool needToUnlock = false;
  bool isUnlocked = false;
  int PanelSelected = 0;

  bool locked() const { return needToUnlock && !isUnlocked; }
  void reflect(Fields& f) {
    f("bikeObj", bikeObj);
    f("needToUnlock", needToUnlock);
    f("isUnlocked", isUnlocked);
    f("PanelSelected", PanelSelected);
  }
};

// `stored` when it indexes a list of `size`, else 0 with a log line naming `key`.
int storedIndexOrFirst(World& world, const char* key, int stored, size_t size);

class escolarveiculos : public Component {
 public:
  std::vector<Bike> bikes;
  int SelectedIndexBike = 0;
  std::vector<Ref<GameObject>> SubscribePanels;
  Ref<GameObject> SelectBtn;
  // Shown while the bike on the stand is the chosen one ("IdBike").
  Ref<GameObject> chosenMark;
  // RIDE: live only under a bike that may be ridden.
  Ref<GameObject> rideBtn;

  void reflect(Fields& f) override;
  void start() override;

  void MoveIndex(int amount);
  void Next() { MoveIndex(1); }
  void Previous() { MoveIndex(-1); }
  void UnlockMoto(const std::string& link);
  void MotoSelect();
  void PlayGame();

 private:
  void showChoice();
};

class Link : public Component {
 public:
  // The scene's address: by default a page the game ships ("content:web/…").
  std::string LinkToOpen;
  // A preference that, when stored, gives the address instead (an operator's
  // own page: --pref links.follow=https://…).
  std::string setting;
  void reflect(Fields& f) override {
    f("LinkToOpen", LinkToOpen);
    f("setting", setting);
  }
  void UnlockMoto();
};

class SelttMoto : public Component {
 public:
  std::vector<int> IdUnlocked;
  std::vector<Ref<GameObject>> bike;
  // The bikes themselves, by the same index (may be empty): shown with the
  // entry of `bike`, as the panel's 3D view sees them.
  std::vector<Ref<GameObject>> models;
  int selectedBikeIndex = 0;
  Ref<GameObject> buttonReward;
  // The button that rides the bike shown: live only while it is unlocked.
  Ref<GameObject> useButton;

  void reflect(Fields& f) override;
  void start() override;
  void update() override;
  bool locked(int index) const;
  // Chooses the bike shown and rides it offline; nothing for a locked bike.
  void RideThisOne();

  void esquerda();
  void direita();
  void liberaidd();
  void salvautimoid();
  void SelectCharacter(int index);
  void RefreshButton();
};

class salvamotos : public Component {
 public:
  std::vector<Ref<GameObject>> bike;
  int selectedBikeIndex = 0;

  void reflect(Fields& f) override {
    f("bike", bike);
    f("selectedBikeIndex", selectedBikeIndex);
  }
  void start() override;
  void MENU();
  void SelectCharacter(int index);
};

}  // namespace moto::game
