#pragma once
// NFT metadata, the JSON a tokenURI points at, read into the members of NftDetails. A plain
// function of the text (no world, no log), so it runs as a job off the frame thread and is fuzzed
// as it stands.
//
// Real metadata is a few KB; a text over kMaxMetadataBytes is refused, as is one that is not a
// JSON object or nests deeper than boundedjson::kMaxJsonDepth. Members that are not text
// (numbers in some collections) are kept as their JSON text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace wallet::sdk {

inline constexpr std::size_t kMaxMetadataBytes = 256 * 1024;

// {"name", "description", "image", "animation_url", "external_url", "attributes": [{"trait_type",
// "value", "display_type", "max_value", "trait_count", "order"}, ...]}, every member present.
std::optional<nlohmann::ordered_json> ReadNftMetadata(std::string_view text);

// The details of an NFT without readable metadata: every member empty.
nlohmann::ordered_json EmptyNftDetails();

// The metadata JSON text of a tokenURI of the form data:application/json[;base64],...; nothing
// for other addresses, malformed text or a text over kMaxMetadataBytes.
std::optional<std::string> DecodeDataUri(std::string_view uri);

}  // namespace wallet::sdk
