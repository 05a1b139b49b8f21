#pragma once
// Writing a text where the scene shows one, whether a screen text widget or a
// 3D text, so game code need not care which the content used.
#include <string>

namespace moto {
class GameObject;
}

namespace moto::game {
void setDisplayedText(GameObject* object, const std::string& text);
std::string displayedText(GameObject* object);
}  // namespace moto::game
