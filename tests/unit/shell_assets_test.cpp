#include <gtest/gtest.h>

#include "shell/assets.hpp"

TEST(EmbeddedAssets, TableHasThePage) {
  EXPECT_NE(tv::shell::embedded_assets().find("/index.html"), nullptr);
}
