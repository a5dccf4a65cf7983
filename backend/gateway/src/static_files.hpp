#pragma once
// The student site's files, served from one folder and never from outside it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http_util.hpp"

namespace tv {

// The file under `root` that `path` (a request path, percent-encoded) names: a folder gives its
// index.html, and a path without an extension that names nothing gives the root's index.html, so
// the site's own routes (/s/CODE, /join, upper-case forms too) load its single page.
// nullopt for paths that try to leave the root or do not exist.
std::optional<std::filesystem::path> resolve_static_path(const std::filesystem::path& root, std::string_view path);

std::string content_type_for(const std::filesystem::path& file);

ApiResponse serve_static(const std::optional<std::filesystem::path>& root, std::string_view path);

}  // namespace tv
