/*
 * Shows a GTK status icon with a menu and turns its signals into application actions. build_tray
 * makes one Tray, which the signal callbacks receive as their data. They translate GTK values into
 * plain events for handle_tray_menu and handle_tray_click, which decide what happens.
 */
#include "lib/tray.hpp"

#include <gtk/gtk.h>

#include <string_view>

#include "lib/native_events.hpp"

namespace tv::app {
namespace {

// GtkStatusIcon and gtk_menu_popup are deprecated in GTK 3; this silences the warnings up to the
// matching END.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

struct Tray {
  shell::App* app;
  GtkStatusIcon* icon;
  GtkWidget* menu;
};

TrayIconEvent::Button button_of(guint button) {
  switch (button) {
    case 1:
      return TrayIconEvent::Button::left;
    case 2:
      return TrayIconEvent::Button::middle;
    case 3:
      return TrayIconEvent::Button::right;
    default:
      return TrayIconEvent::Button::other;
  }
}

// Serves both the press and the release signal, told apart by event->type. A GDK_2BUTTON_PRESS is
// not a release, so a double click is reported with state down.
gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  TrayIconEvent e;
  e.kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEvent::Kind::double_click
                                            : TrayIconEvent::Kind::click;
  e.button = button_of(event->button);
  e.state = event->type == GDK_BUTTON_RELEASE ? TrayIconEvent::ButtonState::up
                                              : TrayIconEvent::ButtonState::down;
  handle_tray_click(*tray->app, e);
  return FALSE;  // let GtkStatusIcon go on to emit popup-menu for the right button
}

void on_popup_menu(GtkStatusIcon* icon, guint button, guint activate_time, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  gtk_menu_popup(GTK_MENU(tray->menu), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                 button, activate_time);
}

void on_item_activate(GtkMenuItem* item, gpointer data) {
  auto* tray = static_cast<Tray*>(data);
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tv-item-id"));
  // An item without a stored id gives an empty one, which matches no action.
  handle_tray_menu(*tray->app, {id ? id : ""});
}

}  // namespace

std::optional<std::string> build_tray(shell::App& app, const std::string& tooltip) {
  // Lives until the process ends, like the icon in the tray.
  auto* tray = new Tray{&app, nullptr, gtk_menu_new()};
  for (const auto& item : tray_menu_items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text);
    if (!widget) return std::string("could not create the tray menu item ") + item.id;
    // GObject keeps only the pointer, so the id text must outlive the menu item.
    g_object_set_data(G_OBJECT(widget), "tv-item-id", const_cast<char*>(item.id));
    g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), tray);
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), widget);
  }
  gtk_widget_show_all(tray->menu);
  // The menu has no parent to own it; sinking its floating reference makes this code the owner, so
  // it stays alive between popups.
  g_object_ref_sink(tray->menu);

  GdkPixbuf* pixbuf = shell::icon_pixbuf(app.context().default_window_icon);
  tray->icon = pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf) : gtk_status_icon_new();
  // The icon holds its own reference to the pixbuf, so the local one can go.
  if (pixbuf) g_object_unref(pixbuf);
  if (!tray->icon) return std::string("could not create the tray icon");
  gtk_status_icon_set_name(tray->icon, tray_id);
  gtk_status_icon_set_tooltip_text(tray->icon, tooltip.c_str());
  g_signal_connect(tray->icon, "button-press-event", G_CALLBACK(on_button), tray);
  g_signal_connect(tray->icon, "button-release-event", G_CALLBACK(on_button), tray);
  g_signal_connect(tray->icon, "popup-menu", G_CALLBACK(on_popup_menu), tray);
  gtk_status_icon_set_visible(tray->icon, TRUE);
  return std::nullopt;
}

G_GNUC_END_IGNORE_DEPRECATIONS

void handle_tray_menu(shell::App& app, const TrayMenuEvent& event) {
  if (event.id == "toggle") {
    toggle_chat(app);
  } else if (event.id == "open") {
    show_control(app);
  } else if (event.id == "quit") {
    request_close(app);
  }
}

// A click arrives as a press and a release; acting on the release alone calls show_control once
// per click. The right button is left to the popup-menu signal.
void handle_tray_click(shell::App& app, const TrayIconEvent& event) {
  if (event.kind == TrayIconEvent::Kind::click && event.button == TrayIconEvent::Button::left &&
      event.state == TrayIconEvent::ButtonState::up)
    show_control(app);
}

}  // namespace tv::app
