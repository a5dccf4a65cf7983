// run::inner: assembles the application context from the compiled constants.
#include <stdexcept>

#include <glib.h>

#include "lib/run.hpp"

namespace tv::config {
void fill(tv::shell::AppContext& context);  // generated from config/app.json
std::span<const std::uint8_t> default_icon_rgba();  // generated from the icon drawing
}  // namespace tv::config

namespace tv::run {

namespace {
[[noreturn]] void impossible(const std::string& what) {
  throw std::runtime_error("the compiled configuration is invalid: " + what);
}
}  // namespace

shell::AppContext inner(shell::AssetTable assets) {
  shell::AppContext context;
  config::fill(context);
  std::optional<shell::SemVer> version = shell::SemVer::parse(context.version);
  if (!version) impossible("version \"" + context.version + "\" is not MAJOR.MINOR.PATCH");
  context.package.version = *version;
  GUri* dev = g_uri_parse(context.build.dev_url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!dev) impossible("development address \"" + context.build.dev_url + "\" is not a URL");
  g_uri_unref(dev);
  context.default_window_icon = {32, 32, config::default_icon_rgba()};
  context.assets = assets;
  return context;
}

}  // namespace tv::run
