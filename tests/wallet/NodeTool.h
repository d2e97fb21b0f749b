#pragma once
// Runs a node script of the repository with a text on its standard input and returns what it
// printed; used for the ethers oracle and the local chain. Temporary files only.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

namespace wallettest {

inline std::filesystem::path SourceDir() {
  return ENDLESS_SOURCE_DIR;
}

inline std::optional<std::string> RunNodeScript(const std::filesystem::path& script,
                                                const std::string& input) {
  std::random_device seed;
  const auto dir = std::filesystem::temp_directory_path() /
                   ("wallet-node-" + std::to_string(seed()) + std::to_string(seed()));
  std::filesystem::create_directories(dir);
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  const auto in = dir / "in.json";
  const auto out = dir / "out.json";
  std::ofstream(in) << input;
  const std::string command = "cd '" + SourceDir().string() + "' && node '" + script.string() +
                              "' < '" + in.string() + "' > '" + out.string() + "'";
  const int rc = std::system(command.c_str());
  std::optional<std::string> result;
  if (rc == 0) {
    std::ifstream f(out);
    std::stringstream text;
    text << f.rdbuf();
    result = text.str();
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}

}  // namespace wallettest
