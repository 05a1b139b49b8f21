#pragma once
// How SDL's keys and gamepad controls become the engine's. Used by the window
// backend; public so the mapping can be checked on its own.
#include <cstdint>
#include <optional>

#include "engine/input/Input.h"

namespace moto {

// An SDL_Keycode to our Key (None for keys the game doesn't know).
Key keyFromSdlKeycode(int32_t keycode);
// An SDL_GameControllerButton / SDL_GameControllerAxis to ours.
std::optional<GamepadButton> gamepadButtonFromSdl(int button);
std::optional<GamepadAxis> gamepadAxisFromSdl(int axis);
// An SDL axis value (-32768..32767) to -1..1; triggers come out 0..1.
float gamepadAxisValue(int16_t raw);

}  // namespace moto
