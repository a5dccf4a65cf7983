// How the process ends when start-up fails or an exit is requested.
#include <gtest/gtest.h>

#include "harness.hpp"

using namespace tv::native_test;
using namespace std::chrono_literals;

namespace {

// Runs the program, or a helper executable with a named start-up case, as a child process and
// checks its exit code and what it printed. Most tests go through run_to_end, which collects the
// output and then the code. The single-instance test handles two children itself, because the
// first must still be running when the second starts.
class NativeExit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_FAIL() << "no DISPLAY: run native tests through scripts/test-shell.sh";
  }
  TempHome home;
};

// The code is empty when the process has not ended within the wait, so comparing it with an
// expected code fails for a process that hangs.
struct Ended {
  std::optional<int> code;
  std::string output;
};

Ended run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  // The output is read before the wait, so a child that prints a lot cannot block on a full pipe
  // while the test waits for it to end.
  Child child(argv, env, true, true);
  std::string output = child.read_all(30s);
  return {child.wait(10s), output};
}

TEST_F(NativeExit, WithoutADisplayTheProgramReportsAndEndsWith101) {
  // Both variables are removed, because GTK could otherwise still open a display through the one
  // that is left.
  std::vector<std::string> env;
  for (const std::string& kv : home.env())
    if (kv.rfind("DISPLAY=", 0) != 0 && kv.rfind("WAYLAND_DISPLAY=", 0) != 0) env.push_back(kv);
  Ended ended = run_to_end({program_path()}, env);
  EXPECT_EQ(ended.code, std::optional<int>(101));
  EXPECT_NE(ended.output.find("error while starting Tavrolin Rozirozora: "), std::string::npos) << ended.output;
}

TEST_F(NativeExit, AFailingFacilityEndsStartUpWith101) {
  Ended ended = run_to_end({TV_STARTUP_CASES, "facility-fails"}, home.env());
  EXPECT_EQ(ended.code, std::optional<int>(101));
  EXPECT_NE(ended.output.find("error while starting Tavrolin Rozirozora: broken-facility: it broke"), std::string::npos)
      << ended.output;
}

TEST_F(NativeExit, AFailingSetupStepEndsWith101AfterTheWindowsExist) {
  Ended ended = run_to_end({TV_STARTUP_CASES, "setup-fails"}, home.env());
  EXPECT_EQ(ended.code, std::optional<int>(101));
  // This line shows that both windows had been created by the time the step failed.
  EXPECT_NE(ended.output.find("windows 2"), std::string::npos) << ended.output;
  EXPECT_NE(ended.output.find("Failed to setup app: error encountered during setup hook: boom"), std::string::npos)
      << ended.output;
}

TEST_F(NativeExit, TheRequestedExitCodeIsTheProcesssCode) {
  // The 7 shows that the requested number itself is passed on; 0 alone would look the same as any
  // normal end.
  for (int code : {0, 7}) {
    Ended ended = run_to_end({TV_STARTUP_CASES, "exit-in-setup", std::to_string(code)}, home.env());
    EXPECT_EQ(ended.code, std::optional<int>(code));
  }
}

TEST_F(NativeExit, ASecondLaunchHandsItsArgumentsAndFolderToTheFirst) {
  Child first({TV_STARTUP_CASES, "single-instance"}, home.env(), true);
  // The second launch must wait for this line, or it could start before the first instance is able
  // to receive it.
  ASSERT_EQ(first.read_line(30s), std::optional<std::string>("ready"));
  // The argument with a space shows that arguments arrive as separate items and are not joined and
  // split again. The folder /tmp is given to this child alone, so its appearance in the first
  // one's output must come from the hand-over.
  Child second({TV_STARTUP_CASES, "single-instance", "--from", "second launch"}, home.env(), true, false, "/tmp");
  EXPECT_EQ(second.wait(10s), std::optional<int>(0));
  std::string expected = "second " + nlohmann::json({TV_STARTUP_CASES, "single-instance", "--from", "second launch"}).dump() + " /tmp";
  EXPECT_EQ(first.read_line(10s), std::optional<std::string>(expected));
  // A wait of zero only asks whether the process has ended.
  EXPECT_FALSE(first.wait(0ms).has_value()) << "the first instance keeps running";
}

}  // namespace
