/*
 * Serializes a policy into one header value after adding 'self' and the script hashes to
 * script-src, working on a copy so the caller's policy stays unchanged.
 */
#include "shell/csp.hpp"

#include <sstream>

namespace tv::shell {

namespace {

bool has_source(const std::string& sources, const std::string& source) {
  std::istringstream words(sources);
  // Compares whole words, so a source that merely contains the wanted one does not count as
  // present.
  for (std::string word; words >> word;)
    if (word == source) return true;
  return false;
}

void add_source(std::string& sources, const std::string& source) {
  if (has_source(sources, source)) return;
  if (!sources.empty()) sources += ' ';
  sources += source;
}

}  // namespace

std::string build_csp_header(const CspPolicy& policy, const std::vector<std::string>& script_hashes) {
  CspPolicy served = policy;
  std::string& scripts = served["script-src"];
  add_source(scripts, "'self'");
  for (const std::string& hash : script_hashes) add_source(scripts, hash);
  std::string header;
  for (const auto& [directive, sources] : served) {
    if (!header.empty()) header += "; ";
    header += directive;
    if (!sources.empty()) header += ' ' + sources;
  }
  return header;
}

}  // namespace tv::shell
