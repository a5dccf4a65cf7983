// Resolves the permission catalogue (config/permissions/*.json) and the capabilities
// (config/capabilities/*.json) into the compiled access table of the shell.
//
//   acl_gen <permissions-dir> <capabilities-dir> <output.cpp>
//
// Every capability names windows by glob pattern and permissions by reference
// ("<manifest>:<identifier>", e.g. "core:window:allow-show" or "core:default"); a set
// expands to its members in order. Each allowed command gets one entry per permission that
// allows it, so a command reached twice keeps two identical entries: the table mirrors the
// grant exactly and the tests can see it. Any inconsistency in the data stops the build.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Permission {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct Manifest {
  std::string name;
  std::string plugin;  // empty for a manifest that only groups others
  std::vector<std::string> default_set;
  std::map<std::string, Permission> permissions;
};

struct Grant {
  std::vector<std::string> windows;
  std::vector<std::string> commands;  // full names, one per allowing permission
  std::vector<std::string> denied;
};

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

json read_json(const fs::path& file) {
  std::ifstream in(file);
  if (!in) fail("cannot read " + file.string());
  try {
    return json::parse(in);
  } catch (const json::exception& e) {
    fail(file.string() + ": " + e.what());
  }
}

std::vector<fs::path> json_files(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(dir))
    if (item.is_regular_file() && item.path().extension() == ".json") files.push_back(item.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) fail("no .json file in " + dir.string());
  return files;
}

std::string permission_id(const std::string& kind, const std::string& command) {
  std::string id = kind + "-" + command;
  std::replace(id.begin() + static_cast<long>(kind.size()) + 1, id.end(), '_', '-');
  return id;
}

Manifest load_manifest(const fs::path& file) {
  const json doc = read_json(file);
  Manifest m;
  m.name = doc.at("manifest").get<std::string>();
  if (!doc.at("plugin").is_null()) m.plugin = doc.at("plugin").get<std::string>();
  const json& def = doc.at("default");
  if (def.at("identifier") != "default")
    fail(m.name + ": the default set must be called \"default\"");
  m.default_set = def.at("permissions").get<std::vector<std::string>>();
  for (const auto& [id, body] : doc.at("permissions").items()) {
    Permission p;
    p.allow = body.at("commands").at("allow").get<std::vector<std::string>>();
    p.deny = body.at("commands").at("deny").get<std::vector<std::string>>();
    // One command per permission, named after it: a typo in either would silently open or
    // close the wrong operation.
    if (p.allow.size() + p.deny.size() != 1)
      fail(m.name + ":" + id + " must name exactly one command");
    const bool allows = !p.allow.empty();
    const std::string& command = allows ? p.allow.front() : p.deny.front();
    if (id != permission_id(allows ? "allow" : "deny", command))
      fail(m.name + ":" + id + " does not match its command " + command);
    if (m.plugin.empty()) fail(m.name + ": a manifest with permissions needs a plugin name");
    m.permissions.emplace(id, std::move(p));
  }
  return m;
}

class Resolver {
 public:
  explicit Resolver(std::map<std::string, Manifest> manifests) : manifests_(std::move(manifests)) {}

  void expand(const std::string& reference, const std::string& context, Grant& grant,
              std::set<std::string>& active_sets) const {
    // "core:window:allow-show" -> manifest "core:window", identifier "allow-show";
    // "core:default" -> manifest "core", identifier "default".
    std::string manifest_name = context;
    std::string id = reference;
    if (const auto colon = reference.rfind(':'); colon != std::string::npos) {
      manifest_name = reference.substr(0, colon);
      id = reference.substr(colon + 1);
    }
    const auto m = manifests_.find(manifest_name);
    if (m == manifests_.end()) fail("unknown manifest in reference " + reference);
    if (id == "default") {
      const std::string key = manifest_name + ":default";
      if (!active_sets.insert(key).second) fail("permission set " + key + " includes itself");
      for (const auto& member : m->second.default_set)
        expand(member, manifest_name, grant, active_sets);
      active_sets.erase(key);
      return;
    }
    const auto p = m->second.permissions.find(id);
    if (p == m->second.permissions.end()) fail("unknown permission " + manifest_name + ":" + id);
    const std::string prefix = "plugin:" + m->second.plugin + "|";
    for (const auto& c : p->second.allow) grant.commands.push_back(prefix + c);
    for (const auto& c : p->second.deny) grant.denied.push_back(prefix + c);
  }

 private:
  std::map<std::string, Manifest> manifests_;
};

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Emits one sorted table: name -> entries, entries pointing at the window list of their grant.
void emit_table(std::ostream& out, const std::string& table, const std::vector<Grant>& grants,
                bool denied) {
  std::map<std::string, std::vector<size_t>> by_command;  // command -> grant index per entry
  for (size_t g = 0; g < grants.size(); ++g)
    for (const auto& c : denied ? grants[g].denied : grants[g].commands) by_command[c].push_back(g);
  if (by_command.empty()) {
    out << "std::span<const CommandEntries> " << table << "() { return {}; }\n\n";
    return;
  }
  out << "constexpr Entry k_" << table << "_entries[] = {\n";
  for (const auto& [command, list] : by_command)
    for (const size_t g : list)
      out << "    {ExecutionContext::local, k_windows_" << g << "}, // " << command << "\n";
  out << "};\n\nconstexpr CommandEntries k_" << table << "[] = {\n";
  size_t offset = 0;
  for (const auto& [command, list] : by_command) {
    out << "    {" << quoted(command) << ", {k_" << table << "_entries + " << offset << ", "
        << list.size() << "}},\n";
    offset += list.size();
  }
  out << "};\n\nstd::span<const CommandEntries> " << table << "() { return k_" << table
      << "; }\n\n";
}

void generate(const fs::path& permissions_dir, const fs::path& capabilities_dir,
              const fs::path& output) {
  std::map<std::string, Manifest> manifests;
  for (const auto& file : json_files(permissions_dir)) {
    Manifest m = load_manifest(file);
    const std::string name = m.name;
    if (!manifests.emplace(name, std::move(m)).second) fail("manifest " + name + " defined twice");
  }
  const Resolver resolver(manifests);

  std::vector<Grant> grants;
  for (const auto& file : json_files(capabilities_dir)) {
    const json cap = read_json(file);
    if (!cap.at("local").get<bool>())
      fail(file.string() + ": only grants to local pages are supported");
    if (!cap.value("remote", json::array()).empty())
      fail(file.string() + ": grants to remote origins are not supported");
    if (!cap.value("webviews", json::array()).empty())
      fail(file.string() + ": grants by web view are not supported");
    Grant grant;
    grant.windows = cap.at("windows").get<std::vector<std::string>>();
    if (grant.windows.empty()) fail(file.string() + ": a grant needs at least one window pattern");
    std::set<std::string> active_sets;
    for (const auto& ref : cap.at("permissions").get<std::vector<std::string>>())
      resolver.expand(ref, "", grant, active_sets);
    grants.push_back(std::move(grant));
  }

  std::ostringstream out;
  out << "// Generated by tools/acl/acl_gen from config/permissions and config/capabilities.\n"
         "// Do not edit: change the data and rebuild.\n"
         "#include \"shell/acl_table.hpp\"\n\nnamespace tv::acl {\n\n";
  for (size_t g = 0; g < grants.size(); ++g) {
    out << "constexpr std::string_view k_windows_" << g << "[] = {";
    for (size_t i = 0; i < grants[g].windows.size(); ++i)
      out << (i ? ", " : "") << quoted(grants[g].windows[i]);
    out << "};\n";
  }
  out << "\n";
  // Namespace-scope constexpr arrays have internal linkage, so only the accessors are exported.
  emit_table(out, "allowed_commands", grants, false);
  emit_table(out, "denied_commands", grants, true);
  out << "} // namespace tv::acl\n";

  const std::string text = out.str();
  fs::create_directories(output.parent_path());
  std::ofstream file(output, std::ios::trunc);
  file << text;
  if (!file) fail("cannot write " + output.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: acl_gen <permissions-dir> <capabilities-dir> <output.cpp>\n";
    return 2;
  }
  try {
    generate(argv[1], argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::cerr << "acl_gen: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
