#include "engine/Random.h"

namespace engine {

std::mt19937& Random::Generator() {
  static std::mt19937 gen{std::random_device{}()};
  return gen;
}

void Random::Seed(uint32_t seed) {
  Generator().seed(seed);
}

int Random::Range(int min, int max) {
  if (max <= min) return min;
  return std::uniform_int_distribution<int>(min, max - 1)(Generator());
}

float Random::Value() {
  // One 32-bit draw over its full range maps onto [0, 1] with both ends reachable.
  double u = double(Generator()()) / double(std::mt19937::max());
  return float(u);
}

float Random::Range(float min, float max) {
  if (!(max > min)) return min;
  double u = double(Generator()()) / double(std::mt19937::max());
  double v = double(min) + (double(max) - double(min)) * u;
  return v > max ? max : float(v);
}

}  // namespace engine
