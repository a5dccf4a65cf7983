#pragma once
// A file descriptor closed on every path out of the scope that owns it.
#include <unistd.h>

#include <utility>

namespace tv::shell {

struct UniqueFd {
  int fd = -1;
  explicit UniqueFd(int f = -1) : fd(f) {}
  UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd() {
    if (fd >= 0) ::close(fd);
  }
  // Hands the descriptor over: it is no longer closed here.
  int release() { return std::exchange(fd, -1); }
};

}  // namespace tv::shell
