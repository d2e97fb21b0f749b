#pragma once
// A headless run of the scene "EndLess": with the bot or with one finger held still, for a seed
// and a number of seconds; prints one JSON line with the run's figures.
#include <cstdint>
#include <filesystem>
#include <string>

struct SandboxOptions {
  uint32_t seed = 1;
  float seconds = 120;
  bool bot = false;
  // Preferences and other files of the run; empty: a temporary folder, removed afterwards.
  std::filesystem::path dataDir;
};

struct SandboxResult {
  uint32_t seed = 0;
  uint64_t frames = 0;
  std::string state;
  float runTime = 0;
  float z = 0;
  int64_t DisScore = 0;
  int64_t totalAwardsScore = 0;
  int32_t awardsCount = 0;
  int32_t chunksLaid = 0;
  std::string firstChunks;  // ids of the first three chunks laid, "001,002,003"
  std::string blocksJson;   // the run record's blocks as a JSON array
  std::string killedBy;     // "<chunk id>/<obstacle name>", empty when alive
  float killedAtZ = 0;

  std::string ToJson() const;
};

SandboxResult RunSandboxSession(const SandboxOptions& options);
// Runs a session and prints its JSON line on stdout; returns 0 (also when the runner died).
int RunSandbox(const SandboxOptions& options);
