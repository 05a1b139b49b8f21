// adgen: draws the game's house ads into a folder with the ad server's
// configuration beside them (ads.json: the ad units the game uses and these
// creatives). moto-services serves them with --ads DIR/ads.json.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "apps/adgen/HouseAds.h"

// Exits with 2 when no output folder is given and with 1 when the menu scene or a file write
// fails. The images are written before ads.json, so a run that stops at a bad image has not
// touched the configuration yet.
int main(int argc, char** argv) {
  std::string out, menu;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // A flag given as the last argument has no value to take and is ignored, so a lone "--out"
    // ends in the "required" message below.
    if (a == "--out" && i + 1 < argc) out = argv[++i];
    else if (a == "--menu" && i + 1 < argc) menu = argv[++i];
    else if (a == "--help") {
      std::puts("usage: adgen --out DIR [--menu SCENE.json]   draws the house ads and DIR/ads.json;\n"
                "       the bikes' banner counts and names the menu scene's carousel bikes");
      return 0;
    }
  }
  std::vector<std::string> bikes;
  if (!menu.empty()) {
    std::string error;
    bikes = moto::adgen::bikesOfMenu(menu, error);
    // An empty list is how bikesOfMenu reports failure, so a scene without bikes ends the run too.
    if (bikes.empty()) {
      std::fprintf(stderr, "adgen: %s\n", error.c_str());
      return 1;
    }
  }
  if (out.empty()) {
    std::fputs("adgen: --out DIR is required\n", stderr);
    return 2;
  }
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(out) / "creatives");
  std::string creatives;
  for (const auto& ad : moto::adgen::standardHouseAds(bikes)) {
    const auto png = moto::adgen::renderHouseAd(ad);
    std::ofstream f(fs::path(out) / "creatives" / (ad.id + ".png"), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // One test covers both a failed open and a failed write, since either leaves the stream in a
    // failed state.
    if (!f) {
      std::fprintf(stderr, "adgen: can't write %s\n", ad.id.c_str());
      return 1;
    }
    // The comma goes in front of each entry but the first, because JSON allows none after the
    // last.
    if (!creatives.empty()) creatives += ",\n";
    creatives += "    {\"id\": \"" + ad.id + "\", \"format\": \"" + ad.format + "\", \"file\": \"" + ad.id + ".png\"}";
  }
  std::ofstream cfg(fs::path(out) / "ads.json", std::ios::trunc);
  cfg << "{\n  \"minIntervalSeconds\": 30,\n  \"creativesDir\": \"creatives\",\n  \"units\": [\n"
         "    {\"id\": \"moto-banner\", \"format\": \"banner\", \"fillRate\": 1},\n"
         "    {\"id\": \"moto-interstitial\", \"format\": \"interstitial\", \"fillRate\": 1, \"capPerHour\": 12, \"closeAfterSeconds\": 5},\n"
         "    {\"id\": \"moto-rewarded\", \"format\": \"rewarded\", \"fillRate\": 1, \"rewardType\": \"bike\", \"rewardAmount\": 1, \"rewardSeconds\": 10, \"closeAfterSeconds\": 3},\n"
         "    {\"id\": \"moto-app-open\", \"format\": \"app_open\", \"fillRate\": 1, \"capPerHour\": 4, \"closeAfterSeconds\": 3}\n"
         "  ],\n  \"creatives\": [\n"
      << creatives << "\n  ]\n}\n";
  return cfg ? 0 : 1;
}
