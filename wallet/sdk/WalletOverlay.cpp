#include "wallet/sdk/WalletOverlay.h"

#include "engine/Log.h"

namespace wallet::sdk {

void WalletOverlay::Open(LocalWallet&, Kind, std::string, std::string, std::string) {
  engine::Log::Warning("wallet: the wallet's own screens are not available in this build yet");
}

}  // namespace wallet::sdk
