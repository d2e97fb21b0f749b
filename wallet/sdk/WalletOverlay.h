#pragma once
// The wallet's own screens, drawn over the app with the engine's widgets: wallet home (address,
// copy, balances), token send (receiver, amount, confirm or cancel) and token records.
#include <string>

namespace wallet::sdk {

class LocalWallet;

class WalletOverlay {
 public:
  enum class Kind { Home, Send, Records };
  // Replaces any open wallet screen with a new one of `kind`.
  static void Open(LocalWallet& wallet, Kind kind, std::string tokenAddress, std::string receiver,
                   std::string amountText);
};

}  // namespace wallet::sdk
