#pragma once
// The ranked part of the sandbox: it plays the login screen's and the pre-run check's roles
// against the configured backend (the local reference backend in a newcomer's set-up):
//
//   a throwaway secp256k1 key made in memory signs a wallet login token (devserver/LOGIN_TOKEN.md)
//   -> RegisterOrLogin -> contract addresses and NFT configuration -> a demo NFT of its own ->
//   season -> game start with that NFT -> the HUD opens and the run record is installed; the
//   run, its real end report and the screen the answer opens follow from the game itself.
//
// The demo NFT: a local development chain at the wallet's RPC address (its node signs for its
// own unlocked accounts) mints a "dash" character of the collection to the throwaway wallet,
// because a backend that checks the chain starts games only with an NFT the wallet owns. Where
// no such chain answers, or it does not hold the collection, token 1 is named, as a backend
// without a chain accepts.
//
// Next and Back on the result screen (and the cheating notice's buttons) reload "EndLess"; each
// load of that scene starts another ranked run of the same account. Every failure on the way
// ends in a log line and a stage of "failed" with its reason; in a window its notice's OK tries
// again from a fresh run scene.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/Routine.h"
#include "run/RunHandOver.h"

class EndlessGame;
namespace engine {
class World;
}

class RankedSandbox {
 public:
  // propsEach: the count of each prop the HUD offers.
  RankedSandbox(engine::World& world, int32_t propsEach);
  ~RankedSandbox();
  RankedSandbox(const RankedSandbox&) = delete;
  RankedSandbox& operator=(const RankedSandbox&) = delete;

  // Begins a run in the freshly loaded "EndLess" (logs in first when needed).
  void BeginRun(EndlessGame* game);

  // The run of the current scene has been installed and the HUD is open.
  bool running() const { return _installed; }
  bool failed() const { return !_failure.empty(); }
  const std::string& failure() const { return _failure; }
  // The answer to the latest end report, once it came (or its absence).
  const std::optional<RunHandOver::EndAnswer>& endAnswer() const { return _answer; }
  int runsStarted() const { return _runsStarted; }
  const std::string& wallet() const { return _wallet; }

 private:
  void Fail(std::string why);
  void Login();
  void FetchConfiguration();
  engine::Routine MintDemoNft();
  void StartSeasonGame();
  void Install(const std::string& seasonId, const std::string& gameToken);
  std::optional<std::string> LoginToken() const;

  engine::World& _world;
  int32_t _propsEach;
  std::string _key;  // raw private key bytes; a secret: never logged
  std::string _wallet;
  std::string _uuid;
  std::string _chain;
  std::string _contract;
  std::string _tokenId = "1";
  bool _loggedIn = false;
  bool _installed = false;
  std::string _failure;
  std::optional<RunHandOver::EndAnswer> _answer;
  int _runsStarted = 0;
  EndlessGame* _game = nullptr;
  int _sceneListener = -1;
  // False once destroyed, for the notice whose OK outlives it.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
