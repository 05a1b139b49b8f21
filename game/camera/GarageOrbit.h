#pragma once
// Per-World data of the garage: its orbiting camera rig's horizontal axis
// value is the orbit heading (world.get<GarageOrbit>()).

namespace moto::game {

struct GarageOrbit {
  float* horizontalAxis = nullptr;
};

}  // namespace moto::game
