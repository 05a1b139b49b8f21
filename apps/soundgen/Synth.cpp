/*
 * Turns a JSON recipe into a buffer of float samples by looking up a generator by kind and
 * bringing its output to a chosen peak. The recipe is read through Params, which range-checks
 * values and remembers the keys that were asked for, so leftover keys can be rejected once the
 * generator has run. Generators build on shared helpers for filters, noise, decaying events and
 * saturation, and draw randomness from one Rng seeded by the recipe. A loop flag runs through the
 * whole path and selects wrapping, whole-cycle rounding and a different final clean-up.
 */
#include "apps/soundgen/Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace soundgen {

using nlohmann::json;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// ------------------------------------------------------------------ parameters

double Envelope::at(double t) const {
  // Values hold flat before the first key and after the last; no keys at all gives 0.
  if (keys.empty()) return 0;
  if (t <= keys.front().first) return keys.front().second;
  // Straight-line interpolation between neighbouring keys: with {0, 100} and {2, 300}, t = 0.5
  // gives 100 + 200 * 0.5 / 2 = 150. Two keys at the same time form a step, where the first
  // applies at that exact moment and the second just after it.
  for (size_t i = 1; i < keys.size(); ++i)
    if (t <= keys[i].first) {
      auto [t0, v0] = keys[i - 1];
      auto [t1, v1] = keys[i];
      return t1 > t0 ? v0 + (v1 - v0) * (t - t0) / (t1 - t0) : v1;
    }
  return keys.back().second;
}

// Throws, so callers carry on as if the value were good after a check. A null key gives a message
// about the sound as a whole.
void Params::fail(const char* key, const std::string& problem) const {
  throw RecipeError("sound '" + sound_ + "': " + (key ? std::string("'") + key + "': " : std::string()) + problem);
}

namespace {
double checked(const Params& p, const char* key, const json& v, double lo, double hi) {
  if (!v.is_number()) p.fail(key, "expected a number");
  double d = v.get<double>();
  // Both bounds are allowed. The test is negated so that NaN, which fails every comparison, is
  // rejected too.
  if (!(d >= lo && d <= hi)) p.fail(key, "must be between " + json(lo).dump() + " and " + json(hi).dump());
  return d;
}
}  // namespace

double Params::number(const char* key, double def, double lo, double hi) {
  // The key is noted before the lookup, and the same is done in the other readers, because
  // finish() treats a key that was not noted as a mistake.
  used_.insert(key);
  auto it = j_.find(key);
  // The default is returned unchecked, so it may lie outside lo..hi.
  return it == j_.end() ? def : checked(*this, key, *it, lo, hi);
}

bool Params::flag(const char* key, bool def) {
  used_.insert(key);
  auto it = j_.find(key);
  if (it == j_.end()) return def;
  if (!it->is_boolean()) fail(key, "expected true or false");
  return it->get<bool>();
}

// Accepts a missing key, a plain number or a list of [seconds, value] pairs. The result has at
// least one key, since an empty list is refused.
Envelope Params::envelope(const char* key, double def, double lo, double hi) {
  used_.insert(key);
  Envelope e;
  auto it = j_.find(key);
  if (it == j_.end()) {
    e.keys.push_back({0, def});
  } else if (it->is_number()) {
    e.keys.push_back({0, checked(*this, key, *it, lo, hi)});
  } else if (it->is_array() && !it->empty()) {
    for (auto& k : *it) {
      if (!k.is_array() || k.size() != 2) fail(key, "expected a number or [[seconds, value], ...]");
      double t = checked(*this, key, k[0], 0, 3600);
      // Equal times pass, which is how a recipe writes a sudden step; at() relies on times not
      // going backwards.
      if (!e.keys.empty() && t < e.keys.back().first) fail(key, "keys must be in time order");
      e.keys.push_back({t, checked(*this, key, k[1], lo, hi)});
    }
  } else {
    fail(key, "expected a number or [[seconds, value], ...]");
  }
  return e;
}

std::vector<double> Params::numbers(const char* key, std::vector<double> def, double lo, double hi) {
  used_.insert(key);
  auto it = j_.find(key);
  if (it == j_.end()) return def;
  if (!it->is_array() || it->empty()) fail(key, "expected a list of numbers");
  std::vector<double> out;
  for (auto& v : *it) out.push_back(checked(*this, key, v, lo, hi));
  return out;
}

// Reads a table whose rows must have exactly width cells, so callers can index columns without
// checking. Cells share one wide range, 0 to 100000, and tighter limits are up to the caller.
std::vector<std::vector<double>> Params::rows(const char* key, std::vector<std::vector<double>> def, size_t width) {
  used_.insert(key);
  auto it = j_.find(key);
  if (it == j_.end()) return def;
  if (!it->is_array() || it->empty()) fail(key, "expected a list of rows");
  std::vector<std::vector<double>> out;
  for (auto& r : *it) {
    if (!r.is_array() || r.size() != width) fail(key, "each row needs " + std::to_string(width) + " numbers");
    std::vector<double> row;
    for (auto& v : r) row.push_back(checked(*this, key, v, 0, 100000));
    out.push_back(row);
  }
  return out;
}

// Call this after the generator has read its parameters, or valid keys would be reported as
// unknown. Keys in common are those read without going through Params.
void Params::finish(const std::set<std::string>& common) const {
  for (auto& [k, v] : j_.items())
    if (!used_.count(k) && !common.count(k)) fail(k.c_str(), "unknown parameter");
}

// ------------------------------------------------------------------ signal helpers

namespace {

// RBJ biquad filters.
struct Biquad {
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  // The last two inputs and outputs. They carry over between run() calls, so samples must be fed
  // in order and a new signal needs a fresh filter.
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  static Biquad make(int type, double hz, double q, int rate) {
    // The frequency is held below half the sample rate, where the formulas would stop making
    // sense: at 44100 Hz a request for 20000 becomes 19845.
    double w = kTwoPi * std::min(hz, rate * 0.45) / rate;
    // q divides here, so it must be above 0.
    double alpha = std::sin(w) / (2 * q), c = std::cos(w);
    double b0, b1, b2;
    if (type == 0) { b0 = (1 - c) / 2; b1 = 1 - c; b2 = (1 - c) / 2; }          // low-pass
    else if (type == 1) { b0 = (1 + c) / 2; b1 = -(1 + c); b2 = (1 + c) / 2; }  // high-pass
    else { b0 = alpha; b1 = 0; b2 = -alpha; }                                   // band-pass, 0 dB peak
    // Dividing through by a0 lets run() do without a division per sample.
    double a0 = 1 + alpha;
    Biquad f;
    f.b0 = b0 / a0; f.b1 = b1 / a0; f.b2 = b2 / a0;
    f.a1 = -2 * c / a0; f.a2 = (1 - alpha) / a0;
    return f;
  }
  static Biquad lowPass(double hz, double q, int rate) { return make(0, hz, q, rate); }
  static Biquad highPass(double hz, double q, int rate) { return make(1, hz, q, rate); }
  static Biquad bandPass(double hz, double q, int rate) { return make(2, hz, q, rate); }

  double run(double x) {
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    // The older values must be shifted before the newer ones overwrite them.
    x2 = x1; x1 = x; y2 = y1; y1 = y;
    return y;
  }
};

// Filters in place. For a loop the filter first runs once round the buffer, so
// its state at the start is the state it has at the end: the seam stays smooth.
void filter(std::vector<double>& v, Biquad f, bool loop) {
  // The warm-up pass throws its output away and leaves the buffer as it was; only the filter state
  // is kept for the second pass.
  if (loop)
    for (double x : v) f.run(x);
  for (double& x : v) x = f.run(x);
}

std::vector<double> whiteNoise(size_t n, Rng& rng) {
  std::vector<double> v(n);
  for (double& x : v) x = rng.bipolar();
  return v;
}

void add(std::vector<double>& to, const std::vector<double>& from, double level) {
  // The length comes from the target, so from must be at least as long.
  for (size_t i = 0; i < to.size(); ++i) to[i] += from[i] * level;
}

void saturate(std::vector<double>& v, double drive) {
  if (drive <= 0) return;
  // Dividing by tanh(drive) keeps an input of 1 at 1 while lifting quieter ones: with drive 1.3,
  // 0.5 becomes about 0.66. A drive of 0 would divide by zero, hence the early return.
  double norm = std::tanh(drive);
  for (double& x : v) x = std::tanh(drive * x) / norm;
}

// Adds a decaying event starting at fractional sample `t0`: value(seconds since t0).
// A loop wraps it round to the start.
template <class F>
void addEvent(std::vector<double>& out, double t0, double seconds, int rate, bool loop, F value) {
  const long long n = static_cast<long long>(out.size());
  // The first whole sample strictly after t0, so the time passed to value is above 0. For t0 =
  // 10.4 it is sample 11, at 0.6 samples; for t0 = -1 it is sample 0.
  const long long first = static_cast<long long>(std::floor(t0)) + 1;
  // Capped at the buffer length, so a long event in a loop goes round at most once.
  const long long count = std::min<long long>(static_cast<long long>(seconds * rate) + 1, n);
  for (long long i = 0; i < count; ++i) {
    long long at = first + i;
    // The second modulo handles events that start before 0: with n = 1000, position -3 becomes
    // 997.
    if (loop) at = ((at % n) + n) % n;
    else if (at < 0 || at >= n) continue;
    // The age uses the unwrapped position, so the decay carries on across the seam.
    out[static_cast<size_t>(at)] += value((static_cast<double>(first + i) - t0) / rate);
  }
}

size_t lengthOf(Params& p, double def, int rate) {
  return static_cast<size_t>(std::llround(p.number("seconds", def, 0.005, 60) * rate));
}

// ------------------------------------------------------------------ kinds

// Firing pulses of a twin-cylinder engine: each firing rings the exhaust's
// resonances and puffs some noise; timing and strength wobble a little per
// firing, some firings may miss (the rev limiter's cut) and pop.
Sound engine(Params& p, Rng& rng, int rate, bool loop) {
  const size_t n = lengthOf(p, 1.0, rate);
  Envelope cycleHz = p.envelope("cycleHz", 20, 1, 400);  // whole engine cycles (every cylinder fires once)
  // Positions within a cycle, kept below 1 so that a firing stays in its own cycle.
  std::vector<double> firing = p.numbers("firing", {0.0, 0.4}, 0, 0.999);
  // Columns are frequency in Hz, decay time in milliseconds and level.
  auto res = p.rows("resonances", {{90, 9, 1.0}, {210, 6, 0.7}, {480, 3, 0.45}, {1100, 1.5, 0.25}, {2600, 0.6, 0.1}}, 3);
  const double noise = p.number("noise", 0.8, 0, 8);
  const double noiseHz = p.number("noiseHz", 1200, 50, 20000);
  const double noiseDecay = p.number("noiseDecayMs", 5, 0.1, 200) / 1000;
  const double hiss = p.number("hiss", 0.02, 0, 2);
  const double jitter = p.number("jitter", 0.01, 0, 0.25);
  const double ampJitter = p.number("ampJitter", 0.12, 0, 1);
  const double misfire = p.number("misfire", 0, 0, 1);
  const double pops = p.number("pops", 0, 0, 1);
  const double drive = p.number("drive", 1.3, 0, 20);
  Envelope gain = p.envelope("gain", 1, 0, 8);
  // The stepping code below walks these in rising order and starts again at the first for the next
  // cycle.
  std::sort(firing.begin(), firing.end());
  if (loop && (!cycleHz.constant() || !gain.constant())) p.fail("cycleHz", "a looping engine needs a steady rate and gain");

  // Firing times in samples.
  std::vector<double> times;
  if (loop) {
    // A whole number of cycles in the loop, so the last firing leads into the first.
    const double cycles = std::max(1.0, std::round(static_cast<double>(n) / rate * cycleHz.at(0)));
    const double period = static_cast<double>(n) / cycles;
    for (int c = 0; c < static_cast<int>(cycles); ++c)
      for (double f : firing) times.push_back((c + f) * period);
  } else {
    double phase = 0;  // in cycles
    size_t next = 0;
    long long cycle = 0;
    for (size_t i = 0; i < n; ++i) {
      double before = phase;
      phase += cycleHz.at(static_cast<double>(i) / rate) / rate;
      // A loop rather than a single test, since one sample step can pass several closely spaced
      // firings.
      while (cycle + firing[next] < phase) {
        double target = cycle + firing[next];
        // Finds the crossing between two samples. With 0.1 cycles per sample and a firing at 0.25,
        // step i = 2 goes from 0.2 to 0.3 and gives 1.5. A firing at 0 lands on -1, which addEvent
        // starts at sample 0.
        times.push_back(static_cast<double>(i) - 1 + (target - before) / (phase - before));
        if (++next == firing.size()) { next = 0; ++cycle; }
      }
    }
  }

  std::vector<double> tone(n, 0.0), puffs(n, 0.0);
  double longest = 0;
  for (auto& r : res) longest = std::max(longest, r[1] / 1000 * 9);  // rings out to about -80 dB
  for (double t0 : times) {
    // Average gap between firings in samples, so jitter scales with engine speed: 20 Hz with two
    // firings at 44100 gives 1102.5.
    double interval = rate / std::max(1.0, cycleHz.at(t0 / rate) * static_cast<double>(firing.size()));
    double t = t0 + jitter * rng.bipolar() * interval;
    double amp = (1 + ampJitter * rng.bipolar()) * gain.at(t / rate);
    // With misfire at 0 no random number is drawn, so turning it on also changes the random
    // sequence for later firings.
    if (misfire > 0 && rng.uniform() < misfire) {
      if (pops > 0 && rng.uniform() < pops) {  // unburnt fuel going off in the pipe
        // One draw seeds a private generator for the burst. The main sequence then does not depend
        // on how many samples the burst covers.
        uint64_t seed = rng.next();
        Rng burst(seed);
        addEvent(puffs, t, noiseDecay * 12, rate, loop,
                 [&](double s) { return 3 * noise * amp * burst.bipolar() * std::exp(-s / (noiseDecay * 2)); });
      }
      // A missed firing adds no tone and no ordinary puff, whether or not it popped.
      continue;
    }
    addEvent(tone, t, longest, rate, loop, [&](double s) {
      double v = 0;
      for (auto& r : res) v += r[2] * std::exp(-s / (r[1] / 1000)) * std::sin(kTwoPi * r[0] * s);
      return amp * v;
    });
    // Seeded separately for the same reason as the pop, so a change of noise decay leaves the
    // timing of later firings alone.
    Rng burst(rng.next());
    addEvent(puffs, t, noiseDecay * 9, rate, loop,
             [&](double s) { return noise * amp * burst.bipolar() * std::exp(-s / noiseDecay); });
  }
  filter(puffs, Biquad::bandPass(noiseHz, 0.7, rate), loop);
  add(tone, puffs, 1.0);
  if (hiss > 0) {
    std::vector<double> h = whiteNoise(n, rng);
    filter(h, Biquad::bandPass(900, 0.5, rate), loop);
    // Hiss follows the gain but not the firings, so it also fills the gaps between them.
    for (size_t i = 0; i < n; ++i) tone[i] += h[i] * hiss * gain.at(static_cast<double>(i) / rate);
  }
  // Applied to the sum, so tone, puffs and hiss distort together and gain affects the colour as
  // well as the level.
  saturate(tone, drive);
  return {std::vector<float>(tone.begin(), tone.end()), loop};
}

// An electronic siren: a square-ish tone (odd harmonics) whose pitch sweeps
// up and down between two frequencies.
Sound siren(Params& p, Rng&, int rate, bool loop) {
  const size_t n = lengthOf(p, 4.0, rate);
  const double lo = p.number("lowHz", 650, 20, 10000);
  const double hi = p.number("highHz", 1450, 20, 10000);
  double period = p.number("sweepSeconds", 4, 0.02, 60);
  const int harmonics = static_cast<int>(p.number("harmonics", 9, 1, 99));
  const double drive = p.number("drive", 1.2, 0, 20);
  const double seconds = static_cast<double>(n) / rate;
  double mid = (lo + hi) / 2, dev = (hi - lo) / 2;
  if (loop) {
    // Whole sweeps in the loop and whole cycles of the tone in each sweep.
    period = seconds / std::max(1.0, std::round(seconds / period));
    // The sweep part of the phase returns to zero after a full period, so making mid fit whole
    // cycles is enough to close the loop.
    mid = std::max(1.0, std::round(mid * period)) / period;
  }
  std::vector<double> v(n);
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / rate;
    // Integral of mid + dev * sin(2 pi t / period): the phase, in cycles.
    double phase = mid * t + dev * period / kTwoPi * (1 - std::cos(kTwoPi * t / period));
    // Dropping whole cycles changes nothing, as the harmonics are whole multiples, and keeps the
    // sine arguments small.
    phase -= std::floor(phase);
    double x = 0;
    for (int k = 1; k <= harmonics; k += 2)
      if (k * hi < rate * 0.45) x += std::sin(kTwoPi * k * phase) / k;
    v[i] = x;
  }
  saturate(v, drive);
  return {std::vector<float>(v.begin(), v.end()), loop};
}

// A short tick: a fast-decaying tone with a noise transient.
Sound click(Params& p, Rng& rng, int rate, bool loop) {
  const size_t n = lengthOf(p, 0.03, rate);
  const double hz = p.number("toneHz", 2400, 50, 20000);
  const double decay = p.number("decayMs", 4, 0.1, 1000) / 1000;
  const double noise = p.number("noise", 0.3, 0, 4);
  const double noiseDecay = p.number("noiseDecayMs", 0.7, 0.05, 100) / 1000;
  std::vector<double> v(n, 0.0);
  // Starting at -1 puts the first value in sample 0, one sample into the decay, and the event
  // fills the whole buffer.
  addEvent(v, -1, static_cast<double>(n) / rate, rate, loop, [&](double s) {
    return std::exp(-s / decay) * std::sin(kTwoPi * hz * s) + noise * rng.bipolar() * std::exp(-s / noiseDecay);
  });
  return {std::vector<float>(v.begin(), v.end()), loop};
}

// A hit: a low thump falling in pitch, a dull noise burst and a short crunch.
Sound impact(Params& p, Rng& rng, int rate, bool loop) {
  const size_t n = lengthOf(p, 0.7, rate);
  const double startHz = p.number("thumpHz", 85, 10, 2000);
  const double endHz = p.number("thumpEndHz", 45, 10, 2000);
  const double thumpDecay = p.number("thumpDecayMs", 90, 1, 5000) / 1000;
  const double body = p.number("body", 0.6, 0, 4);
  const double bodyHz = p.number("bodyHz", 900, 20, 20000);
  const double bodyDecay = p.number("bodyDecayMs", 60, 1, 5000) / 1000;
  const double crunch = p.number("crunch", 0.35, 0, 4);
  const double crunchHz = p.number("crunchHz", 2500, 20, 20000);
  const double crunchDecay = p.number("crunchDecayMs", 12, 0.5, 1000) / 1000;
  std::vector<double> thump(n, 0.0), dull(n, 0.0), sharp(n, 0.0);
  double phase = 0;
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / rate;
    // The pitch settles faster than the level. With the defaults it is about 59.7 Hz after 54 ms,
    // on its way from 85 to 45.
    double hz = endHz + (startHz - endHz) * std::exp(-t / (thumpDecay * 0.6));
    // The phase is summed step by step because the pitch moves; multiplying the current pitch by t
    // would give the wrong frequency.
    phase += hz / rate;
    thump[i] = std::exp(-t / thumpDecay) * std::sin(kTwoPi * phase);
    // Both noises draw from the same generator in turn, so the order of these two lines is part of
    // what a seed produces.
    dull[i] = rng.bipolar() * std::exp(-t / bodyDecay);
    sharp[i] = rng.bipolar() * std::exp(-t / crunchDecay);
  }
  filter(dull, Biquad::lowPass(bodyHz, 0.7, rate), loop);
  filter(sharp, Biquad::bandPass(crunchHz, 1.2, rate), loop);
  add(thump, dull, body);
  add(thump, sharp, crunch);
  return {std::vector<float>(thump.begin(), thump.end()), loop};
}

// Shaped noise (scrapes, tyres, wind): bands of filtered noise, with a slow
// flutter in level.
Sound noise(Params& p, Rng& rng, int rate, bool loop) {
  const size_t n = lengthOf(p, 2.0, rate);
  auto bands = p.rows("bands", {{1200, 0.9, 1.0}, {300, 0.7, 0.5}}, 3);
  const double flutter = p.number("flutter", 0.4, 0, 1);
  const double flutterHz = p.number("flutterHz", 7, 0.1, 100);
  Envelope gain = p.envelope("gain", 1, 0, 8);
  if (loop && !gain.constant()) p.fail("gain", "a looping sound needs a steady gain");
  const double seconds = static_cast<double>(n) / rate;
  std::vector<double> v(n, 0.0);
  for (auto& b : bands) {
    if (b[1] <= 0) p.fail("bands", "a band's width (q) must be above 0");
    // Fresh noise per band keeps the bands from moving in step.
    std::vector<double> w = whiteNoise(n, rng);
    filter(w, Biquad::bandPass(b[0], b[1], rate), loop);
    add(v, w, b[2]);
  }
  // Three slow waves with whole cycles in the sound, so a loop's level meets itself.
  double rates[3] = {flutterHz, flutterHz * 0.53, flutterHz * 1.71}, phases[3];
  for (int k = 0; k < 3; ++k) {
    // With 7 Hz over 2 seconds the three rates become 7, 3.5 and 12 Hz; a very slow one is raised
    // to one full wave.
    rates[k] = std::max(1.0, std::round(rates[k] * seconds)) / seconds;
    phases[k] = rng.uniform();
  }
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / rate;
    double m = 0;
    for (int k = 0; k < 3; ++k) m += std::sin(kTwoPi * (rates[k] * t + phases[k])) / 3;
    // m stays within -1 to 1 and flutter is at most 1, so the level factor does not go negative.
    v[i] *= (1 + flutter * m) * gain.at(t);
  }
  return {std::vector<float>(v.begin(), v.end()), loop};
}

// Gives the same number for a name on every run, which keeps unseeded sounds repeatable. The
// multiplication wraps at 64 bits.
uint64_t hashName(const std::string& s) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

}  // namespace

const std::map<std::string, Kind>& kinds() {
  static const std::map<std::string, Kind> table = {
      {"engine", engine}, {"siren", siren}, {"click", click}, {"impact", impact}, {"noise", noise},
  };
  return table;
}

Sound make(const json& recipe, int rate) {
  if (!recipe.is_object()) throw RecipeError("each sound must be an object");
  std::string name = recipe.value("name", std::string());
  if (name.empty()) throw RecipeError("a sound without a \"name\"");
  std::string kindName = recipe.value("kind", std::string());
  auto kind = kinds().find(kindName);
  if (kind == kinds().end()) throw RecipeError("sound '" + name + "': unknown kind '" + kindName + "'");

  Params p(recipe, name);
  const bool loop = p.flag("loop", false);
  const uint64_t seed = static_cast<uint64_t>(p.number("seed", 0, 0, 4294967295.0));
  const double peak = p.number("peak", 0.89, 0.01, 1.0);
  // Seed 0 means the name decides, so renaming such a sound changes its random parts.
  Rng rng(seed ? seed : hashName(name));
  Sound s = kind->second(p, rng, rate, loop);
  // Must follow the generator, which is what marks its own parameters as used.
  p.finish({"name", "kind", "comment"});
  if (s.samples.empty()) p.fail(nullptr, "the sound is empty");

  std::vector<double> v(s.samples.begin(), s.samples.end());
  if (loop) {
    double mean = 0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    // Taking off the mean shifts all samples equally, so the join between end and start is kept;
    // the fades used for one-shots would leave a gap there.
    for (double& x : v) x -= mean;
  } else {
    // No offset, and a start and end at silence, so a one-shot never clicks.
    filter(v, Biquad::highPass(15, 0.7, rate), false);
    // At 44100 Hz the fade-in is 12 samples and the fade-out 221. Limiting both to a quarter of
    // the sound keeps them from overlapping in very short ones.
    const size_t in = std::min(v.size() / 4, static_cast<size_t>(rate / 4000 + 1));
    const size_t out = std::min(v.size() / 4, static_cast<size_t>(rate / 200 + 1));
    for (size_t i = 0; i < in; ++i) v[i] *= static_cast<double>(i) / in;
    for (size_t i = 0; i < out; ++i) v[v.size() - 1 - i] *= static_cast<double>(i) / out;
  }
  double top = 0;
  for (double x : v) top = std::max(top, std::abs(x));
  // Also protects the division below from a near-zero peak.
  if (!(top > 1e-9)) p.fail(nullptr, "the sound is silent");
  // The loudest sample ends at peak, so levels inside a generator matter only relative to each
  // other or through saturation.
  for (size_t i = 0; i < v.size(); ++i) s.samples[i] = static_cast<float>(v[i] * peak / top);
  s.loop = loop;
  return s;
}

}  // namespace soundgen
