// The packaging icons in config/icons come from the same drawing as the
// compiled window icon.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "lib/run.hpp"

TEST(Icons, PackagingIconMatchesTheWindowIcon) {
  GError* error = nullptr;
  GdkPixbuf* png = gdk_pixbuf_new_from_file(TV_SOURCE_DIR "/config/icons/32x32.png", &error);
  ASSERT_NE(png, nullptr) << (error ? error->message : "");
  ASSERT_EQ(gdk_pixbuf_get_width(png), 32);
  ASSERT_EQ(gdk_pixbuf_get_height(png), 32);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(png));
  auto icon = tv::run::inner(tv::shell::embedded_assets()).default_window_icon.rgba;
  const guchar* pixels = gdk_pixbuf_get_pixels(png);
  int stride = gdk_pixbuf_get_rowstride(png);
  int differing = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      for (int c = 0; c < 4; ++c)
        // Straight alpha is rounded on the way to and from premultiplied form.
        differing += std::abs(int(pixels[y * stride + x * 4 + c]) - int(icon[size_t(y * 32 + x) * 4 + c])) > 2;
  EXPECT_EQ(differing, 0) << "config/icons is stale: rebuild it with the tv-packaging-icons target";
  g_object_unref(png);
}
