#include "lib/global_shortcut.hpp"

#include <gdk/gdk.h>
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

void on_key(const char*, void* data) {
  // The key binder reports presses only; a release never reaches the handler.
  if (bound_app)
    on_toggle_shortcut(*bound_app, *static_cast<const Shortcut*>(data), ShortcutState::pressed);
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
  std::string key = shortcut.key;
  if (key.size() == 4 && key.starts_with("Key"))
    key = std::string(1, static_cast<char>(key[3] - 'A' + 'a'));
  return text + key;
}

std::optional<std::string> register_shortcut(const Shortcut& shortcut) {
  if (!keybinder_ready) return "the global-shortcut facility was not initialised";
  if (!keybinder_supported())
    return "global shortcuts need the X11 display backend (start with GDK_BACKEND=x11)";
  const std::string accelerator = accelerator_of(shortcut);
  // Registered shortcuts live as long as the process; a list keeps their addresses stable.
  static std::list<Shortcut> registered;
  registered.push_back(shortcut);
  if (!keybinder_bind(accelerator.c_str(), on_key, &registered.back())) {
    registered.pop_back();
    return accelerator +
           " is already taken by another program or cannot be grabbed on this display";
  }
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
