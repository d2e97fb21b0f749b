/*
 * Turns a JSON settings file into a checked ServerSettings value and works out thread and
 * connection counts left at zero. LoadFile starts from the struct's defaults, overlays the
 * top-level members, then the "devserver" object and its "runRules", and checks ranges only once
 * everything is merged. The first failure ends the load with no settings and leaves its reason in
 * `error`. LoadFile does not look at the form of the end-token keys; KeysValid does that as a
 * separate call.
 */
#include "devserver/Settings.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <type_traits>

#include "devserver/Crypto.h"

namespace devserver {

// A positive setting wins. Otherwise the count follows the CPUs this thread may run on, so an
// affinity mask that narrows the process counts rather than the machine's size: 8 allowed CPUs
// give 8 workers, 1 gives 2. A failed query counts as 0 and so also gives 2.
int WorkerThreads(const ServerSettings& s) {
  if (s.threads > 0) return s.threads;
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
  return std::clamp(cpus, 2, 256);
}

// Zero stands for the default of 16, which is why LoadFile lets 0 through its range check.
int StoreConnections(const ServerSettings& s) {
  return s.dbConnections > 0 ? s.dbConnections : 16;
}

namespace {

bool KeyForm(const std::string& k) {
  if (k.size() != 32) return false;
  // The unsigned type matters: passing a negative char to islower or isdigit is undefined
  // behaviour.
  for (unsigned char c : k)
    if (!(std::islower(c) || std::isdigit(c))) return false;
  return true;
}

// Port of an "http://127.0.0.1:PORT/..." address, so the service follows the game's address.
std::optional<int> PortOf(const std::string& address) {
  auto scheme = address.find("://");
  if (scheme == std::string::npos) return std::nullopt;
  auto hostStart = scheme + 3;
  auto pathStart = address.find('/', hostStart);
  std::string hostPort = address.substr(hostStart, pathStart - hostStart);
  // The path is already cut off, so a colon in it cannot be mistaken for the one before the port.
  auto colon = hostPort.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  // stoi throws when there is no number or it overflows int; either way the address simply yields
  // no port.
  try {
    int p = std::stoi(hostPort.substr(colon + 1));
    if (p > 0 && p < 65536) return p;
  } catch (...) {
  }
  return std::nullopt;
}

// An absent member is a success that leaves `out` untouched, which is how defaults survive. False
// means the member was present but unusable, with `error` set.
template <class T>
bool Read(const nlohmann::json& obj, const char* name, T& out, std::string& error) {
  auto it = obj.find(name);
  if (it == obj.end()) return true;
  try {
    // The parser stores non-negative whole numbers as unsigned and negative ones as signed, so
    // each kind is compared in its own type. For a 32-bit int, 3000000000 exceeds 2147483647 and
    // is refused; for an unsigned member, -5 falls below the minimum of 0. A value written 1.0 is
    // a float and is refused too.
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      // The reader would cast a float such as 8.9e121 to the integer unchecked (undefined
      // behaviour); only whole numbers in the member's range are taken.
      const bool fits =
          it->is_number_unsigned()
              ? it->template get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max())
              : it->is_number_integer() &&
                    it->template get<int64_t>() >=
                        static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                    it->template get<int64_t>() <=
                        static_cast<int64_t>(std::numeric_limits<T>::max());
      if (!fits) {
        error = std::string("settings: member ") + name + " must be a whole number in range";
        return false;
      }
    }
    out = it->get<T>();
    return true;
  } catch (const nlohmann::json::exception&) {
    error = std::string("settings: member ") + name + " has the wrong type";
    return false;
  }
}

}  // namespace

std::optional<ServerSettings> ServerSettings::LoadFile(const std::string& path,
                                                       std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "settings: cannot read " + path;
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, a syntax error comes back as a discarded value, tested on the next
  // line.
  auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    error = "settings: " + path + " is not a JSON object";
    return std::nullopt;
  }
  ServerSettings s;
  std::string testAddress;
  // The chain stops at the first failing member, so `error` names that one.
  if (!Read(json, "EndTokenKeyTest", s.endTokenKeyTest, error) ||
      !Read(json, "EndTokenKeyProduction", s.endTokenKeyProduction, error) ||
      !Read(json, "EndTokenIV", s.endTokenIV, error) ||
      !Read(json, "TestServerAddress", testAddress, error))
    return std::nullopt;
  // Must come before the "devserver" object is read, so that an explicit "port" there overrides
  // the one taken from the address.
  if (auto p = PortOf(testAddress)) s.port = *p;

  auto own = json.find("devserver");
  if (own != json.end()) {
    if (!own->is_object()) {
      error = "settings: devserver must be an object";
      return std::nullopt;
    }
    const auto& o = *own;
    bool ok =
        Read(o, "host", s.host, error) && Read(o, "port", s.port, error) &&
        Read(o, "db", s.dbPath, error) && Read(o, "bearerLifetimeMs", s.bearerLifetimeMs, error) &&
        Read(o, "gameTokenLifetimeMs", s.gameTokenLifetimeMs, error) &&
        Read(o, "loginMaxAgeMs", s.loginMaxAgeMs, error) &&
        Read(o, "strikesToBlock", s.strikesToBlock, error) &&
        Read(o, "maxBodyBytes", s.maxBodyBytes, error) && Read(o, "threads", s.threads, error) &&
        Read(o, "keepAliveRequests", s.keepAliveRequests, error) &&
        Read(o, "idleSeconds", s.idleSeconds, error) &&
        Read(o, "readSeconds", s.readSeconds, error) &&
        Read(o, "writeSeconds", s.writeSeconds, error) &&
        Read(o, "maxConnections", s.maxConnections, error) &&
        Read(o, "maxConnectionsPerAddress", s.maxConnectionsPerAddress, error) &&
        Read(o, "checkWallClock", s.checkWallClock, error) &&
        Read(o, "fullSync", s.fullSync, error) &&
        Read(o, "chainContracts", s.chainContracts, error) &&
        Read(o, "chainRpc", s.chainRpc, error) && Read(o, "withdrawFee", s.withdrawFee, error) &&
        Read(o, "paidCheckMs", s.paidCheckMs, error) &&
        Read(o, "confirmations", s.confirmations, error) &&
        Read(o, "payerKey", s.payerKey, error) &&
        Read(o, "payerUnlocked", s.payerUnlocked, error) &&
        Read(o, "choresIntervalMs", s.choresIntervalMs, error) &&
        Read(o, "dbConnections", s.dbConnections, error) &&
        Read(o, "ownerKeepMs", s.ownerKeepMs, error);
    if (!ok) return std::nullopt;
    auto rules = o.find("runRules");
    if (rules != o.end() && rules->is_object()) {
      auto& r = s.rules;
      ok = Read(*rules, "boostFactor", r.boostFactor, error) &&
           Read(*rules, "rocketBoostFactor", r.rocketBoostFactor, error) &&
           Read(*rules, "frameSlackSeconds", r.frameSlackSeconds, error) &&
           Read(*rules, "distanceSlack", r.distanceSlack, error) &&
           Read(*rules, "maxRewardPerPickup", r.maxRewardPerPickup, error) &&
           Read(*rules, "maxAwardsPerSecond", r.maxAwardsPerSecond, error);
      if (!ok) return std::nullopt;
    }
  }
  // Defaults pass through these checks as well as values from the file. Zero is accepted for
  // threads and dbConnections, where it means automatic. The body limit runs from 1024 to 67108864
  // bytes (64 << 20).
  if (s.port <= 0 || s.port > 65535 || s.strikesToBlock < 1 || s.maxBodyBytes < 1024 ||
      s.maxBodyBytes > (std::size_t(64) << 20) || s.threads < 0 || s.threads > 256 ||
      s.keepAliveRequests < 1 || s.idleSeconds < 1 || s.readSeconds < 1 || s.writeSeconds < 1 ||
      s.idleSeconds > 3600 || s.readSeconds > 3600 || s.writeSeconds > 3600 || s.withdrawFee < 0 ||
      s.paidCheckMs < 1 || s.choresIntervalMs < 0 || s.confirmations < 1 || s.maxConnections < 1 ||
      s.maxConnectionsPerAddress < 0 || s.dbConnections < 0 || s.dbConnections > 1000 ||
      s.ownerKeepMs < 0) {
    error =
        "settings: port, strikesToBlock, maxBodyBytes, threads, a connection time-out or cap, "
        "withdrawFee, paidCheckMs, confirmations, choresIntervalMs, dbConnections or ownerKeepMs "
        "out of range";
    return std::nullopt;
  }
  // An empty payerKey is allowed and skips the check. The message leaves out the value, so the key
  // does not reach whatever prints the error.
  if (!s.payerKey.empty()) {
    const auto key = FromHex(s.payerKey);
    if (!key || key->size() != 32) {
      error = "settings: payerKey must be 32 bytes in hex";
      return std::nullopt;
    }
  }
  return s;
}

// Both keys are needed, whichever base path is used. The IV is held only to its length of 16
// bytes, not to the keys' character set.
bool ServerSettings::KeysValid(std::string& error) const {
  if (!KeyForm(endTokenKeyTest) || !KeyForm(endTokenKeyProduction)) {
    error =
        "settings: EndTokenKeyTest and EndTokenKeyProduction must be 32 lower-case letters "
        "or digits";
    return false;
  }
  if (endTokenIV.size() != 16) {
    error = "settings: EndTokenIV must be 16 bytes";
    return false;
  }
  return true;
}

}  // namespace devserver
