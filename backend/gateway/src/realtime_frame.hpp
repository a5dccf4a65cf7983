#pragma once
// Socket frames of the realtime protocol, serializer 2.0.0: text frames are JSON arrays
// [join_ref, ref, topic, event, payload]; clients send their own broadcasts as binary pushes.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tv {

struct ChannelMessage {
  std::optional<std::string> join_ref;
  std::optional<std::string> ref;
  std::string topic;
  std::string event;
  nlohmann::json payload;  // always an object
};

// nullopt for anything but a five-element array of the right types.
std::optional<ChannelMessage> decode_text_frame(std::string_view text);

std::string encode_text_frame(const std::optional<std::string>& join_ref, const std::optional<std::string>& ref,
                              std::string_view topic, std::string_view event, const nlohmann::json& payload);

std::string encode_reply(const std::optional<std::string>& join_ref, const std::optional<std::string>& ref,
                         std::string_view topic, std::string_view status, const nlohmann::json& response);

// A server broadcast; `payload_json` must already be valid JSON text.
std::string encode_broadcast(std::string_view topic, std::string_view event, std::string_view payload_json);

// The same broadcast in two parts, so one copy of the body serves every socket: each socket puts
// its channel's join_ref in front (the client hands a message only to the channel of that join).
std::string encode_broadcast_body(std::string_view topic, std::string_view event, std::string_view payload_json);
std::string broadcast_prefix(const std::optional<std::string>& join_ref);

struct BinaryPush {
  std::string join_ref;
  std::string ref;
  std::string topic;
  std::string event;
  std::string payload;
};

// Kind 3 (client push): header [3, len(join_ref), len(ref), len(topic), len(event), len(meta), encoding].
std::optional<BinaryPush> decode_binary_push(std::string_view bytes);

}  // namespace tv
