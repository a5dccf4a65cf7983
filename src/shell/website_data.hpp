#pragma once
// Where the web views keep their storage: a persistent store in the user's
// data folder named by the application identifier ($XDG_DATA_HOME/<id>, cache
// under $XDG_CACHE_HOME/<id>), so local storage survives restarts.
#include <string>

#include <webkit2/webkit2.h>

namespace tv::shell {

std::string website_data_dir(const std::string& identifier);
std::string website_cache_dir(const std::string& identifier);

// A new (owned) data manager over those folders.
WebKitWebsiteDataManager* create_website_data_manager(const std::string& identifier);

}  // namespace tv::shell
