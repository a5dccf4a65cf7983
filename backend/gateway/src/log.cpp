/*
 * Writes timestamped lines to stderr, with one mutex around the print and flush so that lines from
 * different threads do not mix.
 */
#include "log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace tv::log {
namespace {
std::mutex out_mutex;

void write(const char* level, std::string_view message) {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  // gmtime_r fills the caller's buffer, so this step needs no lock.
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::lock_guard lock(out_mutex);
  // A string_view need not end in a zero byte, so its length is passed.
  std::fprintf(stderr, "%s tv-gateway %s: %.*s\n", stamp, level, static_cast<int>(message.size()),
               message.data());
  std::fflush(stderr);
}
}  // namespace

void info(std::string_view message) { write("info", message); }
void warn(std::string_view message) { write("warning", message); }
void error(std::string_view message) { write("error", message); }
}  // namespace tv::log
