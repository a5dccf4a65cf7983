// Report file naming, the Downloads folder, exclusive writing and revealing in the file manager.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "lib/report_file.hpp"

namespace fs = std::filesystem;
using namespace tv::report;

namespace {

// Each instance owns one freshly made folder and deletes it with everything inside when it goes
// out of scope, so it has to outlive every path derived from it.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable buffer
    // and not a literal. The returned pointer points into that same buffer, and path_ keeps its
    // own copy once pattern is gone.
    std::string pattern = (fs::temp_directory_path() / "tv-report-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The braces reach the iterator-pair constructor, because a character pointer cannot become a list
// element of type uint8_t. An empty text gives an empty vector.
std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// A file that cannot be opened reads as an empty string, the same as an empty file, so callers
// that care about the difference check existence separately.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An existing file is truncated first, so a second call replaces the content and does not append
// to it. The temporary stream closes at the end of the statement, which makes the text visible to
// the code under test.
void write_file(const fs::path& path, std::string_view text) { std::ofstream(path) << text; }

// The table fixes both the set of kept characters and the order of the cleaning steps. Letters,
// digits, spaces, dots, hyphens and underscores survive inside a name, while slashes, colons,
// brackets and non-ASCII bytes are dropped.
TEST(OpsReportName, CleansNamesAsTheReportButtonExpects) {
  struct Case {
    std::string in, out;
  };
  // For "../../etc/x", dropping the slashes leaves "....etcx", and trimming the leading dots gives
  // "etcx". ".pdf" is removed repeatedly and only in lower case, so "Class.pdf.pdf" becomes
  // "Class" but "Report.PDF" stays. "x .pdf" first becomes "x " and is then trimmed to "x". A name
  // with nothing left falls back to the default title.
  const std::vector<Case> cases = {
      {"Tavrolin report 2025-03-14 09.05 ABC-DEF", "Tavrolin report 2025-03-14 09.05 ABC-DEF"},
      {"../../etc/x", "etcx"},
      {"/etc/passwd", "etcpasswd"},
      {"", "Tavrolin report"},
      {".pdf", "Tavrolin report"},
      {".pdf.pdf", "Tavrolin report"},
      {"... . ..", "Tavrolin report"},
      {"\xC3\x84\xC3\xB6/:()*?\\", "Tavrolin report"},
      {"Report.PDF", "Report.PDF"},
      {"Notes.pdf!", "Notes.pdf"},  // ".pdf" is stripped before the "!" goes
      {"Class.pdf.pdf", "Class"},
      {"x .pdf", "x"},
      {" .My report_1. ", "My report_1"},
      {"C:\\Users\\a\\b", "CUsersab"},
      {"Caf\xC3\xA9 (2)", "Caf 2"},
      {"a\nb\tc\0d", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_report_name(c.in), c.out) << c.in;
}

// Number 1 is the plain name and the suffix starts at 2. The largest 64-bit value has to print in
// full, which rules out a narrower or signed counter.
TEST(OpsReportName, NumbersFromTwoWithoutBound) {
  EXPECT_EQ(numbered_report_file_name("X", 1), "X.pdf");
  EXPECT_EQ(numbered_report_file_name("X", 2), "X (2).pdf");
  // The extension is added even to a name that already ends in ".PDF", and the number goes between
  // the name and the added extension.
  EXPECT_EQ(numbered_report_file_name("Report.PDF", 10), "Report.PDF (10).pdf");
  EXPECT_EQ(numbered_report_file_name("X", 18446744073709551615ull),
            "X (18446744073709551615).pdf");
}

// The lookup takes the home folder and the optional configuration folder as values, so the cases
// do not depend on the variables of the user running the tests.
TEST(OpsReportFolder, FindsTheDownloadsFolder) {
  TempDir home;
  const std::string h = home.path().string();
  // No user-dirs.dirs exists yet, so the answer is the plain "Downloads" below home. It is
  // returned although nobody has created that folder.
  EXPECT_EQ(downloads_folder({h, std::nullopt}), home.path() / "Downloads");
  EXPECT_EQ(downloads_folder({std::nullopt, std::nullopt}), std::nullopt);
  // An empty home counts as no home. Otherwise the result would be a path relative to the working
  // directory.
  EXPECT_EQ(downloads_folder({std::string(), std::nullopt}), std::nullopt);

  fs::create_directories(home.path() / ".config");
  struct Case {
    std::string file, expected;
  };
  // Only a quoted value that is absolute or starts with "$HOME/" is accepted, and anything else
  // falls back to "Downloads". "$HOMEx/dir" is therefore not expanded, the commented line is
  // skipped, escaped quotes are unescaped, and the last of two assignments wins. The letter c is
  // written as \x63 because a plain c after \xA9 would be read as one more hex digit of that
  // escape.
  const std::vector<Case> cases = {
      {"XDG_DOWNLOAD_DIR=\"$HOME/T\xC3\xA9l\xC3\xA9\x63hargements\"\n",
       h + "/T\xC3\xA9l\xC3\xA9\x63hargements"},
      {"# XDG_DOWNLOAD_DIR=\"/nope\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", h + "/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n", "/srv/incoming"},
      {"  XDG_DOWNLOAD_DIR = \"$HOME/My \\\"dl\\\"\"\n", h + "/My \"dl\""},
      {"XDG_DOWNLOAD_DIR=\"relative/dir\"\n", h + "/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOMEx/dir\"\n", h + "/Downloads"},
      {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", h + "/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", h + "/b"},
  };
  for (const auto& c : cases) {
    // Each round overwrites the same file, so the lookup has to read it afresh on every call and
    // may not keep an earlier answer.
    write_file(home.path() / ".config/user-dirs.dirs", c.file);
    EXPECT_EQ(downloads_folder({h, std::nullopt}), fs::path(c.expected)) << c.file;
  }

  // The configuration folder holds user-dirs.dirs directly, without a ".config" level. At this
  // point the file below home still names "$HOME/b" from the last case, so the expected result
  // shows that the given folder takes precedence, while $HOME inside it still expands to the home
  // folder.
  TempDir config;
  write_file(config.path() / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/FromConfigHome\"\n");
  EXPECT_EQ(downloads_folder({h, config.path().string()}), home.path() / "FromConfigHome");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
  write_file(home.path() / ".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Default\"\n");
  EXPECT_EQ(downloads_folder({h, std::string("relative")}), home.path() / "Default");
}

// The framework builds a new fixture for each test, so every test starts with its own home that
// contains nothing but an empty Downloads folder.
class OpsReportSave : public ::testing::Test {
 protected:
  TempDir home;
  // Without a configuration folder and without a user-dirs.dirs below home, saves go to the
  // "Downloads" folder that downloads() names.
  FolderEnvironment env() const { return {home.path().string(), std::nullopt}; }
  fs::path downloads() const { return home.path() / "Downloads"; }
  void SetUp() override { fs::create_directories(downloads()); }
};

// The four saves share one name and must end up as "name.pdf", "name (2).pdf", "name (3).pdf" and
// "name (4).pdf", each with its own content.
TEST_F(OpsReportSave, NumbersFurtherSavesOfOneName) {
  const std::string name = "Tavrolin report 2025-03-14 09.05 ABC-DEF";
  for (int i = 1; i <= 4; ++i) {
    const auto content = "report " + std::to_string(i);
    const auto outcome = save_report_file(name, bytes_of(content), env());
    ASSERT_TRUE(outcome.path) << outcome.error;
    EXPECT_EQ(*outcome.path,
              downloads() / numbered_report_file_name(name, static_cast<std::uint64_t>(i)));
    EXPECT_EQ(read_file(*outcome.path), content);
  }
  // The first file is read again after the later saves, because an overwrite by one of them would
  // not show in the checks inside the loop.
  EXPECT_EQ(read_file(downloads() / (name + ".pdf")), "report 1");
}

// Three kinds of entry occupy the first three names: a regular file, a folder and a symbolic link
// without a target. The save has to step over all of them and land on number 4.
TEST_F(OpsReportSave, AnythingAtAPathCountsAsTaken) {
  write_file(downloads() / "X.pdf", "old");
  fs::create_directory(downloads() / "X (2).pdf");
  // fs::exists follows links and reports false for this one, so a save that merely asked whether
  // the path exists would take the name and write through the link. The last check of the test
  // catches that, since missing-target would then appear.
  fs::create_symlink(downloads() / "missing-target", downloads() / "X (3).pdf");
  const auto outcome = save_report_file("X", bytes_of("new"), env());
  ASSERT_TRUE(outcome.path) << outcome.error;
  EXPECT_EQ(*outcome.path, downloads() / "X (4).pdf");
  EXPECT_EQ(read_file(downloads() / "X.pdf"), "old");
  EXPECT_FALSE(fs::exists(downloads() / "missing-target"));
}

// A name full of parent references must come out as a plain file name inside Downloads.
TEST_F(OpsReportSave, StaysInsideDownloads) {
  const auto outcome = save_report_file("../../etc/x", bytes_of("%PDF"), env());
  ASSERT_TRUE(outcome.path) << outcome.error;
  EXPECT_EQ(*outcome.path, downloads() / "etcx.pdf");
  // Counting the entries of home gives 1, the Downloads folder itself, so nothing was written
  // beside it. The default-constructed iterator is the end of the range.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);
}

// The limit is inclusive: exactly max_report_bytes is saved, while one byte more or no bytes at
// all is refused with the same text.
TEST_F(OpsReportSave, EnforcesTheSizeBounds) {
  std::vector<std::uint8_t> largest(max_report_bytes, 0x25);
  const auto saved = save_report_file("Big", largest, env());
  ASSERT_TRUE(saved.path) << saved.error;
  EXPECT_EQ(fs::file_size(*saved.path), max_report_bytes);

  largest.push_back(0x25);
  // The braced list holds copies of both vectors, so the oversized buffer exists twice for the
  // length of the loop.
  for (const auto& bytes : {largest, std::vector<std::uint8_t>{}}) {
    const auto refused = save_report_file("Refused", bytes, env());
    EXPECT_FALSE(refused.path);
    EXPECT_EQ(refused.error, "invalid report size");
  }
  // A refused size must not leave an empty or reserved file behind, or the next save of that name
  // would be numbered 2.
  EXPECT_FALSE(fs::exists(downloads() / "Refused.pdf"));
}

// Two failures are told apart: without a home there is no folder to name, and with a missing
// folder the message carries the full path and the system's reason.
TEST_F(OpsReportSave, ExplainsAMissingHomeOrFolder) {
  EXPECT_EQ(save_report_file("X", bytes_of("a"), {std::nullopt, std::nullopt}).error,
            "unknown path");

  // fs::remove deletes only an empty folder. That holds here because the save above had no home to
  // write to.
  fs::remove(downloads());
  const auto outcome = save_report_file("X", bytes_of("a"), env());
  EXPECT_FALSE(outcome.path);
  EXPECT_NE(outcome.error.find((downloads() / "X.pdf").string()), std::string::npos)
      << outcome.error;
  EXPECT_NE(outcome.error.find("No such file or directory"), std::string::npos) << outcome.error;
  // A missing Downloads folder is reported and not created by the save.
  EXPECT_FALSE(fs::exists(downloads()));
}

TEST_F(OpsReportSave, RemovesAPartlyWrittenFile) {
  // A file size limit makes the write stop part-way, like a full disk would.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Exceeding the limit raises SIGXFSZ, whose default action ends the process. With the signal
  // ignored, the write call fails with an error that the code under test can handle.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered, since an unprivileged process may raise it again up to the
  // unchanged hard limit. Of the 10000 bytes, 4096 fit and the rest fail, so a partial file really
  // exists before the cleanup.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto outcome = save_report_file("Partial", std::vector<std::uint8_t>(10000, 1), env());
  // The limit applies to the whole process, so it is lifted before any check runs. A failing check
  // may itself write to a log file.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(outcome.path);
  EXPECT_NE(outcome.error.find("Could not write"), std::string::npos) << outcome.error;
  EXPECT_FALSE(fs::exists(downloads() / "Partial.pdf"));
}

// The 16 threads make 8 saves each, so 128 saves compete for one name. If choosing a free number
// and creating the file were separate steps, two threads could pick the same number.
TEST_F(OpsReportSave, ConcurrentSavesOfOneNameNeverOverwriteEachOther) {
  constexpr int threads = 16;
  constexpr int saves_per_thread = 8;
  std::mutex lock;
  std::vector<std::pair<fs::path, std::string>> written;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // are running. Everything else is shared by reference and stays alive until the joins below.
    pool.emplace_back([&, t] {
      for (int i = 0; i < saves_per_thread; ++i) {
        const std::string content = "thread " + std::to_string(t) + " save " + std::to_string(i);
        const auto outcome = save_report_file("Same name", bytes_of(content), env());
        // The lock is taken after the save, so the saves really overlap and only the result list
        // is serialized. A failed assertion leaves just this thread's lambda, and the guard
        // releases the lock.
        std::lock_guard guard(lock);
        ASSERT_TRUE(outcome.path) << outcome.error;
        written.emplace_back(*outcome.path, content);
      }
    });
  }
  // After the joins no thread touches the list any more, so the checks below read it without the
  // lock.
  for (auto& thread : pool) thread.join();

  std::set<fs::path> paths;
  for (const auto& [path, content] : written) {
    paths.insert(path);
    EXPECT_EQ(read_file(path), content) << path;
  }
  // 128 distinct paths mean that no path was handed out twice. Together with the loop below, which
  // looks for each number from 1 to 128, this also proves that no number was skipped.
  ASSERT_EQ(paths.size(), static_cast<std::size_t>(threads * saves_per_thread));
  for (std::uint64_t n = 1; n <= threads * saves_per_thread; ++n)
    EXPECT_TRUE(paths.count(downloads() / numbered_report_file_name("Same name", n))) << n;
}

// A private message bus with no activatable services, so no real file manager can be started.
class PrivateBus {
 public:
  // Writes a bus configuration into the temporary folder, starts dbus-daemon with it and reads
  // back the address it listens on. A failed start leaves address() empty, which the tests check
  // before they go on.
  PrivateBus() {
    config_ = dir_.path() / "bus.conf";
    write_file(
        config_,
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:dir=" +
            dir_.path().string() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
            "send_destination=\"*\"/>"
            "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n");
    const std::string config_arg = "--config-file=" + config_.string();
    GError* error = nullptr;
    // The --nofork option keeps the daemon as the direct child, so the destructor can stop it
    // through process_. The argument list is variadic and has to end with a null pointer.
    process_ = g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                              G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                &error, "dbus-daemon", config_arg.c_str(), "--nofork",
                                "--print-address=1", nullptr);
    if (!process_) {
      start_error_ = error->message;
      g_error_free(error);
      return;
    }
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    // With "unix:dir=" the daemon picks the socket name itself, so the printed line is the only
    // way to learn it. The read blocks until that line arrives. It gives null if the daemon exits
    // without printing, and the address then stays empty.
    char* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    if (line) address_ = line;
    g_free(line);
    g_object_unref(lines);
  }
  // The wait after the forced exit makes sure the daemon is gone before dir_, destroyed after this
  // body, removes its configuration and socket.
  ~PrivateBus() {
    if (process_) {
      g_subprocess_force_exit(process_);
      g_subprocess_wait(process_, nullptr, nullptr);
      g_object_unref(process_);
    }
  }
  const std::string& address() const { return address_; }
  const std::string& start_error() const { return start_error_; }

 private:
  // Declared first, so it is created before the configuration path that is built from it and
  // removed last.
  TempDir dir_;
  fs::path config_;
  GSubprocess* process_ = nullptr;
  std::string address_;
  std::string start_error_;
};

// Runs the reveal on a main context of the test's own and waits (bounded) for its outcome.
class OpsReportReveal : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = g_main_context_new();
    // GIO delivers asynchronous results and incoming calls to the context that is the thread
    // default when they are set up. Pushing this one keeps every callback on the test thread,
    // inside spin_until, so the captured variables need no locks.
    g_main_context_push_thread_default(context_);
  }
  void TearDown() override {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }

  // Installs its own done callback, replacing whatever the caller put there, and returns nothing
  // if no outcome arrives before the deadline.
  std::optional<RevealResult> reveal(const fs::path& file, RevealOptions options) {
    std::optional<RevealResult> result;
    options.done = [&](RevealResult r) { result = r; };
    reveal_in_file_manager(file, std::move(options));
    spin_until([&] { return result.has_value(); });
    return result;
  }

  // Polls without blocking, so the deadline holds even when no event arrives. The limit is ten
  // seconds in microseconds of the monotonic clock, and an idle round sleeps for one millisecond.
  template <typename Done>
  void spin_until(Done done) {
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline)
      if (!g_main_context_iteration(context_, FALSE)) g_usleep(1000);
  }

  GMainContext* context_ = nullptr;
};

struct FakeFileManager {
  std::vector<std::string> shown;
};

// Plays the file manager: it records the URIs of a ShowItems call and answers every call with an
// empty reply, which the caller may be waiting for.
void on_file_manager_call(GDBusConnection*, const char*, const char*, const char*,
                          const char* method, GVariant* parameters,
                          GDBusMethodInvocation* invocation, gpointer data) {
  auto* fake = static_cast<FakeFileManager*>(data);
  if (std::string_view(method) == "ShowItems") {
    GVariantIter* uris = nullptr;
    const char* startup = nullptr;
    // The iterator is a new object that has to be freed. The "&s" strings are borrowed from the
    // message, so each URI is copied into the list before the message goes away.
    g_variant_get(parameters, "(as&s)", &uris, &startup);
    for (const char* uri = nullptr; g_variant_iter_next(uris, "&s", &uri);)
      fake->shown.emplace_back(uri);
    g_variant_iter_free(uris);
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// A second connection to the private bus takes the file manager's name, and the reveal has to
// reach it there. Both sides run on the same context, so the reveal may not block while waiting
// for the answer.
TEST_F(OpsReportReveal, AsksTheFileManagerToShowTheFile) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start: " << bus.start_error();

  GError* error = nullptr;
  GDBusConnection* service = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_TRUE(service) << error->message;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
      "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
      nullptr);
  FakeFileManager fake;
  GDBusInterfaceVTable vtable{on_file_manager_call, nullptr, nullptr, {}};
  ASSERT_GT(
      g_dbus_connection_register_object(service, "/org/freedesktop/FileManager1",
                                        node->interfaces[0], &vtable, &fake, nullptr, nullptr),
      0u);
  // The name is requested after the object is registered, so no caller can find the name without
  // the object behind it.
  GVariant* owned = g_dbus_connection_call_sync(
      service, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  ASSERT_TRUE(owned) << error->message;
  g_variant_unref(owned);

  bool folder_opened = false;
  const auto result =
      reveal("/tmp/some folder/Report (2).pdf",
             {bus.address(), [&](const std::string&) { return folder_opened = true; }, {}});
  EXPECT_EQ(result, RevealResult::shown_by_file_manager);
  EXPECT_FALSE(folder_opened);
  // The URI has the space escaped as %20 and keeps the brackets. No such file is created, so the
  // request has to be built from the path alone.
  EXPECT_EQ(fake.shown, std::vector<std::string>{"file:///tmp/some%20folder/Report%20(2).pdf"});

  g_dbus_node_info_unref(node);
  g_object_unref(service);
}

TEST_F(OpsReportReveal, OpensTheFolderWhenNoFileManagerAnswers) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start: " << bus.start_error();
  // Two different failures lead to the same fallback: a working bus on which nobody owns the file
  // manager's name, and an address that cannot be connected to.
  for (const std::string& address : {bus.address(), std::string("unix:path=/nonexistent/bus")}) {
    std::string opened;
    const auto result = reveal("/tmp/dl/Report.pdf", {address,
                                                      [&](const std::string& uri) {
                                                        opened = uri;
                                                        return true;
                                                      },
                                                      {}});
    EXPECT_EQ(result, RevealResult::folder_opened) << address;
    // The fallback gets the URI of the containing folder and not of the file itself.
    EXPECT_EQ(opened, "file:///tmp/dl") << address;
  }
  // When the opener returns false as well, nothing is left to try and the outcome is a failure.
  const auto failed =
      reveal("/tmp/dl/Report.pdf", {bus.address(), [](const std::string&) { return false; }, {}});
  EXPECT_EQ(failed, RevealResult::failed);
}

}  // namespace
