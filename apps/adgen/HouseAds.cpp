/*
 * Draws the game's own ads in software and lists the standard set. bikesOfMenu() reads bike names
 * from the menu scene's JSON, standardHouseAds() builds the list of ads from such names, and
 * renderHouseAd() turns one entry into the bytes of a PNG. It paints back to front on a Canvas:
 * gradient, scene, then text, each blended over what is there, so the order of calls decides what
 * ends up on top. Coordinates count from the top left with y down, and baseY is the ground line a
 * scene stands on.
 */
#include "apps/adgen/HouseAds.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace moto::adgen {

namespace {

struct Canvas {
  int w, h;
  std::vector<float> px;  // rgb
  Canvas(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_ * 3, 0) {}
  // c is 0xRRGGBB: at alpha 0.5 over black, 0xff7a00 gives 0.5, 0.239 and 0. Pixels outside the
  // canvas are ignored; ring(), line() and the text rely on that and do no clipping of their own.
  void blend(int x, int y, uint32_t c, float a) {
    if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
    a = std::min(a, 1.0f);
    float* p = &px[(static_cast<size_t>(y) * w + x) * 3];
    const float rgb[3] = {((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f};
    for (int i = 0; i < 3; ++i) p[i] = p[i] * (1 - a) + rgb[i] * a;
  }
  // Covers whatever was drawn before, so it has to come first. With height 100, row 0 is pure top,
  // row 50 an even mix and row 99 is 99% bottom.
  void gradient(uint32_t top, uint32_t bottom) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        blend(x, y, top, 1);
        blend(x, y, bottom, static_cast<float>(y) / h);
      }
  }
  // Edges are widened to whole pixels and not softened: x from 10.2 to 12.1 fills columns 10, 11
  // and 12.
  void rect(float x0, float y0, float x1, float y1, uint32_t c, float a = 1) {
    for (int y = std::max(0, static_cast<int>(y0)); y < std::min(h, static_cast<int>(std::ceil(y1))); ++y)
      for (int x = std::max(0, static_cast<int>(x0)); x < std::min(w, static_cast<int>(std::ceil(x1))); ++x) blend(x, y, c, a);
  }
  // A ring (or a disc with inner 0), anti-aliased.
  void ring(float cx, float cy, float outer, float inner, uint32_t c) {
    for (int y = static_cast<int>(cy - outer - 1); y <= cy + outer + 1; ++y)
      for (int x = static_cast<int>(cx - outer - 1); x <= cx + outer + 1; ++x) {
        // Measured from the pixel's centre, each edge fades over one pixel: with outer 10, a
        // distance of 9.5 is fully covered, 10 half and 10.5 not at all.
        const float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
        blend(x, y, c, std::clamp(outer - d + 0.5f, 0.0f, 1.0f) * std::clamp(d - inner + 0.5f, 0.0f, 1.0f));
      }
  }
  void line(float x0, float y0, float x1, float y1, float width, uint32_t c) {
    const float minx = std::min(x0, x1) - width, maxx = std::max(x0, x1) + width;
    const float miny = std::min(y0, y1) - width, maxy = std::max(y0, y1) + width;
    // The lower limit on len2 avoids a division by zero when both ends coincide; the line then
    // comes out as a dot.
    const float dx = x1 - x0, dy = y1 - y0, len2 = std::max(1e-6f, dx * dx + dy * dy);
    for (int y = static_cast<int>(miny); y <= maxy; ++y)
      for (int x = static_cast<int>(minx); x <= maxx; ++x) {
        const float px_ = x + 0.5f, py = y + 0.5f;
        // t is where the closest point lies, from 0 at the first end to 1 at the second; clamping
        // it rounds the ends. With width 4 the stroke is solid up to 1.5 from its middle and gone
        // at 2.5.
        const float t = std::clamp(((px_ - x0) * dx + (py - y0) * dy) / len2, 0.0f, 1.0f);
        const float d = std::hypot(px_ - (x0 + t * dx), py - (y0 + t * dy));
        blend(x, y, c, std::clamp(width * 0.5f - d + 0.5f, 0.0f, 1.0f));
      }
  }
};

// A side view of one of the game's bikes: wheels, frame, tank, seat, fork, rider-less.
void drawBike(Canvas& c, float cx, float baseY, float size, uint32_t body) {
  // Every part is a fraction of size, and the tyres touch baseY. For size 100 the wheels have
  // radius 22 and stand 42 to each side of cx, so the bike is 128 wide. Later parts cover earlier
  // ones.
  const float r = size * 0.22f;
  const float rearX = cx - size * 0.42f, frontX = cx + size * 0.42f, axleY = baseY - r;
  for (float x : {rearX, frontX}) {
    c.ring(x, axleY, r, r * 0.72f, 0x111111);
    c.ring(x, axleY, r * 0.74f, r * 0.66f, 0x9a9a9a);
    c.ring(x, axleY, r * 0.16f, 0, 0xcccccc);
  }
  const float t = size * 0.045f;
  c.line(rearX, axleY, cx - size * 0.05f, axleY - size * 0.05f, t, 0x333333);   // swing arm
  c.line(cx - size * 0.05f, axleY - size * 0.05f, cx + size * 0.25f, axleY - size * 0.42f, t, body);  // frame
  c.line(cx + size * 0.25f, axleY - size * 0.42f, frontX, axleY, t * 0.8f, 0xb0b0b0);  // fork
  c.line(cx - size * 0.25f, axleY - size * 0.3f, cx + size * 0.2f, axleY - size * 0.36f, t * 2.6f, body);  // tank and tail
  c.line(cx - size * 0.32f, axleY - size * 0.33f, cx - size * 0.05f, axleY - size * 0.37f, t * 1.2f, 0x151515);  // seat
  c.line(cx - size * 0.1f, axleY - size * 0.02f, cx - size * 0.45f, axleY - size * 0.12f, t * 0.7f, 0x777777);  // exhaust
  c.line(cx + size * 0.22f, axleY - size * 0.48f, cx + size * 0.34f, axleY - size * 0.5f, t * 0.6f, 0x222222);  // bars
  c.ring(cx + size * 0.3f, axleY - size * 0.4f, t * 0.8f, 0, 0xfff3b0);  // lamp
}

void drawWorkshop(Canvas& c, float cx, float baseY, float size, uint32_t accent) {
  c.rect(cx - size * 0.6f, baseY - size * 0.5f, cx + size * 0.6f, baseY, 0x3a3a3a);
  // Four strips on the wall: for size 100 their tops are 45, 35, 25 and 15 above baseY, and each
  // is 3 high.
  for (int i = 2; i < 6; ++i)
    c.rect(cx - size * 0.55f, baseY - size * 0.65f + i * size * 0.1f, cx + size * 0.55f, baseY - size * 0.62f + i * size * 0.1f, 0x555555);
  c.line(cx - size * 0.45f, baseY - size * 0.1f, cx - size * 0.2f, baseY - size * 0.35f, size * 0.05f, accent);  // spanner
  c.ring(cx - size * 0.17f, baseY - size * 0.38f, size * 0.06f, size * 0.03f, accent);
  drawBike(c, cx + size * 0.15f, baseY, size * 0.6f, accent);
}

void drawOnline(Canvas& c, float cx, float baseY, float size, uint32_t accent) {
  drawBike(c, cx - size * 0.35f, baseY, size * 0.55f, accent);
  drawBike(c, cx + size * 0.35f, baseY, size * 0.55f, 0x2f8fff);
  // Rings round one centre: for size 100 the outer radii are 10, 18 and 26, each ring 2 thick.
  for (int i = 0; i < 3; ++i) c.ring(cx, baseY - size * 0.75f, size * (0.1f + i * 0.08f), size * (0.08f + i * 0.08f), 0xffffff);
}

// stb_truetype keeps a pointer into the font's bytes, not a copy: data_ must stay unchanged while
// info_ is in use, and a copied Font would still point at the first one's bytes.
class Font {
 public:
  explicit Font(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("can't read the font '" + file + "'");
    data_.assign(std::istreambuf_iterator<char>(in), {});
    if (!stbtt_InitFont(&info_, data_.data(), 0)) throw std::runtime_error("'" + file + "' is not a TrueType font");
  }
  // Adds up the advances without kerning, just as draw() moves along, so text centred by this
  // width sits in the middle.
  float width(const std::string& s, float px) {
    const float scale = stbtt_ScaleForPixelHeight(&info_, px);
    float w = 0;
    for (unsigned char ch : s) {
      int adv = 0, lsb = 0;
      stbtt_GetCodepointHMetrics(&info_, ch, &adv, &lsb);
      w += adv * scale;
    }
    return w;
  }
  void draw(Canvas& c, const std::string& s, float x, float baseline, float px, uint32_t colour) {
    const float scale = stbtt_ScaleForPixelHeight(&info_, px);
    for (unsigned char ch : s) {
      int w = 0, h = 0, xo = 0, yo = 0;
      // The bitmap holds coverage from 0 to 255. xo and yo lead from the pen on the baseline to
      // its top left corner, so yo is negative for a glyph that rises above the line.
      unsigned char* bmp = stbtt_GetCodepointBitmap(&info_, scale, scale, ch, &w, &h, &xo, &yo);
      for (int y = 0; y < h; ++y)
        for (int xx = 0; xx < w; ++xx)
          c.blend(static_cast<int>(x) + xo + xx, static_cast<int>(baseline) + yo + y, colour, bmp[y * w + xx] / 255.0f);
      stbtt_FreeBitmap(bmp, nullptr);
      int adv = 0, lsb = 0;
      stbtt_GetCodepointHMetrics(&info_, ch, &adv, &lsb);
      // x adds up as a float and is cut to whole pixels only where a glyph is placed, so rounding
      // does not build up along the text.
      x += adv * scale;
    }
  }

 private:
  std::vector<unsigned char> data_;
  stbtt_fontinfo info_{};
};

void drawScene(Canvas& c, const HouseAd& ad, float cx, float baseY, float size) {
  if (ad.scene == "workshop") drawWorkshop(c, cx, baseY, size, ad.accent);
  else if (ad.scene == "online") drawOnline(c, cx, baseY, size, ad.accent);
  else drawBike(c, cx, baseY, size, ad.accent);
}

void writeToVector(void* ctx, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(ctx);
  out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

}  // namespace

std::vector<uint8_t> renderHouseAd(const HouseAd& ad, const std::string& fontFile) {
  if (ad.width < 16 || ad.height < 16 || ad.width > 4096 || ad.height > 4096)
    throw std::invalid_argument("house ad '" + ad.id + "': unusable size");
  Font font(fontFile.empty() ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf" : fontFile);
  Canvas c(ad.width, ad.height);
  const float W = static_cast<float>(ad.width), H = static_cast<float>(ad.height);
  c.gradient(ad.sky, ad.ground);
  if (ad.format == "banner") {
    // The scene takes the left end: at height 100 a bike has size 150 and spans x 4 to 196, and
    // the text starts at 210.
    drawScene(c, ad, H * 1.0f, H * 0.92f, H * 1.5f);
    const float px = H * 0.42f;
    font.draw(c, ad.title, H * 2.1f, H * 0.5f, px, 0xffffff);
    font.draw(c, ad.line, H * 2.1f, H * 0.88f, px * 0.62f, ad.accent);
  } else {
    c.rect(0, H * 0.72f, W, H, ad.ground);
    c.rect(0, H * 0.72f, W, H * 0.725f, ad.accent);
    const float size = std::min(W, H) * 0.7f;
    drawScene(c, ad, W * 0.5f, H * 0.72f, size);
    // Starts at 11% of the shorter side and shrinks by a tenth until the title takes at most 90%
    // of the width: for 720 that is 79.2, 71.3, 64.2 and so on. The limit of 8 ends the loop for a
    // title that never fits.
    float px = std::min(W, H) * 0.11f;
    while (px > 8 && font.width(ad.title, px) > W * 0.9f) px *= 0.9f;
    font.draw(c, ad.title, (W - font.width(ad.title, px)) * 0.5f, H * 0.2f, px, 0xffffff);
    float lp = px * 0.5f;
    while (lp > 8 && font.width(ad.line, lp) > W * 0.9f) lp *= 0.9f;
    font.draw(c, ad.line, (W - font.width(ad.line, lp)) * 0.5f, H * 0.2f + px * 0.9f, lp, ad.accent);
  }
  std::vector<uint8_t> rgb(c.px.size());
  // Adding 0.5 rounds to the nearest value instead of cutting off: 0.5 becomes 128 and 1 becomes
  // 255.
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(std::clamp(c.px[i], 0.0f, 1.0f) * 255.0f + 0.5f);
  std::vector<uint8_t> png;
  stbi_write_png_to_func(writeToVector, &png, ad.width, ad.height, 3, rgb.data(), ad.width * 3);
  return png;
}

namespace {
std::string countWord(size_t n) {
  static const char* words[] = {"No", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten"};
  return n < std::size(words) ? words[n] : std::to_string(n);
}
}  // namespace

// Returns the names in the carousel's order, or an empty list with the reason in error. error is
// not cleared on success, so test the list.
std::vector<std::string> bikesOfMenu(const std::string& menuSceneFile, std::string& error) {
  std::ifstream in(menuSceneFile);
  if (!in) {
    error = "can't read " + menuSceneFile;
    return {};
  }
  nlohmann::json scene = nlohmann::json::parse(in, nullptr, false);
  if (scene.is_discarded()) {
    error = menuSceneFile + " is not valid JSON";
    return {};
  }
  // Each carousel bike is shown by an object with a showcase naming it.
  std::map<std::string, std::string> names;  // object path -> display name
  std::vector<std::string> carousel;         // object paths, in the carousel's order
  // Names and carousel are gathered in one walk and joined afterwards, because the carousel may
  // come before the bikes it points to. Paths grow as parent/child, such as Garage/Red, and must
  // equal the bikeObj text exactly.
  std::function<void(const nlohmann::json&, const std::string&)> walk = [&](const nlohmann::json& o,
                                                                           const std::string& parent) {
    if (!o.is_object()) return;
    const std::string path = parent.empty() ? o.value("name", "") : parent + "/" + o.value("name", "");
    for (const auto& c : o.value("components", nlohmann::json::array())) {
      if (c.value("type", "") == "BikeShowcase" && c.contains("displayName")) names[path] = c["displayName"];
      if (c.value("type", "") == "escolarveiculos")
        for (const auto& b : c.value("bikes", nlohmann::json::array())) carousel.push_back(b.value("bikeObj", ""));
    }
    for (const auto& child : o.value("children", nlohmann::json::array())) walk(child, path);
  };
  for (const auto& o : scene.value("objects", nlohmann::json::array())) walk(o, "");
  std::vector<std::string> bikes;
  // A carousel entry whose path has no name is left out, so the banner's count covers named bikes
  // only.
  for (const std::string& p : carousel)
    if (auto it = names.find(p); it != names.end()) bikes.push_back(it->second);
  if (bikes.empty()) error = menuSceneFile + " has no carousel bikes with names";
  return bikes;
}

std::vector<HouseAd> standardHouseAds(const std::vector<std::string>& bikes) {
  // The banner says as many bikes as the garage has, and names them.
  std::string title = bikes.empty() ? "Bikes to ride" : countWord(bikes.size()) + " bikes to ride";
  if (bikes.size() == 1) title = "A bike to ride";
  std::string names;
  // Commas between the names and "and" before the last: three bikes give "A, B and C", two give "A
  // and B".
  for (size_t i = 0; i < bikes.size(); ++i) names += (i ? (i + 1 == bikes.size() ? " and " : ", ") : "") + bikes[i];
  const std::string line = names.empty() ? "Pick yours in the garage" : names;
  // Values fill HouseAd by position, so they must follow the order of its fields. renderHouseAd()
  // has a layout for "banner" and uses the full-screen one for every other format.
  return {
      {"bikes-banner", "banner", 640, 100, title, line, 0x20324f, 0x0d0d12, 0xff7a00, "bike"},
      {"workshop-banner", "banner", 640, 100, "The workshop", "New pieces, your colours", 0x2b1d3a, 0x101010, 0x49d18a, "workshop"},
      {"bikes-full", "interstitial", 720, 1280, "RIDE THE CITY", "Wheelies, jumps and stunts", 0x1d2b53, 0x141414, 0xff7a00, "bike"},
      {"workshop-full", "interstitial", 1280, 720, "THE WORKSHOP", "Swap pieces and paint them", 0x2b1d3a, 0x121212, 0x49d18a, "workshop"},
      {"online-full", "rewarded", 1280, 720, "RIDE TOGETHER", "Host a room or join one", 0x102a43, 0x101418, 0x2fb8ff, "online"},
      {"garage-full", "rewarded", 720, 1280, "UNLOCK A BIKE", "Watch to earn it", 0x3b1d1d, 0x121212, 0xffc400, "bike"},
      {"welcome-full", "app_open", 1280, 720, "WELCOME BACK", "Your bike is waiting", 0x16324a, 0x0e0e0e, 0xff7a00, "bike"},
  };
}

}  // namespace moto::adgen
