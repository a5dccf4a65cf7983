// Runs start-up subjects several times and reports the time from exec to
// their first page script and the memory (PSS) of all their processes.
//
// usage: tv-bench-startup-driver <runs> <settle-ms> <label> <program> [args...] [:: <label> <program> [args...]]...
// Subjects take turns run by run, so a busy moment of the machine does not
// fall on one subject only. Each run gets a fresh HOME (and XDG folders).
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/process_tree.hpp"

extern char** environ;
namespace fs = std::filesystem;

namespace {

// Wall-clock nanoseconds. This has to stay the clock that the subjects print from, since run_once
// subtracts one process's reading from the other's.
long long now_ns() {
  timespec t;
  clock_gettime(CLOCK_REALTIME, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The program and every process it started (its web processes count towards its memory).
std::vector<pid_t> descendants(pid_t root) {
  std::vector<pid_t> tree{root};
  for (pid_t pid : tv::testing::descendant_pids(root)) tree.push_back(pid);
  return tree;
}

// PSS divides shared pages among the processes that map them, so adding up a tree does not count
// them twice. A process that has already gone counts as 0.
long pss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  return 0;
}

// Takes a copy, so sorting leaves the caller's run order alone. An even count averages the middle
// two: 10, 20, 30, 40 gives 25. The list must not be empty; main skips subjects without samples.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// argv[0] is the program's path. The two sample lists grow together, one entry for a run that
// reached its first script.
struct Subject {
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> startup_ms, pss_mib;
};

// One run of `subject`; records its figures when it reached its first script.
void run_once(Subject& subject, int run, int settle_ms) {
  // Subjects reuse this name within the same run number, which works because they run one after
  // another and the folder is removed at the end.
  std::string home = (fs::temp_directory_path() / ("tv-bench-" + std::to_string(getpid()) + "-" + std::to_string(run))).string();
  fs::create_directories(home + "/run");
  // The XDG rules require the runtime folder to be accessible to its owner alone.
  fs::permissions(home + "/run", fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> env;
  // rfind(..., 0) is 0 only on a matching prefix, so this keeps the variables that are neither
  // HOME nor XDG ones. The replacements added below therefore have no older duplicates.
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("HOME=", 0) && std::string(*e).rfind("XDG_", 0)) env.push_back(*e);
  for (std::string kv : {"HOME=" + home, "XDG_DATA_HOME=" + home + "/data", "XDG_CACHE_HOME=" + home + "/cache",
                         "XDG_CONFIG_HOME=" + home + "/config", "XDG_RUNTIME_DIR=" + home + "/run"})
    env.push_back(kv);
  // These point into the strings of env and subject.argv, which must stay unchanged until the
  // spawn has returned.
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : subject.argv) args.push_back(a.data());
  args.push_back(nullptr);

  int fds[2];
  // Close-on-exec shuts both original ends in the child; the copy made on its standard output
  // stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid;
  long long start = now_ns();
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // With our own write end open, read could never report end of file after the child's side has
  // closed.
  close(fds[1]);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    close(fds[0]);
    return;
  }

  std::string out;
  long long first = 0;
  long long deadline = start + 30'000'000'000LL;
  while (!first && now_ns() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    // The 200 ms limit brings a silent subject back to the deadline check.
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[512];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, size_t(n));
    // Waits for the newline too, since a read may end in the middle of the number. 13 is the
    // length of "first-script ".
    if (size_t at = out.find("first-script "); at != std::string::npos && out.find('\n', at) != std::string::npos)
      first = std::atoll(out.c_str() + at + 13);
  }
  close(fds[0]);
  if (first) {
    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    long total = 0;
    for (pid_t p : descendants(pid)) total += pss_kib(p);
    // Nanoseconds to milliseconds: a difference of 850,000,000 becomes 850.0.
    subject.startup_ms.push_back((first - start) / 1e6);
    subject.pss_mib.push_back(total / 1024.0);
    std::printf("%s run %d: first script after %.1f ms, PSS %.1f MiB\n", subject.label.c_str(), run + 1,
                subject.startup_ms.back(), subject.pss_mib.back());
  } else {
    std::printf("%s run %d: no first script within 30 s\n", subject.label.c_str(), run + 1);
  }
  // The tree is listed while the root still runs; once it has exited, its children get another
  // parent and the walk would miss them.
  for (pid_t p : descendants(pid))
    if (p != pid) kill(p, SIGTERM);
  kill(pid, SIGTERM);
  int status;
  // Allows up to 300 x 10 ms, about 3 s, for an orderly exit.
  for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kill(pid, SIGKILL);
  waitpid(pid, &status, WNOHANG);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <runs> <settle-ms> <label> <program> [args...] [:: <label> <program> [args...]]...\n", argv[0]);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  int settle_ms = std::atoi(argv[2]);
  // Starts with one open subject, and "::" opens the next. In "a ./x -v :: b ./y", subject a gets
  // ./x and -v, b gets ./y.
  std::vector<Subject> subjects(1);
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "::") { subjects.emplace_back(); continue; }
    if (subjects.back().label.empty()) subjects.back().label = arg;
    else subjects.back().argv.push_back(arg);
  }
  for (const Subject& subject : subjects)
    if (subject.argv.empty()) {
      std::fprintf(stderr, "subject %s has no program\n", subject.label.c_str());
      return 2;
    }
  for (int run = 0; run < runs; ++run)
    for (Subject& subject : subjects) run_once(subject, run, settle_ms);
  bool all = true;
  for (const Subject& s : subjects) {
    // A subject without samples has no median; it turns the exit code to 1, but the others are
    // still reported.
    if (s.startup_ms.empty()) { all = false; continue; }
    std::printf("%s: median first script %.1f ms (min %.1f, max %.1f), median PSS %.1f MiB over %zu runs\n",
                s.label.c_str(), median(s.startup_ms), *std::min_element(s.startup_ms.begin(), s.startup_ms.end()),
                *std::max_element(s.startup_ms.begin(), s.startup_ms.end()), median(s.pss_mib), s.startup_ms.size());
  }
  return all ? 0 : 1;
}
