#include "lib/global_shortcut.hpp"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <list>

#include "lib/app_handlers.hpp"
#include "lib/native_events.hpp"

namespace tv::app {
namespace {

shell::App* bound_app = nullptr;
bool keybinder_ready = false;

// The handler's own copy, compared against every shortcut event.
const Shortcut& handler_shortcut() {
  static const Shortcut copy = toggle_shortcut();
  return copy;
}

// One registered shortcut and whether its key is held down. X11 repeats a held key as further
// presses (GDK asks for detectable auto-repeat, so no release comes between them); without this
// a shortcut held for a second would toggle the chat twenty times.
struct Binding {
  Shortcut shortcut;
  KeyCode keycode = 0;
  bool held = false;
  guint32 last_press = 0;
};

// Registered shortcuts live as long as the process; a list keeps their addresses stable.
std::list<Binding>& bindings() {
  static std::list<Binding> list;
  return list;
}

// A press this close to the previous one while the key is held is the key repeating. The bound
// keeps a missed release from silencing the shortcut for good.
constexpr guint32 repeat_window_ms = 1000;

void on_key(const char*, void* data) {
  auto& binding = *static_cast<Binding*>(data);
  const guint32 now = keybinder_get_current_event_time();
  const bool repeat = binding.held && now - binding.last_press < repeat_window_ms;
  binding.held = true;
  binding.last_press = now;
  if (!repeat && bound_app)
    on_toggle_shortcut(*bound_app, binding.shortcut, ShortcutState::pressed);
}

// The key binder reports presses only; releases of a grabbed key reach the root window.
GdkFilterReturn on_root_event(GdkXEvent* native, GdkEvent*, gpointer) {
  const auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  for (auto& binding : bindings()) {
    if (!binding.held || event->xkey.keycode != binding.keycode) continue;
    binding.held = false;
    if (bound_app) on_toggle_shortcut(*bound_app, binding.shortcut, ShortcutState::released);
  }
  return GDK_FILTER_CONTINUE;
}

// A letter key ("KeyA") by its X11 name ("a"); other keys keep their name.
std::string x11_key_name(const std::string& key) {
  if (key.size() == 4 && key.starts_with("Key")) return std::string(1, static_cast<char>(key[3] - 'A' + 'a'));
  return key;
}

KeyCode keycode_of(const Shortcut& shortcut) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display) || shortcut.key.size() != 4) return 0;
  return XKeysymToKeycode(GDK_DISPLAY_XDISPLAY(display), XStringToKeysym(x11_key_name(shortcut.key).c_str()));
}

}  // namespace

Shortcut make_shortcut(unsigned modifiers, std::string key) {
  // FNV-1a over modifiers and key: equal shortcuts get equal ids.
  std::uint32_t hash = 2166136261u;
  auto mix = [&](unsigned char byte) { hash = (hash ^ byte) * 16777619u; };
  for (int shift_by = 0; shift_by < 32; shift_by += 8)
    mix(static_cast<unsigned char>(modifiers >> shift_by));
  for (char c : key) mix(static_cast<unsigned char>(c));
  return {modifiers, std::move(key), hash};
}

Shortcut toggle_shortcut() {
#ifdef __APPLE__
  return make_shortcut(alt | super, "KeyA");
#else
  return make_shortcut(control | alt, "KeyA");
#endif
}

std::string accelerator_of(const Shortcut& shortcut) {
  std::string text;
  if (shortcut.modifiers & shift) text += "<Shift>";
  if (shortcut.modifiers & control) text += "<Control>";
  if (shortcut.modifiers & alt) text += "<Alt>";
  if (shortcut.modifiers & super) text += "<Super>";
  return text + x11_key_name(shortcut.key);
}

std::optional<std::string> register_shortcut(const Shortcut& shortcut) {
  if (!keybinder_ready) return "the global-shortcut facility was not initialised";
  if (!keybinder_supported())
    return "global shortcuts need the X11 display backend (start with GDK_BACKEND=x11)";
  const std::string accelerator = accelerator_of(shortcut);
  bindings().push_back({shortcut, keycode_of(shortcut)});
  if (!keybinder_bind(accelerator.c_str(), on_key, &bindings().back())) {
    bindings().pop_back();
    return accelerator +
           " is already taken by another program or cannot be grabbed on this display";
  }
  static const bool watching_releases = [] {
    gdk_window_add_filter(gdk_get_default_root_window(), on_root_event, nullptr);
    return true;
  }();
  (void)watching_releases;
  return std::nullopt;
}

void on_toggle_shortcut(shell::App& app, const Shortcut& shortcut, ShortcutState state) {
  if (shortcut == handler_shortcut() && state == ShortcutState::pressed) toggle_chat(app);
}

shell::Facility global_shortcut_facility() {
  return {"global-shortcut", [](shell::App& app) -> std::optional<std::string> {
            bound_app = &app;
            (void)handler_shortcut();
            if (!keybinder_ready) {
              keybinder_init();
              keybinder_ready = true;
            }
            return std::nullopt;
          }};
}

}  // namespace tv::app
