#pragma once
// Helpers for native tests: an isolated home for each program run, child
// processes by pid with bounded waits, a probe runner, and X11 queries that
// observe windows from outside the program.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <nlohmann/json.hpp>

namespace tv::native_test {

// A fresh HOME with XDG folders (runtime folder mode 0700); removed at the end.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  const std::string& path() const { return path_; }
  // The environment for a child: the current one with HOME and XDG_* replaced.
  std::vector<std::string> env() const;


 private:
  std::string path_;
};

class Child {
 public:
  // With capture_stdout, standard output (and with merge_stderr standard
  // error too) is readable through read_line/read_all.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool capture_stdout,
        bool merge_stderr = false, const std::string& cwd = "");
  ~Child();  // kills (by pid) a child that is still running
  Child(const Child&) = delete;
  pid_t pid() const { return pid_; }
  // Exit code, or nullopt when it has not ended within `timeout`. A signal
  // death is reported as 128 + signal.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // Next line of standard output within `timeout` (capture_stdout only).
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  void terminate();  // SIGTERM, then SIGKILL after 3 s
  // Everything captured until the child closes its output (bounded).
  std::string read_all(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string buffer_;
  std::optional<int> status_;
};

struct ProbeRun {
  std::optional<int> exit_code;
  nlohmann::json output;  // the probe's JSON line (null when none)
  // results[i].value, or throws with the recorded error
  nlohmann::json value(size_t i) const;
};

// Runs tv-shell-probe with `args` in `home` and waits (bounded) for it to end.
ProbeRun run_probe(const TempHome& home, const std::vector<std::string>& args,
                   std::chrono::milliseconds timeout = std::chrono::seconds(40),
                   const std::vector<std::string>& extra_env = {});

// Processes descending from `root` (not `root` itself), and a process's
// command name (/proc/<pid>/comm).
std::vector<pid_t> descendant_pids(pid_t root);
std::string process_name(pid_t pid);

std::string program_path();
std::string probe_path();

// X11 observation of the display in $DISPLAY.
class XDisplay {
 public:
  XDisplay();
  ~XDisplay();
  bool ok() const { return display_ != nullptr; }
  Display* raw() const { return display_; }

  // Client windows (those with a title) whose _NET_WM_NAME or WM_NAME equals `title`.
  size_t count_titled(const std::string& title);
  std::vector<Window> find_titled(const std::string& title);
  bool is_viewable(Window w);
  // Whether any client window titled `title` is mapped and viewable.
  bool any_viewable(const std::string& title);
  std::vector<std::string> net_wm_state(Window w);
  bool has_state(Window w, const std::string& atom_name);
  int depth(Window w);
  // Client area in root coordinates.
  struct Rect { int x, y, width, height; };
  Rect root_geometry(Window w);
  Rect screen();
  // WM_NORMAL_HINTS minimum size, if set.
  std::optional<std::pair<int, int>> min_size(Window w);
  // Decorations flag from _MOTIF_WM_HINTS (nullopt when absent).
  std::optional<bool> motif_decorated(Window w);

 private:
  Display* display_ = nullptr;
};

// Polls `pred` every 50 ms until it is true or `timeout` passes.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds timeout);

}  // namespace tv::native_test
