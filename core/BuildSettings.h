#pragma once
// Values that differ per build or environment: the test switch, server base addresses, the
// end-token key material, wallet values, the community and marketplace links, the platform.
//
// They come from a JSON settings file (`--settings FILE` or the environment variable
// ENDLESS_SETTINGS). Members the file does not name keep their defaults, members we do not know
// are ignored. Key material is never a literal in code and is never written to the log.
#include <string>

#include "engine/Services.h"

struct BuildSettings {
  bool IsTest = true;
  // Base addresses without a trailing slash.
  std::string TestServerAddress = "http://127.0.0.1:18080/bogsprint/v1";
  std::string ProductionServerAddress = "http://127.0.0.1:18080/api/v1";
  // 32 lower-case letters or digits each; empty until a settings file provides them.
  std::string EndTokenKeyTest;
  std::string EndTokenKeyProduction;
  // 16 bytes of text; empty until a settings file provides it.
  std::string EndTokenIV;
  // JSON-RPC address of the chain the wallet layer talks to.
  std::string WalletRpcAddress = "http://127.0.0.1:8545";
  // The most one transaction may cost in fees (gas price times gas limit), decimal wei: the
  // wallet signs nothing dearer. 0.01 of the native coin; a transfer costs about 0.0002.
  std::string WalletMaxFeeWei = "10000000000000000";
  std::string CommunityLink = "http://127.0.0.1:18080/links/community";
  std::string OpenseaLink = "http://127.0.0.1:18080/links/collection-a";
  std::string ElementLink = "http://127.0.0.1:18080/links/collection-b";
  std::string SogaLink = "http://127.0.0.1:18080/links/market";
  engine::Platform platform = engine::Platform::Desktop;

  // The settings of this run (one value per run; tests set fields directly).
  static BuildSettings& Current();

  // Reads a settings file into this record. False, with a log line, when the file cannot be read
  // or is not a JSON object; members of the wrong type or form are logged by name and skipped.
  bool LoadFile(const std::string& path);
  // Loads the file named by ENDLESS_SETTINGS; true when the variable is unset (defaults stay).
  bool LoadFromEnvironment();

  // The key for the environment the test switch selects.
  const std::string& EndTokenKey(bool isTest) const {
    return isTest ? EndTokenKeyTest : EndTokenKeyProduction;
  }
};

// "android", "ios", "web", "editor", "desktop" (any letter case); false for anything else.
bool ParseBuildPlatform(const std::string& name, engine::Platform& out);
