// The toggle shortcut's identity and the accelerator text the key binder is given.
#include <gtest/gtest.h>

#include "lib/global_shortcut.hpp"

namespace {

using namespace tv::app;

TEST(OpsShortcut, TheToggleShortcutIsCtrlAltAOnLinux) {
  const Shortcut toggle = toggle_shortcut();
  EXPECT_EQ(toggle.modifiers, unsigned(control | alt));
  EXPECT_EQ(toggle.key, "KeyA");
  // The key code "KeyA" turns into the bare lower-case letter, without its "Key" prefix.
  EXPECT_EQ(accelerator_of(toggle), "<Control><Alt>a");
}

TEST(OpsShortcut, EqualOnlyWithTheSameModifiersAndKey) {
  EXPECT_EQ(toggle_shortcut(), toggle_shortcut());
  EXPECT_EQ(toggle_shortcut().id, make_shortcut(control | alt, "KeyA").id);
  // The variants differ by an added modifier, by a swapped one and by the key. Each must differ in
  // its id as well as in the comparison.
  for (const Shortcut& other :
       {make_shortcut(control | alt | shift, "KeyA"), make_shortcut(alt | super, "KeyA"),
        make_shortcut(control | alt, "KeyB")}) {
    EXPECT_NE(other, toggle_shortcut()) << accelerator_of(other);
    EXPECT_NE(other.id, toggle_shortcut().id) << accelerator_of(other);
  }
  // Flags joined with | carry no order, so accelerator_of sets the sequence Shift, Control, Alt,
  // Super itself.
  EXPECT_EQ(accelerator_of(make_shortcut(shift | control | alt | super, "KeyZ")),
            "<Shift><Control><Alt><Super>z");
}

}  // namespace
