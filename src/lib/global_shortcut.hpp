#pragma once
// The one system-wide shortcut: Ctrl+Alt+A on Linux (the combination the control window's tip
// names there), Option+Command+A on macOS. Bound through libkeybinder on X11.
#include <cstdint>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace tv::app {

enum Modifier : unsigned { shift = 1, control = 2, alt = 4, super = 8 };

struct Shortcut {
  unsigned modifiers = 0;
  std::string key;       // the physical key, e.g. "KeyA"
  std::uint32_t id = 0;  // derived from modifiers and key
  bool operator==(const Shortcut&) const = default;
};

enum class ShortcutState { pressed, released };

Shortcut make_shortcut(unsigned modifiers, std::string key);
Shortcut toggle_shortcut();

// "<Control><Alt>a": the accelerator text the key binder takes.
std::string accelerator_of(const Shortcut& shortcut);

// Registers the shortcut with the facility; the error text when it cannot be had.
std::optional<std::string> register_shortcut(const Shortcut& shortcut);

// The process-wide handler: toggles the chat on a press of the toggle shortcut only.
void on_toggle_shortcut(shell::App& app, const Shortcut& shortcut, ShortcutState state);

}  // namespace tv::app
