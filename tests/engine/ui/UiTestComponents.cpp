/*
 * Registers the engine's interface components, then Settings with its methods as actions. The
 * strings are the names actions are looked up by, so they must change together with whatever
 * refers to them.
 */
#include "UiFixture.h"

namespace moto {
void registerUiComponents(ComponentRegistry& r);
}

namespace moto::testing {

void registerUiTestComponents(ComponentRegistry& r) {
  registerUiComponents(r);
  r.add<Settings>("Settings");
  r.addAction<Settings>("SetVolume", &Settings::SetVolume);
  r.addAction<Settings>("SetMode", &Settings::SetMode);
  r.addAction<Settings>("SelectMaterial", &Settings::SelectMaterial);
  r.addAction<Settings>("SetName", &Settings::SetName);
  r.addAction<Settings>("Paint", &Settings::Paint);
  r.addAction<Settings>("showIt", &Settings::showIt);
  r.addAction<Settings>("Ping", &Settings::Ping);
  r.addAction<Settings>("Broken", &Settings::Broken);
}

}  // namespace moto::testing
