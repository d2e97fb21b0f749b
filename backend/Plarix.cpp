/*
 * Turns request records into running routines and keeps the login session on top of them. Dispatch
 * picks the transport call that fits a record and starts it on a component. Login first tries to
 * refresh a stored token and falls back to registration; both end by storing the token the backend
 * returned. Logout runs the other way: wallet first, then the stored token, then the scene change.
 */
#include "backend/Plarix.h"

#include <utility>

namespace PlarixApi {

engine::RoutineHandle Plarix::Dispatch(const PlarixRquest& rquest, PlarixNet::BodyCallback onBody,
                                       engine::Component* scope) {
  const auto url = rquest.url();
  // Owned by the routine from here on, since the exchange may outlast the caller's record.
  std::string secret(rquest.secretAnswerMember());
  engine::Routine routine;
  switch (rquest.Mod()) {
    case RquestMod::Post: {
      if (!url) return {};
      const auto json = rquest.Json();
      // A post record without JSON text, or with an empty one, goes out as a form built from
      // datas().
      if (!json || json->empty()) {
        routine = PlarixNet::Post(*url, rquest.headers(), rquest.datas(), std::move(onBody),
                                  std::move(secret));
      } else {
        routine = PlarixNet::PostByJson(*url, rquest.headers(), *json, std::move(onBody),
                                        std::move(secret));
      }
      break;
    }
    case RquestMod::Get:
      if (!url) return {};
      routine = PlarixNet::Get(*url, rquest.headers(), rquest.datas(), std::move(onBody),
                               std::move(secret));
      break;
    default:
      return {};
  }
  engine::Component* runner = (scope && !scope->destroyed()) ? scope : this;
  return runner->StartRoutine(std::move(routine));
}

void Plarix::RegisterOrLogin(const std::string& uuid, const std::string& walletToken,
                             std::function<void(int)> callback) {
  // GetToken also gives "" when no storage is available, so that case registers as well.
  if (PlarixNet::GetToken().empty()) {
    Register(uuid, walletToken, std::move(callback));
    return;
  }
  Rquest<RefreshTokenResult>(RefreshTokenRquest{}, [this, uuid, walletToken, callback](
                                                       std::shared_ptr<RefreshTokenResult> result) {
    // A "success" without a token would leave us logged in with nothing to send.
    if (isSuccess(result) && !result->data.token.empty()) {
      // A token that was not stored is no login: the next request would go without it.
      if (callback) callback(PlarixNet::SetToken(result->data.token) ? kLoggedIn : kNoAnswer);
      return;
    }
    // Reached on no answer, on a refusal and on a success with an empty token. A token that could
    // not be stored has already returned above and does not register.
    engine::Log::Info("Plarix: the stored token was not refreshed; registering");
    Register(uuid, walletToken, callback);
  });
}

void Plarix::Register(const std::string& uuid, const std::string& walletToken,
                      std::function<void(int)> callback) {
  RegisterRquest rquest;
  rquest.uuid = uuid;
  rquest.token = walletToken;
  Rquest<RegisterResult>(rquest, [callback](std::shared_ptr<RegisterResult> result) {
    int outcome = kNoAnswer;
    if (isSuccess(result) && !result->data.token.empty()) {
      outcome = PlarixNet::SetToken(result->data.token) ? kLoggedIn : kNoAnswer;
    } else if (result) {
      // A success with an empty token also lands here and counts as refused, because an answer did
      // arrive.
      engine::Log::Warning("Plarix: the registration was refused (code " + result->code + ")");
      outcome = kRefused;
    } else {
      engine::Log::Warning("Plarix: the registration got no answer");
    }
    if (callback) callback(outcome);
  });
}

engine::Routine Plarix::Logout(std::function<void(bool)> done) {
  // Starts as false, so a wallet hook that finishes without calling back counts as not logged out.
  // It is shared because the hook may keep its copy of the callback.
  auto loggedOut = std::make_shared<bool>(false);
  if (WalletLogout) {
    // Built outside the co_await expression: no temporaries live across the suspension.
    std::function<void(bool)> onWallet = [loggedOut](bool ok) { *loggedOut = ok; };
    engine::Routine wallet = WalletLogout(std::move(onWallet));
    co_await std::move(wallet);
  } else {
    engine::Log::Error("Plarix: no wallet logout is installed");
  }
  // A token that stays stored keeps the session: the next start would log in with it.
  if (*loggedOut && !PlarixNet::ClearToken()) *loggedOut = false;
  // The token is already deleted here, so AppInit starts without a session. A scene that fails to
  // load is logged, and done still gets true because the login has ended.
  if (*loggedOut) {
    if (!engine::World::HasCurrent() || !engine::World::Current().LoadScene("AppInit")) {
      engine::Log::Error("Plarix: the scene AppInit could not be loaded");
    }
  }
  if (done) done(*loggedOut);
}

void Plarix::LogSkipped(const std::string& url, const ReadReport& report) {
  std::string names;
  for (const auto& path : report.skipped) names += (names.empty() ? "" : ", ") + path;
  // The report may list fewer paths than it counted: 3 listed of 10 counted ends in "and 7 more".
  if (report.skippedCount > report.skipped.size()) {
    names += " and " + std::to_string(report.skippedCount - report.skipped.size()) + " more";
  }
  engine::Log::Warning(PlarixNet::MaskForLog(url) +
                       "\nmembers of the answer left out: " + PlarixNet::MaskForLog(names));
}

void Plarix::AddContractAddresses(const ContractAddressListResultData& data) {
  QPLCAddress.insert(QPLCAddress.end(), data.QPLC.begin(), data.QPLC.end());
  KLNAddress.insert(KLNAddress.end(), data.KLN.begin(), data.KLN.end());
  QPLAddress.insert(QPLAddress.end(), data.QPL.begin(), data.QPL.end());
  if (!data.VRT.empty()) VRTAddress = data.VRT;
}

}  // namespace PlarixApi
