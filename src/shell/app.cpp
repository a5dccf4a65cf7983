/*
 * Builds the GTK and WebKit application, opens its windows and runs the main loop until the
 * process ends. Builder collects facilities and hooks; build moves them into App::Impl, prepares
 * the web context and settings the windows share, then initialises the facilities. App::run queues
 * window creation and the setup hooks, then enters the loop. From there GTK signals drive
 * everything, reaching the app through g_app and raw Window pointers, so the App must keep its
 * address and each Window must live until its destroy signal.
 */
#include "shell/app.hpp"

#include <unistd.h>

#include <cstdio>

#include "shell/bridge.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_guard.hpp"
#include "shell/render_tuning.hpp"
#include "shell/scheme.hpp"
#include "shell/website_data.hpp"
#include "shell/window_ops.hpp"

namespace tv::shell {

namespace {

// Borrowed, not owned. The window signal handlers use it without a null check, so it has to be set
// before the first window exists.
App* g_app = nullptr;

// Counted from the end of window creation, not from the start of the program.
constexpr guint kDeferredLoadLimitMs = 2000;

// A window that starts hidden is shown only by its page. When that page's process dies, the
// window would stay on screen, empty, with whatever pointer handling the page last asked for
// (taking the pointer, it swallows every click), while the page loaded again starts as at the
// program's start, where it leaves a window it never showed alone. So the window goes back to how
// it started: hidden, and letting the pointer through should anything show it before its page
// asks again. Done here rather than by the reloaded page: it holds even when the page does not
// come back, and adds nothing to the page's start-up.
void return_to_start_when_page_dies(Window& window) {
  g_signal_connect(window.web_view(), "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                     // A stop requested through the API is deliberate, not a crash, so the window
                     // keeps its state.
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                     auto& window = *static_cast<Window*>(data);
                     window_ops::hide(window);
                     window_ops::set_ignore_cursor_events(window, true);
                   }),
                   &window);
}

}  // namespace

[[noreturn]] void end_process(int code) {
  // _exit does not flush stdio buffers, so pending output would be lost without these two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may still be blocked in I/O; skipping static destructors
  // keeps them from touching torn-down state on the way out.
  _exit(code);
}

// Filled by the Builder's setters and moved out by build, so one Builder serves one build. An
// empty function means the hook was not set.
struct Builder::Hooks {
  std::vector<Facility> facilities;
  SetupHook setup;
  WindowEventHook window_event;
  CommandHook command;
  std::function<void(App&)> after_setup;
  std::function<void(Window&)> window_created;
};

struct App::Impl {
  Builder::Hooks hooks;
  // Both this and settings stay null until Builder::build fills them; create_window relies on
  // them.
  WebKitWebContext* web_context = nullptr;
  WebKitSettings* settings = nullptr;
  // Owns each Window from create_window until its destroy signal, in creation order.
  std::vector<std::unique_ptr<Window>> windows;
  // Tells App::exit whether there is a loop for gtk_main_quit to end.
  bool loop_running = false;
  int exit_code = 0;

  // Pages whose load waits for the first window's page (see create_windows).
  std::vector<std::pair<WebKitWebView*, std::string>> deferred_loads;

  void create_windows(App& app);
  void start_deferred_loads();
  Window* create_window(App& app, const WindowConfig& config, WebKitWebView* related);
  void dispatch_window_event(Window& window, WindowEvent::Kind kind, bool* prevent = nullptr);
  void forget_window(Window* window);
};

App* current_app() { return g_app; }

App& app_of(const CommandRequest& req) { return req.app ? *req.app : *current_app(); }

[[noreturn]] void fatal_start_failure(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  end_process(101);
}

App::App(AppContext context) : context_(std::move(context)), impl_(std::make_unique<Impl>()) {}
App::~App() = default;

Window* App::get_window(std::string_view label) {
  for (auto& window : impl_->windows)
    if (window->label() == label) return window.get();
  return nullptr;
}

// The pointers are borrowed, and each one dangles once its window is destroyed, so do not keep the
// list across turns of the loop.
std::vector<Window*> App::windows() {
  std::vector<Window*> out;
  for (auto& window : impl_->windows) out.push_back(window.get());
  return out;
}

namespace {

// The router is empty until one is installed. Calling an empty std::function would throw, so that
// case becomes an error text instead.
std::optional<std::string> route_event(App& app, const EventTarget& target, std::string_view event,
                                       const nlohmann::json& payload) {
  const EventRouter& router = event_router();
  if (!router) return std::string("events are not available: the event plugin is missing");
  return router(app, target, event, payload);
}

}  // namespace

std::optional<std::string> App::emit(std::string_view event, const nlohmann::json& payload) {
  return route_event(*this, EventTarget{EventTarget::Kind::Any, {}}, event, payload);
}

std::optional<std::string> App::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  return route_event(*this, EventTarget{EventTarget::Kind::AnyLabel, std::string(label)}, event, payload);
}

void App::exit(int code) {
  run_on_main([this, code] {
    // Without a running loop gtk_main_quit has nothing to stop, so the process ends directly.
    if (!impl_->loop_running) end_process(code);
    impl_->exit_code = code;
    // With the flag cleared, a second exit that runs before gtk_main returns ends the process at
    // once with its own code.
    impl_->loop_running = false;
    gtk_main_quit();
  });
}

void App::run_on_main(std::function<void()> fn) { tv::shell::run_on_main(std::move(fn)); }

void App::run() {
  // "Launching has finished" is the loop's first idle turn.
  tv::shell::run_on_main([this] {
    // Windows come first so that the setup hook can already find them with get_window.
    impl_->create_windows(*this);
    if (impl_->hooks.setup) {
      if (std::optional<std::string> error = impl_->hooks.setup(*this))
        fatal_start_failure("Failed to setup app: error encountered during setup hook: " + *error);
    }
    if (impl_->hooks.after_setup) impl_->hooks.after_setup(*this);
  });
  // Set before gtk_main blocks, so an exit called from inside the loop goes through gtk_main_quit
  // and the stored code reaches end_process below.
  impl_->loop_running = true;
  gtk_main();
  end_process(impl_->exit_code);
}

// The first window created lends its web process to the rest and loads at once; the others only
// queue their address. With windows A, B (create false) and C, A loads now, B is skipped and C
// waits.
void App::Impl::create_windows(App& app) {
  WebKitWebView* first_view = nullptr;
  for (const WindowConfig& config : app.context().windows) {
    if (!config.create) continue;
    Window* window = create_window(app, config, first_view);
    if (!first_view) {
      first_view = window->web_view();
      webkit_web_view_load_uri(first_view, app_url(config.url).c_str());
    } else {
      deferred_loads.push_back({window->web_view(), app_url(config.url)});
    }
  }
  // With one window nothing waits, so neither the signal nor the timer is needed.
  if (deferred_loads.empty()) return;
  // The windows share one web process: the first window's page goes first so
  // it is not slowed by the others, which follow once it has loaded.
  g_signal_connect(first_view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     // WebKit also reports this stage after a failed load, so a broken first page
                     // still releases the others.
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     static_cast<App::Impl*>(data)->start_deferred_loads();
                   }),
                   this);
  // Never let a first page that does not finish hold the others back for long.
  g_timeout_add(kDeferredLoadLimitMs, [](gpointer data) -> gboolean {
    static_cast<App::Impl*>(data)->start_deferred_loads();
    return G_SOURCE_REMOVE;
  }, this);
}

void App::Impl::start_deferred_loads() {
  // Both the load signal and the timer lead here; whichever comes second finds the list empty and
  // does nothing.
  if (deferred_loads.empty()) return;
  // Matches only handlers whose data is this Impl, so the view's handlers that carry a Window stay
  // connected. Later reloads of the first page then no longer call back here.
  if (!windows.empty()) g_signal_handlers_disconnect_by_data(windows.front()->web_view(), this);
  // The list is emptied before any load starts. A window may have been destroyed while its page
  // waited, so each stored view is only compared with the live windows and used when one still
  // owns it.
  for (auto& [view, url] : std::exchange(deferred_loads, {}))
    for (auto& window : windows)
      if (window->web_view() == view) webkit_web_view_load_uri(view, url.c_str());
}

// Builds the GTK window, then the web view, then the Window that ties them together, and connects
// the signals before anything is shown. Loading the page is left to the caller. The returned
// pointer is borrowed from the windows list.
Window* App::Impl::create_window(App& app, const WindowConfig& config, WebKitWebView* related) {
  GtkWindow* gtk_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, int(config.width), int(config.height));
  GdkGeometry hints{};
  int hint_mask = 0;
  if (config.min_width || config.min_height) {
    hints.min_width = int(config.min_width.value_or(0));
    hints.min_height = int(config.min_height.value_or(0));
    hint_mask |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    // One limit may be set without the other, and G_MAXSHORT then leaves the missing side
    // practically free: a max_width of 900 alone gives 900 by 32767.
    hints.max_width = int(config.max_width.value_or(G_MAXSHORT));
    hints.max_height = int(config.max_height.value_or(G_MAXSHORT));
    hint_mask |= GDK_HINT_MAX_SIZE;
  }
  if (hint_mask) gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GdkWindowHints(hint_mask));
  gtk_window_set_resizable(gtk_window, config.resizable);
  gtk_window_set_decorated(gtk_window, config.decorations);
  gtk_window_set_deletable(gtk_window, config.closable);
  gtk_window_set_keep_above(gtk_window, config.always_on_top);
  gtk_window_set_keep_below(gtk_window, config.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(gtk_window, config.skip_taskbar);
  gtk_window_set_focus_on_map(gtk_window, config.focus);
  gtk_window_set_accept_focus(gtk_window, config.focusable);
  if (config.visible_on_all_workspaces) gtk_window_stick(gtk_window);
  if (config.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  // Needs both coordinates; a lone x or y is ignored.
  if (config.x && config.y) gtk_window_move(gtk_window, int(*config.x), int(*config.y));
  if (config.maximized) gtk_window_maximize(gtk_window);
  if (config.fullscreen) gtk_window_fullscreen(gtk_window);
  if (config.transparent) {
    // A visual has to be chosen before the window is realised, so this must stay ahead of any
    // show. Without an alpha visual on the screen the window keeps its default one.
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(gtk_window));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(gtk_window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(gtk_window), TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string label = config.label;
  attach_bridge(content, label, [&app, label](CommandRequest& request) {
    // Looked up on every request, because the Window does not exist yet when the bridge is
    // attached and may be gone later. A missing window or address makes the page count as not
    // local.
    Window* window = app.get_window(label);
    const char* uri = window ? webkit_web_view_get_uri(window->web_view()) : nullptr;
    request.local_page = uri && is_app_uri(uri);
    request.app = &app;
    route_command(request, app.impl_->hooks.command);
  });
  // A related view shares the first view's web process.
  WebKitWebView* view = related
      ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                     content, "settings", settings, nullptr))
      : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                     content, "settings", settings, nullptr));
  // The view holds its own reference, so the one from creation is dropped.
  g_object_unref(content);
  if (config.transparent) {
    // The web view paints an opaque background by default, which would cover the transparent
    // window.
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }

  auto owned = std::make_unique<Window>(config, gtk_window, view);
  // The Window sits on the heap, so this pointer stays valid for the signal handlers when the
  // vector grows or moves its elements.
  Window* window = owned.get();
  windows.push_back(std::move(owned));

  // Connected before the guard, so the window is back in its start state before the page reloads.
  if (!config.visible) return_to_start_when_page_dies(*window);
  guard_web_view(view);

  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     // Commit is the stage where the new page replaces the old one, on a reload
                     // too, so the reset falls between the two.
                     if (event == WEBKIT_LOAD_COMMITTED) notify_page_reset(static_cast<Window*>(data)->label());
                   }),
                   window);
  g_signal_connect(gtk_window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     bool prevent = false;
                     g_app->impl_->dispatch_window_event(*static_cast<Window*>(data),
                                                         WindowEvent::Kind::CloseRequested, &prevent);
                     // TRUE stops GTK's default handling, which would destroy the window. With no
                     // hook installed the value stays false and the window closes.
                     return prevent;
                   }),
                   window);
  g_signal_connect(gtk_window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     g_app->impl_->dispatch_window_event(*static_cast<Window*>(data), WindowEvent::Kind::Focused);
                     return FALSE;
                   }),
                   window);
  g_signal_connect(gtk_window, "focus-out-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     g_app->impl_->dispatch_window_event(*static_cast<Window*>(data), WindowEvent::Kind::Unfocused);
                     return FALSE;
                   }),
                   window);
  g_signal_connect(gtk_window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* window = static_cast<Window*>(data);
                     g_app->impl_->dispatch_window_event(*window, WindowEvent::Kind::Destroyed);
                     notify_page_reset(window->label());
                     // Must come last: it deletes the Window, which the event and the label above
                     // still need.
                     g_app->impl_->forget_window(window);
                   }),
                   window);

  gtk_container_add(GTK_CONTAINER(gtk_window), GTK_WIDGET(view));
  // Shown even when the window starts hidden, so that showing the top-level window later is enough
  // to reveal the page.
  gtk_widget_show(GTK_WIDGET(view));
  if (hooks.window_created) hooks.window_created(*window);
  if (config.visible) gtk_widget_show(GTK_WIDGET(gtk_window));
  return window;
}

void App::Impl::dispatch_window_event(Window& window, WindowEvent::Kind kind, bool* prevent) {
  WindowEvent event{kind};
  if (hooks.window_event) hooks.window_event(window, event);
  // Read as soon as the hook returns, so a hook has to call prevent_close before returning; a
  // later decision has no effect.
  if (prevent) *prevent = event.close_prevented;
}

void App::Impl::forget_window(Window* window) {
  std::erase_if(windows, [window](const std::unique_ptr<Window>& w) { return w.get() == window; });
}

Builder::Builder() : hooks_(std::make_unique<Hooks>()) {}
Builder::~Builder() = default;

// Adds to a list, whereas the setters below hold one hook each and a second call replaces the
// first.
Builder& Builder::plugin(Facility facility) {
  hooks_->facilities.push_back(std::move(facility));
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  hooks_->setup = std::move(hook);
  return *this;
}
Builder& Builder::on_window_event(WindowEventHook hook) {
  hooks_->window_event = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(CommandHook hook) {
  hooks_->command = std::move(hook);
  return *this;
}
Builder& Builder::after_setup(std::function<void(App&)> hook) {
  hooks_->after_setup = std::move(hook);
  return *this;
}
Builder& Builder::on_window_created(std::function<void(Window&)> hook) {
  hooks_->window_created = std::move(hook);
  return *this;
}

Builder::Result Builder::build(AppContext context) {
  Result result;
  // The calling thread becomes the main thread, so build and App::run belong on the same one.
  mark_main_thread();
  // Keep-above, click-through and global shortcuts need X11; under Wayland
  // the program runs through XWayland.
  gdk_set_allowed_backends("x11");
  // Unlike gtk_init, this returns on failure instead of ending the process, which lets the error
  // reach the caller.
  if (!gtk_init_check(nullptr, nullptr)) {
    result.error = "cannot open the display (is DISPLAY set?)";
    return result;
  }
  // Allocated on the heap so that its address survives the move into result.app; g_app and the
  // context pointer given to the scheme both depend on that.
  auto app = std::make_unique<App>(std::move(context));
  App::Impl& impl = *app->impl_;
  impl.hooks = std::move(*hooks_);

  const AppContext& ctx = app->context();
  choose_layer_painting(gl_renders_in_software());
  WebKitWebsiteDataManager* data = create_website_data_manager(ctx.identifier);
  impl.web_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(impl.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(impl.web_context, &ctx);

  impl.settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(impl.settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(impl.settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(impl.settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(impl.settings, FALSE);

  if (GdkPixbuf* icon = icon_pixbuf(ctx.default_window_icon)) {
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }

  // Set before the facilities start, so their initialisers can already use current_app.
  g_app = app.get();
  for (const Facility& facility : impl.hooks.facilities) {
    if (!facility.initialize) continue;
    // The first error ends the build: later facilities are not initialised and result.app stays
    // null.
    if (std::optional<std::string> error = facility.initialize(*app)) {
      result.error = facility.name + ": " + *error;
      return result;
    }
  }
  result.app = std::move(app);
  return result;
}

}  // namespace tv::shell
