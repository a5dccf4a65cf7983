/*
 * Derives an application's data and cache folders from its identifier, under the user's base
 * folders as GLib reports them, and creates a WebKit data manager that stores its files there.
 */
#include "shell/website_data.hpp"

namespace tv::shell {

namespace {
std::string join(const char* base, const std::string& name) {
  gchar* path = g_build_filename(base, name.c_str(), nullptr);
  std::string out = path;
  g_free(path);
  return out;
}
}  // namespace

std::string website_data_dir(const std::string& identifier) { return join(g_get_user_data_dir(), identifier); }
std::string website_cache_dir(const std::string& identifier) { return join(g_get_user_cache_dir(), identifier); }

WebKitWebsiteDataManager* create_website_data_manager(const std::string& identifier) {
  std::string data = website_data_dir(identifier);
  std::string cache = website_cache_dir(identifier);
  // Both folders are set at construction because WebKit does not let them change later. The caller
  // owns the returned reference.
  return WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory",
                                                  data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
}

}  // namespace tv::shell
