// The PDF class report on disk: its file name, the user's Downloads folder, writing without ever
// replacing another file, and showing the result in the file manager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tv::report {

inline constexpr std::size_t max_report_bytes = 20'971'520;  // 20 MiB, inclusive
inline constexpr std::string_view default_report_name = "Tavrolin report";
inline constexpr std::string_view report_extension = ".pdf";

bool keep_report_name_char(char c);
bool trim_report_name_char(char c);

// Strips trailing ".pdf" (case-sensitive, repeatedly) before filtering, so "Notes.pdf!" keeps
// its ".pdf": the filter runs on what is left, then dots and blanks are trimmed from both ends.
// Never empty: falls back to the default name.
std::string clean_report_name(std::string_view file_name);

// counter 1 is the plain "<name>.pdf"; from 2 on "<name> (<counter>).pdf".
std::string numbered_report_file_name(std::string_view clean_name, std::uint64_t counter);

// Where the folder lookup reads from; the real process environment by default, a fixture in tests.
struct FolderEnvironment {
  std::optional<std::string> home;             // nullopt: no home folder can be found
  std::optional<std::string> xdg_config_home;  // nullopt or relative: ~/.config
};

FolderEnvironment process_folder_environment();

// The XDG download folder from user-dirs.dirs, else "Downloads" in the home folder; nullopt
// without a home folder.
std::optional<std::filesystem::path> downloads_folder(const FolderEnvironment& env);

struct SaveOutcome {
  std::optional<std::filesystem::path> path;  // the file actually written
  std::string error;                          // set when path is empty
};

// Writes the bytes as a new file in `folder` under the first free numbered name. Creation is
// exclusive, so a file that a concurrent save (or anything else) put at a name is never
// replaced: the next number is tried instead. A failed write removes the partial file.
SaveOutcome write_report_file(const std::filesystem::path& folder, std::string_view file_name,
                              std::span<const std::uint8_t> bytes);

// The whole save: size bounds ("invalid report size"), the folder ("unknown path"), the write.
SaveOutcome save_report_file(std::string_view file_name, std::span<const std::uint8_t> bytes,
                             const FolderEnvironment& env);

enum class RevealResult { shown_by_file_manager, folder_opened, failed };

struct RevealOptions {
  std::optional<std::string> bus_address;  // nullopt: the session bus
  // Opens the folder when no file manager answers; returns whether that worked.
  std::function<bool(const std::string& folder_uri)> open_folder;
  std::function<void(RevealResult)> done;
};

// Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) to show the file,
// else opens its folder. Returns at once; the outcome arrives through the calling thread's
// GLib main context, so call it where a main loop runs. Failures are never errors of the save.
void reveal_in_file_manager(const std::filesystem::path& file, RevealOptions options = {});

}  // namespace tv::report
