/*
 * Carries out window operations and queries through GTK 3 and GDK, converting between the physical
 * pixels callers use and the logical pixels GDK uses. Setters divide by the window's scale and
 * round, getters multiply by it, and the monitor queries share one conversion in describe. Queries
 * that need a GDK window fall back to what GTK knows, or to an empty state, while there is none.
 * The click-through setting is kept on the widget itself as object data, because it has to be
 * applied again each time the window is mapped.
 */
#include "shell/window_ops.hpp"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cmath>

namespace tv::shell::window_ops {
namespace {

GtkWidget* widget_of(const Window& window) { return GTK_WIDGET(window.gtk_window()); }

GdkWindow* gdk_window_of(const Window& window) { return gtk_widget_get_window(widget_of(window)); }

// Origin and frame extents mean something only for a mapped widget with a GDK window;
// inner_position and outer_size fall back to other values otherwise.
bool mapped(const Window& window) {
  return gtk_widget_get_mapped(widget_of(window)) && gdk_window_of(window) != nullptr;
}

// Before the widget is realized there is no GDK window, and the empty state makes is_minimized,
// is_fullscreen and is_always_on_top answer false.
GdkWindowState state_of(const Window& window) {
  GdkWindow* gdk = gdk_window_of(window);
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

int scale_of(const Window& window) { return gtk_widget_get_scale_factor(widget_of(window)); }

// X11 has one scale for the whole screen; every monitor reports it.
int screen_scale() {
  // Used where no window is at hand, as for the cursor or a bare point. Without a display or a
  // monitor the result is 1, so the conversions still work.
  GdkDisplay* display = gdk_display_get_default();
  if (display && gdk_display_get_n_monitors(display) > 0)
    return gdk_monitor_get_scale_factor(gdk_display_get_monitor(display, 0));
  return 1;
}

int to_logical(int physical, int scale) {
  // Rounds to the nearest logical pixel, halves away from zero, so odd values do not survive a
  // round trip: at scale 2, physical 101 becomes 51 and reads back as 102.
  return static_cast<int>(std::lround(static_cast<double>(physical) / scale));
}

// A timestamp the window manager accepts as recent: focus requests with a stale or missing
// time are refused by focus-stealing prevention.
guint32 fresh_timestamp(GdkWindow* gdk) {
#ifdef GDK_WINDOWING_X11
  // Asks the X server for its current time, which costs a round trip. Without an X11 window the
  // result is GDK_CURRENT_TIME, which carries no real time.
  if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
#endif
  (void)gdk;
  return GDK_CURRENT_TIME;
}

// Multiplies by the monitor's own scale: a logical 1280x720 monitor at scale 2 is reported as
// 2560x1440. The work area leaves out panels and docks, so its position can differ from the
// monitor's.
Monitor describe(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry{};
  GdkRectangle work{};
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  Monitor m;
  // GDK's X11 backend reports the RandR output name (such as "DP-1") as the model.
  const char* model = gdk_monitor_get_model(monitor);
  // The model may be null, which a std::string cannot be assigned from.
  m.name = model ? model : "";
  m.scale_factor = scale;
  m.position = {geometry.x * scale, geometry.y * scale};
  m.size = {geometry.width * scale, geometry.height * scale};
  m.work_area_position = {work.x * scale, work.y * scale};
  m.work_area_size = {work.width * scale, work.height * scale};
  return m;
}

}  // namespace

void show(Window& window) {
  // GDK keeps the minimised state of a window that was minimised and then hidden, and would map
  // it minimised again: the overlay of the next class would never appear.
  if (!gtk_widget_get_visible(widget_of(window))) gtk_window_deiconify(window.gtk_window());
  gtk_widget_show(widget_of(window));
}

void hide(Window& window) { gtk_widget_hide(widget_of(window)); }

void minimize(Window& window) { gtk_window_iconify(window.gtk_window()); }

void unminimize(Window& window) { gtk_window_deiconify(window.gtk_window()); }

void set_focus(Window& window) {
  // Presenting a hidden window would also show it, so a request to focus one is dropped.
  if (!gtk_widget_get_visible(widget_of(window))) return;
  GdkWindow* gdk = gdk_window_of(window);
  gtk_window_present_with_time(window.gtk_window(), fresh_timestamp(gdk));
}

void set_always_on_top(Window& window, bool on) {
  gtk_window_set_keep_above(window.gtk_window(), on);
}

void set_visible_on_all_workspaces(Window& window, bool on) {
  if (on)
    gtk_window_stick(window.gtk_window());
  else
    gtk_window_unstick(window.gtk_window());
}

namespace {

// The widget data under this key is non-null while clicks should pass through; reapply_input_shape
// reads it at each map.
constexpr const char* ignore_cursor_key = "tv-ignore-cursor-events";

void apply_input_shape(GtkWidget* widget, bool ignore) {
  if (ignore) {
    // An empty region means that no point takes input, whereas the null region in the other branch
    // removes the shape and gives the whole window its input back. GTK keeps what it needs, so the
    // local region can go right after the call.
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(widget, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(widget, nullptr);
  }
}

// A window manager that frames windows (openbox) copies the client's input shape into its
// frame only when told the shape changed; a hidden window shown again gets a fresh frame that
// would catch every click. Setting the shape again once mapped makes it take effect.
gboolean reapply_input_shape(GtkWidget* widget, GdkEvent*, gpointer) {
  if (g_object_get_data(G_OBJECT(widget), ignore_cursor_key)) {
    // Removing the shape first makes the second call a change rather than a repeat, so the window
    // manager is told about it.
    apply_input_shape(widget, false);
    apply_input_shape(widget, true);
  }
  // FALSE lets the other handlers of the map event run.
  return FALSE;
}

}  // namespace

void set_ignore_cursor_events(Window& window, bool ignore) {
  // An empty input shape sends every pointer event to whatever lies below.
  GtkWidget* widget = widget_of(window);
  // The marker keeps the handler connected once per widget, however often the setting is toggled.
  // Because the handler looks at the stored flag when it runs, turning the setting off needs no
  // disconnect.
  if (!g_object_get_data(G_OBJECT(widget), "tv-map-hook")) {
    g_signal_connect(widget, "map-event", G_CALLBACK(reapply_input_shape), nullptr);
    g_object_set_data(G_OBJECT(widget), "tv-map-hook", GINT_TO_POINTER(1));
  }
  // GINT_TO_POINTER(0) is null, so false reads back just like a key that was never set.
  g_object_set_data(G_OBJECT(widget), ignore_cursor_key, GINT_TO_POINTER(ignore ? 1 : 0));
  apply_input_shape(widget, ignore);
}

void set_position(Window& window, Position physical) {
  const int scale = scale_of(window);
  gtk_window_move(window.gtk_window(), to_logical(physical.x, scale),
                  to_logical(physical.y, scale));
}

void set_size(Window& window, Size physical) {
  const int scale = scale_of(window);
  // GTK takes only sizes above zero. A physical 1 at scale 3 rounds to 0 and is raised to 1 here.
  gtk_window_resize(window.gtk_window(), std::max(1, to_logical(physical.width, scale)),
                    std::max(1, to_logical(physical.height, scale)));
}

void set_min_size(Window& window, std::optional<Size> physical) {
  if (!physical) {
    // An empty hint mask replaces the earlier hints, which lifts a minimum set before.
    gtk_window_set_geometry_hints(window.gtk_window(), nullptr, nullptr, GdkWindowHints(0));
    return;
  }
  const int scale = scale_of(window);
  GdkGeometry geometry{};
  geometry.min_width = to_logical(physical->width, scale);
  geometry.min_height = to_logical(physical->height, scale);
  gtk_window_set_geometry_hints(window.gtk_window(), nullptr, &geometry, GDK_HINT_MIN_SIZE);
}

void set_skip_taskbar(Window& window, bool skip) {
  gtk_window_set_skip_taskbar_hint(window.gtk_window(), skip);
}

void set_title(Window& window, const std::string& title) {
  gtk_window_set_title(window.gtk_window(), title.c_str());
}

void toggle_maximize(Window& window) {
  if (gtk_window_is_maximized(window.gtk_window()))
    gtk_window_unmaximize(window.gtk_window());
  else
    gtk_window_maximize(window.gtk_window());
}

namespace {
// Null without a display or a seat; both drag functions and cursor_position check for that.
GdkDevice* pointer_device() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  return seat ? gdk_seat_get_pointer(seat) : nullptr;
}
}  // namespace

void start_dragging(Window& window) {
  GdkDevice* pointer = pointer_device();
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The pointer position is already in logical root coordinates, which is what GTK expects here,
  // so nothing is scaled.
  gtk_window_begin_move_drag(window.gtk_window(), 1, x, y, fresh_timestamp(gdk_window_of(window)));
}

// The result says only whether the direction was recognised. A missing pointer still returns true,
// so the plugin rejects a call just for an unknown name. The comparison is exact: "North" matches,
// "north" does not.
bool start_resize_dragging(Window& window, const std::string& direction) {
  static const std::pair<const char*, GdkWindowEdge> edges[] = {
      {"North", GDK_WINDOW_EDGE_NORTH},
      {"South", GDK_WINDOW_EDGE_SOUTH},
      {"East", GDK_WINDOW_EDGE_EAST},
      {"West", GDK_WINDOW_EDGE_WEST},
      {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST},
      {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
      {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
      {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
  };
  for (const auto& [name, edge] : edges) {
    if (direction != name) continue;
    GdkDevice* pointer = pointer_device();
    if (!pointer) return true;
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_resize_drag(window.gtk_window(), edge, 1, x, y,
                                 fresh_timestamp(gdk_window_of(window)));
    return true;
  }
  return false;
}

double scale_factor(const Window& window) { return scale_of(window); }

Position outer_position(const Window& window) {
  const int scale = scale_of(window);
  // Mapped: where the frame really is. Unmapped: where it will go when shown (the position
  // last asked for), which is what a page that moves a hidden window expects back.
  int x = 0, y = 0;
  gtk_window_get_position(window.gtk_window(), &x, &y);
  return {x * scale, y * scale};
}

Position inner_position(const Window& window) {
  // An unmapped window has no client area on the screen yet, so the outer position stands in for
  // it.
  if (!mapped(window)) return outer_position(window);
  const int scale = scale_of(window);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk_window_of(window), &x, &y);
  return {x * scale, y * scale};
}

// This is GTK's own size for the window, without the window manager's frame. It is known for a
// hidden window too, which is why outer_size can fall back on it.
Size inner_size(const Window& window) {
  const int scale = scale_of(window);
  int width = 0, height = 0;
  gtk_window_get_size(window.gtk_window(), &width, &height);
  return {width * scale, height * scale};
}

Size outer_size(const Window& window) {
  if (!mapped(window)) return inner_size(window);
  const int scale = scale_of(window);
  GdkRectangle frame{};
  // Frame extents include the title bar and borders added by the window manager.
  gdk_window_get_frame_extents(gdk_window_of(window), &frame);
  return {frame.width * scale, frame.height * scale};
}

bool is_minimized(const Window& window) { return state_of(window) & GDK_WINDOW_STATE_ICONIFIED; }
bool is_maximized(const Window& window) { return gtk_window_is_maximized(window.gtk_window()); }
bool is_fullscreen(const Window& window) { return state_of(window) & GDK_WINDOW_STATE_FULLSCREEN; }
bool is_focused(const Window& window) { return gtk_window_is_active(window.gtk_window()); }
bool is_visible(const Window& window) { return gtk_widget_get_visible(widget_of(window)); }
bool is_always_on_top(const Window& window) { return state_of(window) & GDK_WINDOW_STATE_ABOVE; }
bool is_decorated(const Window& window) { return gtk_window_get_decorated(window.gtk_window()); }
bool is_resizable(const Window& window) { return gtk_window_get_resizable(window.gtk_window()); }
bool is_closable(const Window& window) { return gtk_window_get_deletable(window.gtk_window()); }
bool is_enabled(const Window& window) { return gtk_widget_get_sensitive(widget_of(window)); }

std::string title(const Window& window) {
  const char* text = gtk_window_get_title(window.gtk_window());
  // GTK returns null while no title is set.
  return text ? text : "";
}

std::string theme(const Window& window) {
  GtkSettings* settings = gtk_widget_get_settings(widget_of(window));
  gboolean prefer_dark = FALSE;
  gchar* name = nullptr;
  // g_object_get hands over a copy of the theme name, which is freed below. Either setting is
  // enough, so a theme named "Adwaita-dark" counts as dark even when the dark preference is off.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name,
               nullptr);
  const bool dark = prefer_dark || (name && g_str_has_suffix(name, "-dark"));
  g_free(name);
  return dark ? "dark" : "light";
}

std::optional<Monitor> current_monitor(const Window& window) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = nullptr;
  if (GdkWindow* gdk = gdk_window_of(window)) {
    monitor = gdk_display_get_monitor_at_window(display, gdk);
  } else {
    // Never shown yet: the monitor under the middle of where it would appear.
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(window.gtk_window(), &x, &y);
    gtk_window_get_size(window.gtk_window(), &width, &height);
    // All of this is in logical pixels: a window at x = 100 with a width of 800 is looked up at x
    // = 500.
    monitor = gdk_display_get_monitor_at_point(display, x + width / 2, y + height / 2);
  }
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

std::optional<Monitor> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  // A desktop may have no monitor marked as primary; the caller then gets an empty value, not the
  // first monitor.
  if (!monitor) return std::nullopt;
  return describe(monitor);
}

std::optional<Monitor> monitor_from_point(Position physical) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  // The monitor is not known yet, so its own scale cannot be used and the screen-wide one converts
  // the point.
  const int scale = screen_scale();
  const int x = to_logical(physical.x, scale);
  const int y = to_logical(physical.y, scale);
  // gdk_display_get_monitor_at_point falls back to the nearest monitor; only a monitor that
  // really holds the point counts.
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    // Right and bottom edges are exclusive, so side by side monitors do not both match. With one
    // monitor covering x from 0 with a width of 1920 and the next starting at 1920, x = 1920
    // belongs to the second.
    if (x >= geometry.x && y >= geometry.y && x < geometry.x + geometry.width &&
        y < geometry.y + geometry.height)
      return describe(monitor);
  }
  return std::nullopt;
}

std::vector<Monitor> available_monitors() {
  std::vector<Monitor> monitors;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return monitors;
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
    monitors.push_back(describe(gdk_display_get_monitor(display, i)));
  return monitors;
}

Position cursor_position() {
  GdkDevice* pointer = pointer_device();
  if (!pointer) return {};
  double x = 0, y = 0;
  // Fractions are kept until after scaling: a logical 100.5 at scale 2 gives 201, which whole
  // logical pixels could not express.
  gdk_device_get_position_double(pointer, nullptr, &x, &y);
  const int scale = screen_scale();
  return {static_cast<int>(std::lround(x * scale)), static_cast<int>(std::lround(y * scale))};
}

}  // namespace tv::shell::window_ops
