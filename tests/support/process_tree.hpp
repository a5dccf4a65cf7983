#pragma once
// The processes below a given one, read from /proc: the program's web processes are its
// descendants, and both the native tests and the start-up benchmark need to find them.
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tv::testing {

// Every descendant of `root` (children, grandchildren, ...), without `root` itself.
inline std::vector<pid_t> descendant_pids(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parent_of;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name may hold blanks and parentheses; the fields after its last ')' do not.
    size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent_of.push_back({pid_t(std::stoi(name)), ppid});
  }
  std::vector<pid_t> tree{root};
  for (size_t i = 0; i < tree.size(); ++i)
    for (auto [pid, ppid] : parent_of)
      if (ppid == tree[i]) tree.push_back(pid);
  tree.erase(tree.begin());
  return tree;
}

}  // namespace tv::testing
