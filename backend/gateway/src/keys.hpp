#pragma once
// The local backend's secrets: made on first start, kept in one file only its owner may read.
#include <optional>
#include <string>
#include <string_view>

namespace tv {

struct Keys {
  std::string jwt_secret;       // 64 hexadecimal digits
  std::string publishable_key;  // "sb_publishable_" + 31 url-safe characters
  std::string secret_key;       // "sb_secret_" + 31 url-safe characters
};

std::string hex_encode(std::string_view bytes);  // lowercase, two digits a byte
std::string random_hex(std::size_t bytes);
std::string random_urlsafe(std::size_t length);
Keys generate_keys();
bool keys_well_formed(const Keys& keys);

// Reads the key file, or creates it (mode 0600, never overwriting) when it does not exist.
// Throws std::runtime_error with a message saying what to do when the file is unusable.
Keys load_or_create_keys(const std::string& path);

}  // namespace tv
