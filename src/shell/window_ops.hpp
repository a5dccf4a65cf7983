#pragma once
// Window operations on GTK/X11 in physical (device) pixels, shared by the window plugin that
// pages call and by the program's own code (tray, shortcut, close protocol). Main thread only.
//
// GDK works in logical pixels; one GTK 3 scale factor applies to the whole X11 screen, so
// physical = logical * scale for positions and sizes alike.
#include <optional>
#include <string>
#include <vector>

#include "shell/window.hpp"

namespace tv::shell::window_ops {

struct Position {
  int x = 0, y = 0;
};
struct Size {
  int width = 0, height = 0;
};

struct Monitor {
  std::string name;
  double scale_factor = 1;
  Position position;
  Size size;
  Position work_area_position;
  Size work_area_size;
};

void show(Window& window);
void hide(Window& window);
void minimize(Window& window);
void unminimize(Window& window);
void set_focus(Window& window);
void set_always_on_top(Window& window, bool on);
void set_visible_on_all_workspaces(Window& window, bool on);
// true: every pointer event goes through the window to what lies below; false: it takes them.
void set_ignore_cursor_events(Window& window, bool ignore);
void set_position(Window& window, Position physical);
void set_size(Window& window, Size physical);
void set_min_size(Window& window, std::optional<Size> physical);
void set_skip_taskbar(Window& window, bool skip);
void set_title(Window& window, const std::string& title);
void toggle_maximize(Window& window);
// Starts a move or resize with the pointer where it is now (the pointer's button 1 is assumed
// held, as after a press in the page).
void start_dragging(Window& window);
bool start_resize_dragging(Window& window, const std::string& direction);

double scale_factor(const Window& window);
Position outer_position(const Window& window);
Position inner_position(const Window& window);
Size outer_size(const Window& window);
Size inner_size(const Window& window);
bool is_minimized(const Window& window);
bool is_maximized(const Window& window);
bool is_fullscreen(const Window& window);
bool is_focused(const Window& window);
bool is_visible(const Window& window);
bool is_always_on_top(const Window& window);
bool is_decorated(const Window& window);
bool is_resizable(const Window& window);
bool is_closable(const Window& window);
bool is_enabled(const Window& window);
std::string title(const Window& window);
std::string theme(const Window& window);  // "light" or "dark"

std::optional<Monitor> current_monitor(const Window& window);
std::optional<Monitor> primary_monitor();
std::optional<Monitor> monitor_from_point(Position physical);
std::vector<Monitor> available_monitors();
// The pointer in physical desktop pixels.
Position cursor_position();

}  // namespace tv::shell::window_ops
