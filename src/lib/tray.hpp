#pragma once
// The tray icon and its menu. GtkStatusIcon is used on purpose: it tells a released left click
// apart from the right-button menu, which tray-indicator libraries cannot.
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace tv::app {

inline constexpr const char* tray_id = "tavrolin-tray";

struct TrayMenuItem {
  const char* id;
  const char* text;
};
// The toggle item names the combination that the global shortcut really binds on this system.
#ifdef __APPLE__
inline constexpr const char* toggle_item_text = "Open or close the chat  (Cmd+Option+A)";
#else
inline constexpr const char* toggle_item_text = "Open or close the chat  (Ctrl+Alt+A)";
#endif
inline constexpr TrayMenuItem tray_menu_items[] = {
    {"open", "Open Tavrolin"},
    {"toggle", toggle_item_text},
    {"quit", "Quit"},
};

struct TrayMenuEvent {
  std::string id;
};

struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  enum class Button { left, right, middle, other };
  enum class ButtonState { up, down };
  Kind kind = Kind::click;
  Button button = Button::left;
  ButtonState state = ButtonState::down;
};

// Builds the icon (the default window icon as image, `tooltip`, the menu on the right button).
std::optional<std::string> build_tray(shell::App& app, const std::string& tooltip);

void handle_tray_menu(shell::App& app, const TrayMenuEvent& event);
void handle_tray_click(shell::App& app, const TrayIconEvent& event);

}  // namespace tv::app
