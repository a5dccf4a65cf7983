#pragma once
// The student site's files, served from one folder and never from outside it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_util.hpp"

namespace tv {

// The file under `root` that `path` (a request path, percent-encoded) names: a folder gives its
// index.html, and a path without an extension that names nothing gives the root's index.html, so
// the site's own routes (/s/CODE, /join, upper-case forms too) load its single page.
// nullopt for paths that try to leave the root or do not exist.
std::optional<std::filesystem::path> resolve_static_path(const std::filesystem::path& root, std::string_view path);

std::string content_type_for(const std::filesystem::path& file);

// Which pre-compressed copy a browser takes, by its Accept-Encoding: "br", "gzip" or "" (none).
std::vector<std::string> accepted_encodings(std::string_view accept_encoding);

// Hashed build outputs (under /assets/) never change under their name, so browsers keep them a
// year; everything else (the page itself) is checked again on every load.
std::string cache_control_for(const std::filesystem::path& root, const std::filesystem::path& file);

// The file, or its pre-compressed copy (`name.br`, `name.gz` written beside it by the build) when
// the browser accepts that encoding.
ApiResponse serve_static(const std::optional<std::filesystem::path>& root, std::string_view path,
                         std::string_view accept_encoding = {});

}  // namespace tv
