#pragma once
// The garage's look at a bike: BikeShowcase copies the drawn parts of a bike
// template (no physics, no controller: nothing of it rides) onto its object,
// turns it slowly on its stand and writes the bike's name and figures into a
// text. OfflineBikeSpawn puts the bike chosen under "IdBike" on the ride's
// start line.
#include <string>
#include <vector>

#include "engine/scene/Component.h"
#include "engine/scene/Fields.h"

namespace moto::game {

// What a bike template says about itself, read without bringing it to life.
struct BikeFigures {
  bool ok = false;
  float topSpeedKmh = 0;
  float massKg = 0;
  int gears = 0;
};

class BikeShowcase : public Component {
 public:
  TemplateRef bikeTemplate;
  std::string displayName;
  std::string blurb;          // one line about how it rides
  float spinSpeed = 25;       // degrees per second on the stand
  Ref<GameObject> infoText;   // gets the name and figures
  std::vector<std::string> skip{"Rider", "Canvas CAMERA", "EngineSound"};

  void reflect(Fields& f) override;
  void awake() override;
  void onEnable() override;
  void update() override;

  const BikeFigures& figures() const { return figures_; }
  GameObject* model() const { return model_.get(); }
  // The text shown under the bike.
  std::string describeFigures() const;

 private:
  BikeFigures figures_;
  Ref<GameObject> model_;
};

class OfflineBikeSpawn : public Component {
 public:
  std::vector<TemplateRef> bikes;  // by "IdBike"

  void reflect(Fields& f) override { f("bikes", bikes); }
  void awake() override;

  GameObject* spawned() const { return spawned_.get(); }
  int spawnedIndex() const { return index_; }

 private:
  Ref<GameObject> spawned_;
  int index_ = -1;
};

}  // namespace moto::game
