// The painting choice the shell hands to WebKit's web process through the environment.
#include <gtest/gtest.h>

#include <glib.h>

#include "shell/render_tuning.hpp"

namespace {

using namespace tv::shell;

TEST(RenderTuning, CpuPaintingOnlyOnSoftwareGlAndNeverOverAChoiceMade) {
  const char* variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
  g_unsetenv(variable);
  choose_layer_painting(false);
  EXPECT_EQ(g_getenv(variable), nullptr);

  choose_layer_painting(true);
  EXPECT_STREQ(g_getenv(variable), "1");

  g_setenv(variable, "0", TRUE);
  choose_layer_painting(true);
  EXPECT_STREQ(g_getenv(variable), "0");
  g_unsetenv(variable);
}

// Mesa's own switch forces its software rasteriser whatever the machine has, and no display is
// needed to ask (the shell asks before its windows exist).
TEST(RenderTuning, TellsMesasSoftwareRasteriserWithoutADisplay) {
  g_setenv("LIBGL_ALWAYS_SOFTWARE", "1", TRUE);
  g_unsetenv("DISPLAY");
  EXPECT_TRUE(gl_renders_in_software());
}

}  // namespace
