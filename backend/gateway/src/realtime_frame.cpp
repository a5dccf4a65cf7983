/*
 * Converts between socket frames and the structures the realtime code works with. Decoding returns
 * nullopt for malformed input instead of throwing, so the caller decides what happens to the
 * socket. Replies go through encode_text_frame as whole JSON documents, while broadcasts are
 * assembled from a prefix for each socket and a body that many sockets can share.
 */
#include "realtime_frame.hpp"

#include "json_limits.hpp"

namespace tv {
namespace {
using nlohmann::json;

json optional_text(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

std::string json_quoted(std::string_view text) {
  return json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}
}  // namespace

std::optional<ChannelMessage> decode_text_frame(std::string_view text) {
  // Checked on the raw text before parsing, so over-nested input never reaches the parser.
  if (!json_nesting_within(text)) return std::nullopt;
  auto doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array() || doc.size() != 5) return std::nullopt;
  // Null leaves the optional unset and a string fills it; other types, such as the number 1, make
  // the whole frame invalid.
  auto ref_of = [](const json& v, std::optional<std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
  };
  ChannelMessage m;
  if (!ref_of(doc[0], m.join_ref) || !ref_of(doc[1], m.ref)) return std::nullopt;
  if (!doc[2].is_string() || !doc[3].is_string() || !doc[4].is_object()) return std::nullopt;
  m.topic = doc[2].get<std::string>();
  m.event = doc[3].get<std::string>();
  m.payload = std::move(doc[4]);
  return m;
}

std::string encode_text_frame(const std::optional<std::string>& join_ref, const std::optional<std::string>& ref,
                              std::string_view topic, std::string_view event, const json& payload) {
  return json::array({optional_text(join_ref), optional_text(ref), std::string(topic), std::string(event), payload})
      .dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string encode_reply(const std::optional<std::string>& join_ref, const std::optional<std::string>& ref,
                         std::string_view topic, std::string_view status, const json& response) {
  return encode_text_frame(join_ref, ref, topic, "phx_reply", json{{"status", status}, {"response", response}});
}

std::string encode_broadcast(std::string_view topic, std::string_view event, std::string_view payload_json) {
  return broadcast_prefix(std::nullopt) + encode_broadcast_body(topic, event, payload_json);
}

// With join_ref "4" this yields ["4",null, and the body continues with the quoted topic and ends
// with the closing bracket. Neither half is valid JSON alone, so a change to one must be matched
// in the other.
std::string broadcast_prefix(const std::optional<std::string>& join_ref) {
  return "[" + (join_ref ? json_quoted(*join_ref) : std::string("null")) + ",null,";
}

std::string encode_broadcast_body(std::string_view topic, std::string_view event, std::string_view payload_json) {
  // Built by hand so the payload text is copied once instead of parsed and printed again.
  std::string out;
  out += json_quoted(topic);
  out += ",\"broadcast\",{\"type\":\"broadcast\",\"event\":";
  out += json_quoted(event);
  out += ",\"payload\":";
  out += payload_json;
  out += "}]";
  return out;
}

std::optional<BinaryPush> decode_binary_push(std::string_view bytes) {
  constexpr std::size_t header = 7;
  if (bytes.size() < header || static_cast<unsigned char>(bytes[0]) != 3) return std::nullopt;
  std::size_t lens[5];
  std::size_t total = header;
  for (int i = 0; i < 5; ++i) {
    // Plain char may be signed; without the cast a length of 200 could turn negative and wrap in
    // total.
    lens[i] = static_cast<unsigned char>(bytes[1 + i]);
    total += lens[i];
  }
  // Field lengths of 1, 1, 10, 4 and 0 make total 7 + 16 = 23, so the frame needs at least 23
  // bytes and the payload starts at offset 23. This check keeps the substr offsets below in range;
  // an empty payload is accepted.
  if (static_cast<unsigned char>(bytes[6]) != 1 || total > bytes.size()) return std::nullopt;
  BinaryPush push;
  std::size_t at = header;
  std::string* fields[] = {&push.join_ref, &push.ref, &push.topic, &push.event};
  for (int i = 0; i < 4; ++i) {
    *fields[i] = std::string(bytes.substr(at, lens[i]));
    at += lens[i];
  }
  at += lens[4];  // meta is not used
  push.payload = std::string(bytes.substr(at));
  return push;
}

}  // namespace tv
