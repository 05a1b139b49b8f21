#pragma once
// A painter that keeps only the texts the interface draws, in order: what a
// test asks of a screen painted headless.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ui/UiPainter.h"

namespace moto::test {

struct TextRecorder : UiPainter {
  std::vector<std::string> texts;
  void fillRect(const ScreenRect&, Color, float) override {}
  void strokeRect(const ScreenRect&, Color, float, float) override {}
  void fillGradient(const ScreenRect&, Color, Color, Color, Color) override {}
  void fillCircle(Vector2, float, Color) override {}
  void strokeCircle(Vector2, float, Color, float) override {}
  void fillTriangle(Vector2, Vector2, Vector2, Color) override {}
  void line(Vector2, Vector2, Color, float) override {}
  void text(const ScreenRect&, std::string_view s, const TextStyle&) override { texts.emplace_back(s); }
  Vector2 measureText(std::string_view s, float size, bool) override { return {size * 0.5f * s.size(), size}; }
  void image(const ScreenRect&, const Sprite&, Color) override {}
  void pushClip(const ScreenRect&) override {}
  void popClip() override {}
  // A text drawn exactly so.
  bool drew(const std::string& s) const { return std::find(texts.begin(), texts.end(), s) != texts.end(); }
  // A text drawn that holds `part`.
  bool says(const std::string& part) const {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
  }
};

}  // namespace moto::test
