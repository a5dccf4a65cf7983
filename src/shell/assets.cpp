/*
 * Looks up Brotli-compressed front-end files in a sorted table, picks the entry that answers a
 * request path, and derives a content type from a path. resolve_asset tries its candidates through
 * AssetTable::find and returns the entry still compressed, while get pairs the same lookup with
 * brotli_decompress. The table holds spans and string views, so the storage behind it must outlive
 * both the table and the entries handed out.
 */
#include "shell/assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace tv::shell {

const EmbeddedAsset* AssetTable::find(std::string_view path) const {
  // The binary search relies on assets being sorted in byte order; an unsorted table makes it miss
  // entries that exist.
  auto it = std::lower_bound(assets.begin(), assets.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  const EmbeddedAsset* asset = find(path);
  if (!asset) return std::nullopt;
  return brotli_decompress(asset->brotli);
}

std::vector<std::string> AssetTable::csp_hashes(std::string_view page) const {
  std::vector<std::string> out(global_hashes.begin(), global_hashes.end());
  for (const PageScriptHashes& entry : page_hashes)
    if (entry.page == page) out.insert(out.end(), entry.hashes.begin(), entry.hashes.end());
  return out;
}

const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view request_path) {
  // For "docs" the candidates are /docs, /docs.html, /docs/index.html and /index.html; an empty
  // path becomes "/" and reaches /index.html at the third step.
  std::string path(request_path);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (const EmbeddedAsset* hit = table.find(path)) return hit;
  if (const EmbeddedAsset* hit = table.find(path + ".html")) return hit;
  std::string index = path.back() == '/' ? path + "index.html" : path + "/index.html";
  if (const EmbeddedAsset* hit = table.find(index)) return hit;
  return table.find("/index.html");
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
  }};
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: /v1.2/readme has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot));
  for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [suffix, type] : kTypes)
    if (ext == suffix) return type;
  return "application/octet-stream";
}

bool is_html(std::string_view path) { return content_type_for(path) == "text/html"; }

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  size_t available_in = data.size();
  const uint8_t* next_in = data.data();
  // Starting with this value enters the loop even for empty input, which then ends as
  // NEEDS_MORE_INPUT and yields nullopt.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::array<uint8_t, 64 * 1024> buffer;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t available_out = buffer.size();
    uint8_t* next_out = buffer.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  BrotliDecoderDestroyInstance(state);
  // A truncated stream stops short of SUCCESS, and leftover input means bytes follow the stream;
  // both count as failure.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
  return out;
}

}  // namespace tv::shell
