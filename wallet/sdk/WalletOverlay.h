#pragma once
// The wallet's own screens, drawn over the app with the engine's widgets on a canvas of their
// own (sorting order kSortingOrder, above the app's screens):
//   - wallet home: the address with a copy button, the coin and token balances, NFT counts;
//   - token send: receiver and amount (whole tokens), confirm or cancel; confirm builds, signs
//     and sends the transfer and shows the hash or why it failed;
//   - token records: the wallet's recent transactions with their state.
// One is open at a time; opening another replaces it. Loads run as routines on the overlay, so
// closing it drops their answers. Texts carry names ("Address", "Balances", "Status", "Records")
// and so do buttons and fields, for tests and the app's own checks.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/Object.h"
#include "wallet/BigNumber.h"

namespace wallet::sdk {

class LocalWallet;

class WalletOverlay {
 public:
  enum class Kind { Home, Send, Records };
  static constexpr int kSortingOrder = 900;

  // Replaces any open wallet screen with a new one of `kind`.
  static void Open(LocalWallet& wallet, Kind kind, std::string tokenAddress, std::string receiver,
                   std::string amountText);
  // The open screen's root object, or nullptr.
  static engine::GameObject* Current();
  static void Close();
  // Called by a wallet that goes away, so no screen uses it afterwards.
  static void Forget(LocalWallet& wallet);

  // Puts text on the system clipboard; the window layer installs it. Without it the copy
  // button says that copying is not available.
  static inline std::function<void(const std::string&)> CopyToClipboard;
};

// "12.5" whole tokens with `decimals` as base units; nothing for anything but digits with at
// most one point and at most `decimals` digits after it.
std::optional<BigNumber> ParseTokenAmount(std::string_view text, int decimals);
// Base units as whole tokens with at most `fraction` digits after the point, trailing zeros
// dropped ("1000", "0.5").
std::string FormatTokenAmount(const BigNumber& units, int decimals, int fraction = 4);

}  // namespace wallet::sdk
