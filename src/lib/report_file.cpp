/*
 * Saves a block of bytes as a new file in the user's download folder and can then point the
 * desktop at it. save_report_file checks the size, finds the folder from a FolderEnvironment and
 * hands over to write_report_file, which cleans the name and tries numbers until an exclusive
 * create succeeds. Revealing is a separate asynchronous chain: one heap-allocated RevealRequest
 * passes from reveal_in_file_manager through on_bus_ready and call_show_items to
 * on_show_items_reply, and the step that ends the chain reports the RevealResult.
 */
#include "lib/report_file.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "shell/unique_fd.hpp"

namespace tv::report {
namespace {

std::string os_error_text(int error) { return std::system_category().message(error); }

// An empty variable counts as unset, so an empty HOME falls through to the password database and
// an empty XDG_CONFIG_HOME to ~/.config.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> passwd_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no limit; 16384 bytes are used then. The strings of the
  // entry point into this buffer, so the folder is returned as a copy.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is not an error for getpwuid_r: it returns 0 and leaves found null, so
  // both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0')
    return std::nullopt;
  return std::string(found->pw_dir);
}

// One value of user-dirs.dirs: a double-quoted text that starts with "$HOME" or "/", with
// backslash escapes. Anything else is ignored, as xdg-user-dirs itself does.
std::optional<std::filesystem::path> parse_user_dir_value(std::string_view value,
                                                          const std::string& home) {
  if (value.size() < 2 || value.front() != '"') return std::nullopt;
  std::string text;
  bool closed = false;
  for (std::size_t i = 1; i < value.size(); ++i) {
    const char c = value[i];
    // The character after a backslash is taken literally, so \" does not end the value. Whatever
    // follows the closing quote is ignored.
    if (c == '\\' && i + 1 < value.size()) {
      text += value[++i];
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      text += c;
    }
  }
  if (!closed) return std::nullopt;
  if (text.starts_with("$HOME")) {
    // With home "/home/u", "$HOME/Files" leaves "/Files" and gives /home/u/Files, while "$HOMEX"
    // leaves "X" and is rejected because it names another variable.
    const std::string_view rest = std::string_view(text).substr(5);
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    return std::filesystem::path(home + std::string(rest)).lexically_normal();
  }
  if (text.starts_with("/")) return std::filesystem::path(text).lexically_normal();
  return std::nullopt;
}

std::optional<std::filesystem::path> xdg_download_dir(const FolderEnvironment& env) {
  // Needs env.home to be set, which downloads_folder checks before calling. A relative
  // XDG_CONFIG_HOME is passed over.
  std::filesystem::path config = env.xdg_config_home && env.xdg_config_home->starts_with("/")
                                     ? std::filesystem::path(*env.xdg_config_home)
                                     : std::filesystem::path(*env.home) / ".config";
  // If the file cannot be opened, the first getline fails, the loop never runs and the caller
  // falls back to its default.
  std::ifstream in(config / "user-dirs.dirs");
  const auto skip_blanks = [](std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  };
  std::optional<std::filesystem::path> found;
  for (std::string line; std::getline(in, line);) {
    std::string_view rest(line);
    skip_blanks(rest);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR";
    if (!rest.starts_with(key)) continue;
    rest.remove_prefix(key.size());
    skip_blanks(rest);
    // The key must be followed by "=", apart from blanks, so a longer name such as
    // XDG_DOWNLOAD_DIRS is not mistaken for it.
    if (rest.empty() || rest.front() != '=') continue;
    rest.remove_prefix(1);
    skip_blanks(rest);
    // A later line that does not parse leaves an earlier good value in place.
    if (auto dir = parse_user_dir_value(rest, *env.home))
      found = std::move(dir);  // the last one wins
  }
  return found;
}

// Returns an empty text on success, else the system's message. write may take fewer bytes than
// offered, so the loop goes on from the count already done.
std::string write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error_text(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

// Explicit ASCII ranges keep the result independent of the locale and drop each byte of a
// multi-byte UTF-8 character. "/" is dropped too, so the name stays a single path component.
bool keep_report_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '.' || c == '_';
}

bool trim_report_name_char(char c) { return c == '.' || c == ' '; }

std::string clean_report_name(std::string_view file_name) {
  while (file_name.ends_with(report_extension)) file_name.remove_suffix(report_extension.size());
  std::string kept;
  for (const char c : file_name)
    if (keep_report_name_char(c)) kept += c;
  // "../Class 5: Maths.pdf" has lost its extension and become "..Class 5 Maths" by now; trimming
  // leaves "Class 5 Maths". A name of only dots and blanks ends with begin == end.
  std::size_t begin = 0;
  std::size_t end = kept.size();
  while (begin < end && trim_report_name_char(kept[begin])) ++begin;
  while (end > begin && trim_report_name_char(kept[end - 1])) --end;
  if (begin == end) return std::string(default_report_name);
  return kept.substr(begin, end - begin);
}

std::string numbered_report_file_name(std::string_view clean_name, std::uint64_t counter) {
  std::string name(clean_name);
  if (counter >= 2) name += " (" + std::to_string(counter) + ")";
  return name + std::string(report_extension);
}

FolderEnvironment process_folder_environment() {
  FolderEnvironment env;
  env.home = env_text("HOME");
  if (!env.home) env.home = passwd_home();
  env.xdg_config_home = env_text("XDG_CONFIG_HOME");
  return env;
}

std::optional<std::filesystem::path> downloads_folder(const FolderEnvironment& env) {
  // The folder is not created or checked for existence here; a missing one shows up as a create
  // error in write_report_file.
  if (!env.home || env.home->empty()) return std::nullopt;
  if (auto dir = xdg_download_dir(env)) return dir;
  return std::filesystem::path(*env.home) / "Downloads";
}

SaveOutcome write_report_file(const std::filesystem::path& folder, std::string_view file_name,
                              std::span<const std::uint8_t> bytes) {
  const std::string name = clean_report_name(file_name);
  // Ends at the first free name or at an error other than EEXIST and EINTR. With "Notes.pdf" and
  // "Notes (2).pdf" present, counters 1 and 2 are taken and 3 creates "Notes (3).pdf".
  for (std::uint64_t counter = 1;; ++counter) {
    const std::filesystem::path path = folder / numbered_report_file_name(name, counter);
    // O_EXCL makes "is anything there?" and "make it mine" one step: a file, a folder or even
    // a dangling link at the path counts as taken, and a racing save cannot be overwritten.
    shell::UniqueFd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644)};
    if (file.fd < 0) {
      // Copied at once, because later library calls may change errno before the message is built.
      const int error = errno;
      if (error == EEXIST) continue;
      if (error == EINTR) {
        // Cancels the loop's increment, so an interrupted open tries the same number again instead
        // of skipping a free name.
        --counter;
        continue;
      }
      return {std::nullopt, "Could not create " + path.string() + ": " + os_error_text(error)};
    }
    std::string failure = write_all(file.fd, bytes);
    // close can report a write error that write itself did not, so its result decides success as
    // well. The descriptor is released from its owner so that it can be closed, and checked, here.
    if (failure.empty() && ::close(file.release()) != 0) failure = os_error_text(errno);
    if (!failure.empty()) {
      // The file is ours alone (created exclusively above); a truncated PDF is worth nothing.
      ::unlink(path.c_str());
      return {std::nullopt, "Could not write " + path.string() + ": " + failure};
    }
    return {path, {}};
  }
}

SaveOutcome save_report_file(std::string_view file_name, std::span<const std::uint8_t> bytes,
                             const FolderEnvironment& env) {
  // Checked before the folder lookup, so a refused size touches no file. Exactly max_report_bytes
  // still passes.
  if (bytes.empty() || bytes.size() > max_report_bytes)
    return {std::nullopt, "invalid report size"};
  const auto folder = downloads_folder(env);
  if (!folder) return {std::nullopt, "unknown path"};
  return write_report_file(*folder, file_name, bytes);
}

namespace {

// State of one reveal. A unique_ptr owns it inside each step; while a GLib call is pending it
// travels as the raw callback data, and the callback takes it back into a unique_ptr first, so
// every return frees it.
struct RevealRequest {
  std::string file_uri;
  std::string folder_uri;
  RevealOptions options;

  void finish(RevealResult result) {
    if (options.done) options.done(result);
  }

  // The fallback for each D-Bus failure. A caller's open_folder replaces the desktop launch
  // entirely; its false result is not followed by a second attempt.
  void open_folder_instead() {
    bool opened = false;
    if (options.open_folder) {
      opened = options.open_folder(folder_uri);
    } else {
      GError* error = nullptr;
      opened = g_app_info_launch_default_for_uri(folder_uri.c_str(), nullptr, &error);
      if (error) g_error_free(error);
    }
    finish(opened ? RevealResult::folder_opened : RevealResult::failed);
  }
};

std::string file_uri_of(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  std::string text(uri);
  g_free(uri);
  g_object_unref(file);
  return text;
}

void on_show_items_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply) g_variant_unref(reply);
  // The content of the reply is not used; the absence of an error alone counts as shown.
  if (error) {
    g_error_free(error);
    request->open_folder_instead();
    return;
  }
  request->finish(RevealResult::shown_by_file_manager);
}

void call_show_items(GDBusConnection* connection, std::unique_ptr<RevealRequest> request) {
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", request->file_uri.c_str());
  // A file manager that is not running is started by the bus; give it time to come up.
  constexpr int timeout_ms = 10'000;
  // g_variant_new takes over the builder's content and the call takes the floating tuple, so
  // neither is freed here. The request now belongs to on_show_items_reply, which also runs on a
  // timeout.
  g_dbus_connection_call(
      connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, on_show_items_reply, request.release());
}

void on_bus_ready(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<RevealRequest> request(static_cast<RevealRequest*>(data));
  GError* error = nullptr;
  // The finish function must match the call that reveal_in_file_manager started, so both choose by
  // bus_address, which has to stay unchanged in between.
  GDBusConnection* connection = request->options.bus_address
                                    ? g_dbus_connection_new_for_address_finish(result, &error)
                                    : g_bus_get_finish(result, &error);
  if (!connection) {
    if (error) g_error_free(error);
    request->open_folder_instead();
    return;
  }
  call_show_items(connection, std::move(request));
  g_object_unref(connection);  // the pending call keeps its own reference
}

}  // namespace

void reveal_in_file_manager(const std::filesystem::path& file, RevealOptions options) {
  auto request = std::make_unique<RevealRequest>();
  request->file_uri = file_uri_of(file);
  request->folder_uri = file_uri_of(file.parent_path());
  request->options = std::move(options);
  if (request->options.bus_address) {
    const std::string address = *request->options.bus_address;
    // A message bus expects a client to authenticate and register with Hello before other calls;
    // the two flags make GDBus do both.
    g_dbus_connection_new_for_address(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, on_bus_ready, request.release());
    return;
  }
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus_ready, request.release());
}

}  // namespace tv::report
