#pragma once
// Wall time of a benchmark's timed loop, reported per step and per body of
// whatever is being stepped (bikes, rigs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace moto::bench {

template <class F>
double timed(benchmark::State& state, F&& step) {
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ms_per_step, and us_per_<unit> for `count` of them.
inline void report(benchmark::State& state, size_t count, double seconds, const std::string& unit) {
  double steps = static_cast<double>(state.iterations());
  state.counters["ms_per_step"] = seconds * 1e3 / steps;
  state.counters["us_per_" + unit] = seconds * 1e6 / (steps * static_cast<double>(count));
}

}  // namespace moto::bench
