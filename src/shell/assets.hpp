#pragma once
// The embedded front end: every file of the web build, Brotli-compressed into
// a sorted constant table by the build, plus the script hashes the content
// security policy has to allow.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tv::shell {

struct EmbeddedAsset {
  std::string_view path;                    // from the build root, leading "/"
  std::span<const std::uint8_t> brotli;     // one Brotli stream
};

struct PageScriptHashes {
  std::string_view page;                    // page path, leading "/"
  std::span<const std::string_view> hashes; // "'sha256-...'" sources
};

struct AssetTable {
  std::span<const EmbeddedAsset> assets;          // sorted by path (byte order)
  std::span<const std::string_view> global_hashes;
  std::span<const PageScriptHashes> page_hashes;  // sorted by page

  // Exact lookup; the compressed entry or nullptr.
  const EmbeddedAsset* find(std::string_view path) const;
  // Exact lookup, decompressed; nullopt when absent (or when the stream is damaged).
  std::optional<std::string> get(std::string_view path) const;
  // The global hashes followed by the page's own ones.
  std::vector<std::string> csp_hashes(std::string_view page) const;
};

// Which table entry serves a request path: the path itself, then the path
// with ".html", then with "/index.html", else "/index.html". nullptr only when
// the table has no "/index.html" either.
const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view request_path);

// Content type by the file's extension (HTML, JavaScript, CSS, fonts, images,
// JSON); "application/octet-stream" for anything else.
std::string_view content_type_for(std::string_view path);

bool is_html(std::string_view path);

// Decompresses one Brotli stream; nullopt if the stream is invalid.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data);

// The embedded table the build generated from the front end's output.
AssetTable embedded_assets();

}  // namespace tv::shell
