/*
 * Makes the first launch the listener on a Unix socket and turns later launches into one message
 * to it. Under a file lock, initialize() first tries to hand its own launch over and ends the
 * process if that works; otherwise it clears a stale socket, binds, and leaves serve() running on
 * a thread of its own. A launch travels as one JSON line and is answered with "ok". Failures in
 * initialize() come back as text, while nullopt means this process is now the instance.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include <glib.h>

#include "shell/task_pool.hpp"
#include "shell/unique_fd.hpp"

namespace tv::shell {

namespace single_instance_detail {

std::string socket_path(const std::string& runtime_dir, const std::string& identifier) {
  return runtime_dir + "/" + identifier + ".instance";
}

std::string encode_launch(const std::vector<std::string>& args, const std::string& cwd) {
  // Arguments and folders may hold bytes that are not UTF-8; the replace handler substitutes them
  // where dump() would otherwise throw. Newlines inside an argument are escaped, so the one added
  // by the sender is the only one in the message.
  return nlohmann::json{{"args", args}, {"cwd", cwd}}.dump(-1, ' ', false,
                                                           nlohmann::json::error_handler_t::replace);
}

std::optional<std::pair<std::vector<std::string>, std::string>> decode_launch(const std::string& line) {
  // With exceptions turned off, broken JSON comes back as a discarded value.
  nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return std::nullopt;
  auto args = message.find("args");
  auto cwd = message.find("cwd");
  if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string()) return std::nullopt;
  std::vector<std::string> list;
  for (const auto& arg : *args) {
    if (!arg.is_string()) return std::nullopt;
    list.push_back(arg.get<std::string>());
  }
  return std::make_pair(std::move(list), cwd->get<std::string>());
}

}  // namespace single_instance_detail

namespace {

using namespace single_instance_detail;

constexpr size_t kMaxMessage = 256 * 1024;
constexpr int kIoTimeoutMs = 2000;

bool peer_is_same_user(int fd) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool make_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path needs room for its terminating NUL: Linux gives sun_path 108 bytes, so 107 characters
  // is the longest that fits.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Reads up to a newline within the time limit; nullopt on timeout, error or overflow.
std::optional<std::string> read_line(int fd) {
  std::string line;
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The limit applies to each wait, so it starts anew after every chunk received.
    if (poll(&p, 1, kIoTimeoutMs) <= 0) return std::nullopt;
    ssize_t n = read(fd, buffer, sizeof buffer);
    // Text that ends without a newline still counts as a line; a launch cut short this way lacks
    // its closing brace and fails in decode_launch().
    if (n <= 0) return line.empty() ? std::nullopt : std::optional(line);
    line.append(buffer, size_t(n));
    if (size_t nl = line.find('\n'); nl != std::string::npos) return line.substr(0, nl);
    // Checked after the append, so the buffer can reach at most 262144 + 4096 = 266240 bytes.
    if (line.size() > kMaxMessage) return std::nullopt;
  }
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    // MSG_NOSIGNAL turns a peer that has gone away into an error return; SIGPIPE would end the
    // process by default.
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    // Arguments are separated by NUL, and empty ones are kept: "a\0\0b\0" gives "a", "" and "b".
    // The first entry is the program itself.
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

enum class Handoff { Delivered, NoInstance, Failed };

// Hands this launch to a running instance. NoInstance when nobody listens
// (no socket, or a stale one from an instance that died).
Handoff hand_off_to_running_instance(const sockaddr_un& addr, std::string& error) {
  UniqueFd sock(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (sock.fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return Handoff::Failed;
  }
  if (connect(sock.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // ECONNREFUSED means the socket file exists but nobody listens on it; ENOENT means there is no
    // file.
    if (errno == ECONNREFUSED || errno == ENOENT) return Handoff::NoInstance;
    error = std::string("connect to the running instance: ") + std::strerror(errno);
    return Handoff::Failed;
  }
  if (!peer_is_same_user(sock.fd)) {
    error = "the instance socket belongs to another user";
    return Handoff::Failed;
  }
  gchar* cwd = g_get_current_dir();
  std::string message = encode_launch(own_arguments(), cwd) + "\n";
  g_free(cwd);
  if (!write_all(sock.fd, message)) {
    error = "the running instance did not take the launch";
    return Handoff::Failed;
  }
  // Wait (bounded) for the acknowledgement so the launch is not lost if we
  // exit before the instance has read it.
  read_line(sock.fd);
  return Handoff::Delivered;
}

void serve(int listener, App* app, SecondInstanceCallback callback) {
  for (;;) {
    int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      std::fprintf(stderr, "Tavrolin: the single-instance listener stopped: %s\n", std::strerror(errno));
      return;
    }
    // Closes the client on each way out of this round, including the continue statements below.
    UniqueFd connection(client);
    if (!peer_is_same_user(client)) continue;
    std::optional<std::string> line = read_line(client);
    if (!line) continue;
    auto launch = decode_launch(*line);
    if (!launch) continue;
    // Answered before the callback runs, so a slow callback does not keep the second launch
    // waiting. Further clients queue in the listen backlog meanwhile, as this thread serves one at
    // a time.
    write_all(client, "ok\n");
    if (callback) callback(*app, std::move(launch->first), std::move(launch->second));
  }
}

std::optional<std::string> initialize(App& app, const SecondInstanceCallback& callback) {
  std::string dir = g_get_user_runtime_dir();
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0)
    return "cannot create the runtime folder " + dir + ": " + std::strerror(errno);
  std::string path = socket_path(dir, app.context().identifier);
  sockaddr_un addr;
  if (!make_address(path, addr)) return "the instance socket path is too long: " + path;

  // Two launches at the same moment must not both decide that nobody runs:
  // the check and the bind happen under a lock (held briefly, so bounded waiting).
  UniqueFd lock(open((path + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
  if (lock.fd < 0) return "cannot open " + path + ".lock: " + std::strerror(errno);
  bool locked = false;
  // Tries without blocking every 20 ms, 250 times, so it gives up after about 5 seconds. The lock
  // is held until its descriptor closes when this function returns or the process ends.
  for (int waited = 0; waited < 5000 && !(locked = flock(lock.fd, LOCK_EX | LOCK_NB) == 0); waited += 20)
    g_usleep(20 * 1000);
  if (!locked) return "another launch holds " + path + ".lock";

  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string error;
    switch (hand_off_to_running_instance(addr, error)) {
      case Handoff::Delivered:
        // This call must not return, or control would fall through into the Failed case.
        end_process(0);
      case Handoff::Failed:
        return error;
      case Handoff::NoInstance:
        break;
    }
    // Nobody answers: whatever is at the path is left over from an instance
    // that is gone. Replace it, but never remove anything but a socket.
    struct stat st {};
    // lstat() looks at the entry itself, so a symbolic link is reported as not being a socket and
    // is left in place.
    if (lstat(path.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode)) return path + " exists and is not a socket; remove it";
      unlink(path.c_str());
    }
    UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.fd < 0) return std::string("socket: ") + std::strerror(errno);
    // bind() creates the socket file, and this mask denies group and others access from the start.
    // The mask is process-wide, so it is put back at once; umask() cannot fail and leaves the
    // errno of bind() intact.
    mode_t old_mask = umask(0077);
    int bound = bind(listener.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    umask(old_mask);
    if (bound != 0) {
      if (errno == EADDRINUSE) continue;  // another first launch won the race: hand off to it
      return "cannot bind " + path + ": " + std::strerror(errno);
    }
    if (listen(listener.fd, 8) != 0) return std::string("listen: ") + std::strerror(errno);
    // From here the listener thread uses the descriptor, so the guard must not close it on return.
    int fd = listener.release();
    // The thread keeps a plain pointer to the App, which therefore has to live as long as the
    // listener does.
    spawn_long_task([fd, app = &app, callback] { serve(fd, app, callback); });
    return std::nullopt;
  }
  return "could not become the single instance at " + path;
}

}  // namespace

Facility single_instance_guard(SecondInstanceCallback on_second_instance) {
  return {"single-instance", [callback = std::move(on_second_instance)](App& app) { return initialize(app, callback); }};
}

}  // namespace tv::shell
