#pragma once
// The one shared uniform random generator (std::mt19937).
//
// At start-up it is seeded from std::random_device, so runs differ; tests and replays call
// Seed() for a fixed sequence. Everything that draws random numbers uses this one generator, so
// a seed fixes the whole game's sequence (single thread: the main thread).
//   Range(int min, int max)      an integer in [min, max) — max EXCLUSIVE; min when max <= min
//   Range(float min, float max)  a float in [min, max] — max INCLUSIVE; min when max <= min
//   Value()                      a float in [0, 1], both ends included
#include <cstdint>
#include <random>

namespace engine {

class Random {
 public:
  static void Seed(uint32_t seed);
  static int Range(int min, int max);
  static float Range(float min, float max);
  static float Value();
  static std::mt19937& Generator();
};

}  // namespace engine
