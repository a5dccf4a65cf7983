/*
 * Makes the backend's three keys from OpenSSL's random source and keeps them in a JSON file.
 * load_or_create_keys first tries to create the file; if it already exists, the stored keys are
 * read and must pass keys_well_formed before they are returned. The generator and the check share
 * one alphabet and the same prefixes, so a change to the key format has to be made in both.
 */
#include "keys.hpp"

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "log.hpp"

namespace tv {
namespace {
// Must stay exactly 64 characters, because random_urlsafe indexes it with a six-bit mask.
constexpr char urlsafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";

std::string random_bytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    throw std::runtime_error("the system's random source failed; cannot make keys");
  }
  return out;
}

bool all_of_set(const std::string& s, std::size_t from, const char* set) {
  return s.find_first_not_of(set, from) == std::string::npos;
}
}  // namespace

std::string hex_encode(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // unsigned char keeps bytes above 127 from becoming negative indexes: 0xAF gives 10 and 15, so
  // "af".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string random_hex(std::size_t bytes) { return hex_encode(random_bytes(bytes)); }

std::string random_urlsafe(std::size_t length) {
  // 64 symbols, so masking a byte keeps every symbol equally likely.
  std::string raw = random_bytes(length);
  for (auto& c : raw) c = urlsafe[static_cast<unsigned char>(c) & 63];
  return raw;
}

Keys generate_keys() {
  return Keys{random_hex(32), "sb_publishable_" + random_urlsafe(31), "sb_secret_" + random_urlsafe(31)};
}

// The offsets 15 and 10 skip the prefixes, which rfind has already matched; 46 is 15 + 31. Keys
// left empty fail on their length.
bool keys_well_formed(const Keys& k) {
  return k.jwt_secret.size() == 64 && all_of_set(k.jwt_secret, 0, "0123456789abcdef") &&
         k.publishable_key.size() == 46 && k.publishable_key.rfind("sb_publishable_", 0) == 0 &&
         all_of_set(k.publishable_key, 15, urlsafe) && k.secret_key.size() >= 30 &&
         k.secret_key.rfind("sb_secret_", 0) == 0 && all_of_set(k.secret_key, 10, urlsafe) &&
         k.publishable_key != k.secret_key;
}

Keys load_or_create_keys(const std::string& path) {
  // O_EXCL makes the existence test and the creation one step, so of two gateways starting
  // together only one creates the file, and an existing one is never truncated.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    Keys keys = generate_keys();
    nlohmann::json doc = {{"jwt_secret", keys.jwt_secret},
                          {"publishable_key", keys.publishable_key},
                          {"secret_key", keys.secret_key}};
    std::string text = doc.dump(2) + "\n";
    // A short write counts as failure, and fsync pushes the contents to disk before the keys are
    // returned for use.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    // A partial file would be found by the next start and refused as damaged, so it is removed.
    if (!ok) {
      ::unlink(path.c_str());
      throw std::runtime_error("could not write the key file " + path + "; check the disk and the folder's permissions");
    }
    log::info("created a new key file at " + path);
    return keys;
  }
  if (errno != EEXIST) {
    throw std::runtime_error("cannot create the key file " + path + " (" + std::strerror(errno) +
                             "); check that its folder exists and is writable");
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
    // Others could read the secrets; narrow it rather than refuse to start.
    ::chmod(path.c_str(), 0600);
    log::warn("the key file " + path + " was readable by others; its mode is now 0600");
  }
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto doc = nlohmann::json::parse(buffer.str(), nullptr, false);
  Keys keys;
  // An unreadable file yields empty text, which does not parse; the keys then stay empty and are
  // refused below.
  if (!doc.is_discarded() && doc.is_object()) {
    auto text_of = [&](const char* name) {
      auto it = doc.find(name);
      return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    keys.jwt_secret = text_of("jwt_secret");
    keys.publishable_key = text_of("publishable_key");
    keys.secret_key = text_of("secret_key");
  }
  if (!keys_well_formed(keys)) {
    throw std::runtime_error("the key file " + path +
                             " is damaged (it needs jwt_secret, publishable_key and secret_key); remove it to make new keys");
  }
  return keys;
}

}  // namespace tv
