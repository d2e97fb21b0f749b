#pragma once
// The backend client's singleton: the one entry point every screen and the run send requests
// through, the account session (register or refresh, logout) and the process-wide copies of the
// contract addresses and the NFT level configuration.
//
//   PlarixApi::SeasonRankRquest rq;
//   rq.seasonId = "12";
//   rq.pageSize = 100;
//   PlarixApi::Plarix::Instance()->Rquest<PlarixApi::SeasonRankResult>(
//       rq, [this](std::shared_ptr<PlarixApi::SeasonRankResult> r) {
//         if (!PlarixApi::Plarix::isSuccess(r)) { ...show the busy tip...; return; }
//         ...use r->data...
//       }, this);
//
// A request runs as a routine on `scope` (so a closed or hidden screen gets no callback) or,
// without one, on the singleton. The callback gets the parsed answer, or nullptr when there was
// no answer, the answer was empty or it was no JSON object. A member of the answer that does not
// fit its field is left out (and named in the log); the rest of the answer is kept.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "backend/PlarixNet.h"
#include "backend/protocol/Records.h"
#include "core/MonoSingleton.h"
#include "engine/Log.h"
#include "engine/Object.h"

namespace PlarixApi {

class Plarix : public MonoSingleton<Plarix> {
 public:
  // Sends the record (a form or JSON post, or a GET) and calls back once with the answer read as
  // T, or nullptr. A record whose Mod is None sends nothing, never calls back and gives an empty
  // handle; so does a scope that is not active.
  template <class T>
  engine::RoutineHandle Rquest(const PlarixRquest& rquest,
                               std::function<void(std::shared_ptr<T>)> callback,
                               engine::Component* scope = nullptr) {
    static_assert(std::is_base_of_v<PlarixResult, T>, "a result record is expected");
    return Dispatch(
        rquest,
        [callback = std::move(callback),
         url = rquest.url().value_or(std::string())](std::optional<std::string> body) {
          if (!callback) return;
          if (!body || body->empty()) {
            callback(nullptr);
            return;
          }
          ReadReport report;
          auto result = ReadRecord<T>(*body, &report);
          if (!result) {
            engine::Log::Error(PlarixNet::MaskForLog(url) +
                               "\nthe answer could not be read as its record");
          } else if (report.skippedCount > 0) {
            LogSkipped(url, report);
          }
          callback(std::move(result));
        },
        scope);
  }

  static bool isSuccess(const PlarixResult* result) { return result && result->success; }
  template <class T>
  static bool isSuccess(const std::shared_ptr<T>& result) {
    return isSuccess(static_cast<const PlarixResult*>(result.get()));
  }

  // Outcomes of RegisterOrLogin.
  static constexpr int kLoggedIn = 0;
  static constexpr int kRefused = 1;
  static constexpr int kNoAnswer = 2;

  // With a stored token, refreshes it; otherwise, or when the refresh fails, registers with the
  // wallet login's uuid and token. callback: 0 logged in (a fresh token is stored), 1 the backend
  // refused the registration, 2 the registration got no answer or the fresh token could not be
  // stored. Runs on the singleton.
  void RegisterOrLogin(const std::string& uuid, const std::string& walletToken,
                       std::function<void(int)> callback);
  // Any wallet login result with `uuid` and `token` (WalletResult of the wallet layer).
  template <class Login>
  void RegisterOrLogin(const Login& login, std::function<void(int)> callback) {
    RegisterOrLogin(login.uuid, login.token, std::move(callback));
  }

  // The wallet layer's logout, which the session's logout waits for. It calls `done` once with
  // true when the wallet logged out. Installed by the wallet wrapper; replaced by tests.
  using WalletLogoutHook = std::function<engine::Routine(std::function<void(bool)> done)>;
  static inline WalletLogoutHook WalletLogout;

  // Waits for the wallet logout; when it succeeded, deletes the bearer token and loads the scene
  // "AppInit". `done` gets whether the login was ended (false: token and scene stay, also when
  // the store could not delete the token). Start it on a component.
  static engine::Routine Logout(std::function<void(bool)> done);

  // Process-wide copies, kept across scene loads and logouts.
  static inline std::vector<std::string> KLNAddress;
  static inline std::vector<std::string> QPLCAddress;
  static inline std::vector<std::string> QPLAddress;
  static inline std::optional<std::string> VRTAddress;
  static inline std::vector<MurboConfigListResultData> MurboConfigListResultDatas;

  // Appends the answer's address lists to the copies above and replaces VRTAddress (an answer
  // without a VRT address keeps the one already known).
  static void AddContractAddresses(const ContractAddressListResultData& data);

 private:
  // Names the members of an answer that were left out.
  static void LogSkipped(const std::string& url, const ReadReport& report);
  engine::RoutineHandle Dispatch(const PlarixRquest& rquest, PlarixNet::BodyCallback onBody,
                                 engine::Component* scope);
  void Register(const std::string& uuid, const std::string& walletToken,
                std::function<void(int)> callback);
};

}  // namespace PlarixApi
