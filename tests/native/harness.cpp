/*
 * Starts processes in a scratch home and looks at windows through its own X connection, so tests
 * can check behaviour from outside. TempHome supplies the folders and the environment, Child
 * spawns with them and collects output and exit status, and run_probe joins the two and parses one
 * line of JSON. Both read methods of Child share one buffer, so text left over by read_line goes
 * to the next read. XDisplay finds windows by title, and the handles it returns are then used to
 * ask for state, geometry and hints.
 */
#include "harness.hpp"

#include "../support/process_tree.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

extern char** environ;

namespace tv::native_test {

namespace fs = std::filesystem;
using namespace std::chrono;

TempHome::TempHome() {
  std::string pattern = (fs::temp_directory_path() / "tv-native-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable string, which then holds
  // the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  for (const char* sub : {"data", "cache", "config", "run"}) fs::create_directories(path_ + "/" + sub);
  // The XDG base directory rules ask for a runtime folder that only its owner can access.
  fs::permissions(path_ + "/run", fs::perms::owner_all, fs::perm_options::replace);
}

TempHome::~TempHome() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<std::string> TempHome::env() const {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Inherited entries are left out, because with duplicates it would be up to the child which
    // one counts. Everything else passes through, including DISPLAY when it is set, so the child
    // reaches the same X server.
    if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0) continue;
    out.push_back(entry);
  }
  out.push_back("HOME=" + path_);
  out.push_back("XDG_DATA_HOME=" + path_ + "/data");
  out.push_back("XDG_CACHE_HOME=" + path_ + "/cache");
  out.push_back("XDG_CONFIG_HOME=" + path_ + "/config");
  out.push_back("XDG_RUNTIME_DIR=" + path_ + "/run");
  return out;
}

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool capture_stdout,
             bool merge_stderr, const std::string& cwd) {
  // The pointers borrow from argv and env, which must stay unchanged until the spawn is done. Both
  // arrays need the closing null.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  int pipe_fds[2] = {-1, -1};
  if (capture_stdout) {
    // Both pipe ends close when the child executes, but the copies made by dup2 do not carry the
    // flag, so the child keeps only its standard streams.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    if (merge_stderr) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  }
  // posix_spawn does not search PATH, so argv[0] has to be a path. It returns the error code
  // directly, which is why rc and not errno goes to strerror.
  int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (capture_stdout) {
    // The parent has to give up its write end, or the pipe would not report end of file after the
    // child is gone.
    close(pipe_fds[1]);
    out_fd_ = pipe_fds[0];
  }
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

Child::~Child() {
  if (!status_) terminate();
  if (out_fd_ >= 0) close(out_fd_);
}

// Checks every 10 ms and stores the status once the child is reaped. Later calls return the stored
// value, since waitpid would fail for a child already reaped. Even with a zero timeout the child
// is checked once.
std::optional<int> Child::wait(milliseconds timeout) {
  auto deadline = steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Death by a signal is reported as shells do, as 128 plus its number: SIGKILL, which is 9,
      // gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return status_;
}

std::optional<std::string> Child::read_line(milliseconds timeout) {
  auto deadline = steady_clock::now() + timeout;
  for (;;) {
    // The buffer is searched before the pipe, as one read can bring several lines: "a\nb\nc" gives
    // "a", then "b", and keeps "c" until its newline arrives. A last line without a newline is not
    // returned here but stays for read_all.
    if (size_t nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    // Only the remaining time goes to poll, so output arriving in small pieces cannot stretch the
    // deadline.
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0 || out_fd_ < 0) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) return std::nullopt;
    char chunk[4096];
    ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, size_t(n));
  }
}

// Gathers output until end of file, an error or the deadline and returns what there is, starting
// with anything read_line left behind. The caller cannot tell from the result which of these ended
// it.
std::string Child::read_all(milliseconds timeout) {
  auto deadline = steady_clock::now() + timeout;
  while (out_fd_ >= 0) {
    auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) break;
    char chunk[4096];
    ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
    if (n <= 0) break;
    buffer_.append(chunk, size_t(n));
  }
  return std::exchange(buffer_, {});
}

void Child::terminate() {
  // A reaped pid may already belong to another process, and kill with 0 or a negative number
  // addresses process groups, so neither is signalled.
  if (status_ || pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // The child gets three seconds to shut down in order. SIGKILL cannot be caught, and the second
  // wait reaps the process so that no zombie is left.
  if (!wait(seconds(3))) {
    kill(pid_, SIGKILL);
    wait(seconds(3));
  }
}

nlohmann::json ProbeRun::value(size_t i) const {
  const nlohmann::json& results = output.at("results");
  const nlohmann::json& entry = results.at(i);
  if (entry.contains("error")) throw std::runtime_error("eval " + std::to_string(i) + " failed: " + entry["error"].dump());
  return entry.at("value");
}

std::vector<pid_t> descendant_pids(pid_t root) { return tv::testing::descendant_pids(root); }

std::string process_name(pid_t pid) {
  // The kernel cuts this name to 15 characters. For a process that is gone the file cannot be
  // opened and the result is empty.
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

std::string program_path() { return TV_PROGRAM; }
std::string probe_path() { return TV_PROBE; }

ProbeRun run_probe(const TempHome& home, const std::vector<std::string>& args, milliseconds timeout,
                   const std::vector<std::string>& extra_env) {
  std::vector<std::string> argv{probe_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = home.env();
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  Child child(argv, env, true);
  ProbeRun run;
  // With exceptions turned off, a line that is not JSON gives a discarded value instead of
  // throwing. Without a line in time, the output keeps its initial value.
  if (auto line = child.read_line(timeout)) run.output = nlohmann::json::parse(*line, nullptr, false);
  // The exit gets ten seconds of its own on top of the timeout for the line. If the probe is still
  // running after that, the destructor of Child stops it.
  run.exit_code = child.wait(seconds(10));
  return run;
}

bool wait_until(const std::function<bool()>& pred, milliseconds timeout) {
  auto deadline = steady_clock::now() + timeout;
  for (;;) {
    // The condition is tested before the deadline, so it runs at least once even with a zero
    // timeout.
    if (pred()) return true;
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
}

// The error handler applies to the whole process, not just this connection. Xlib's default handler
// would end the process on an error such as BadWindow.
XDisplay::XDisplay() : display_(XOpenDisplay(nullptr)) {
  // Windows come and go while we look; a vanished window is not a failure.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}
XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(display_);
}

namespace {

std::optional<std::string> window_title(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // The length of 1024 counts 32-bit units, so up to 4096 bytes of title are read. Windows without
  // this property fall back to the older WM_NAME below.
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
    std::string title(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    std::string title = name;
    XFree(name);
    return title;
  }
  return std::nullopt;
}

// Walks the whole tree, because a window manager that frames windows makes the client a child of
// its frame and not of the root. Each window with the title is added, so a frame carrying the same
// title counts separately.
void collect(Display* d, Window w, const std::string& title, std::vector<Window>& out) {
  if (auto t = window_title(d, w); t && *t == title) out.push_back(w);
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  // A window that vanished since its parent was listed makes the query fail, and its branch is
  // skipped.
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) collect(d, children[i], title, out);
  if (children) XFree(children);
}

}  // namespace

std::vector<Window> XDisplay::find_titled(const std::string& title) {
  std::vector<Window> out;
  XSync(display_, False);
  collect(display_, DefaultRootWindow(display_), title, out);
  return out;
}

size_t XDisplay::count_titled(const std::string& title) { return find_titled(title).size(); }

bool XDisplay::is_viewable(Window w) {
  XWindowAttributes attrs;
  // IsViewable also requires that the ancestors are mapped, so a mapped window inside an unmapped
  // frame does not count.
  return XGetWindowAttributes(display_, w, &attrs) && attrs.map_state == IsViewable;
}

bool XDisplay::any_viewable(const std::string& title) {
  for (Window w : find_titled(title))
    if (is_viewable(w)) return true;
  return false;
}

std::vector<std::string> XDisplay::net_wm_state(Window w) {
  std::vector<std::string> out;
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, w, XInternAtom(display_, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &after, &data) == Success && data) {
    // For 32-bit properties Xlib delivers an array of C long, which is 8 bytes on 64-bit Linux, so
    // the data is read as Atom and not as a 32-bit type.
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(display_, atoms[i]);
      out.push_back(name);
      XFree(name);
    }
    XFree(data);
  }
  return out;
}

bool XDisplay::has_state(Window w, const std::string& atom_name) {
  for (const auto& s : net_wm_state(w))
    if (s == atom_name) return true;
  return false;
}

int XDisplay::depth(Window w) {
  XWindowAttributes attrs;
  return XGetWindowAttributes(display_, w, &attrs) ? attrs.depth : 0;
}

XDisplay::Rect XDisplay::root_geometry(Window w) {
  XWindowAttributes attrs;
  XGetWindowAttributes(display_, w, &attrs);
  int x = 0, y = 0;
  Window child;
  // The x and y attributes are relative to the parent, which may be a frame. Translating the
  // window's own corner (0, 0) to the root gives its place on the screen.
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
  return {x, y, attrs.width, attrs.height};
}

XDisplay::Rect XDisplay::screen() {
  return {0, 0, DisplayWidth(display_, DefaultScreen(display_)), DisplayHeight(display_, DefaultScreen(display_))};
}

std::optional<std::pair<int, int>> XDisplay::min_size(Window w) {
  XSizeHints hints;
  long supplied = 0;
  // The minimum fields mean something only when PMinSize is set in the flags.
  if (!XGetWMNormalHints(display_, w, &hints, &supplied) || !(hints.flags & PMinSize)) return std::nullopt;
  return std::make_pair(hints.min_width, hints.min_height);
}

std::optional<bool> XDisplay::motif_decorated(Window w) {
  Atom hints_atom = XInternAtom(display_, "_MOTIF_WM_HINTS", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  // Fewer than three values cannot hold the decorations field, read below at index 2, so such a
  // property counts as absent.
  if (XGetWindowProperty(display_, w, hints_atom, 0, 5, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success || !data || count < 3) {
    if (data) XFree(data);
    return std::nullopt;
  }
  auto* values = reinterpret_cast<long*>(data);
  // The flag tells whether the decorations field was filled in; without it the window counts as
  // decorated. Flags 2 with decorations 0 gives false, while flags 0 gives true whatever the field
  // holds.
  bool has_decorations_field = values[0] & 2;
  bool decorated = !has_decorations_field || values[2] != 0;
  XFree(data);
  return decorated;
}

}  // namespace tv::native_test
