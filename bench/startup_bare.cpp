// The engine's floor: one GTK window with one WebKitGTK view and nothing
// else. Without arguments it loads a small page with one script; with a
// folder it serves that folder's index.html and files (read from disk, as
// plainly as possible) so the same front end can be compared.
#include <gtk/gtk.h>

#include <string>

#include "startup_timing.hpp"

namespace {

// Set from the command line before the first load; serve puts it in front of the request path.
std::string g_root;

const char* type_of(const std::string& path) {
  auto ends = [&](const char* s) { return g_str_has_suffix(path.c_str(), s); };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".woff")) return "font/woff";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  gchar* contents = nullptr;
  gsize length = 0;
  // A path that cannot be read gets the page instead. The path is changed as well, so that type_of
  // answers text/html and not the type of the missing name.
  if (!g_file_get_contents((g_root + path).c_str(), &contents, &length, nullptr)) {
    g_file_get_contents((g_root + "/index.html").c_str(), &contents, &length, nullptr);
    path = "/index.html";
  }
  // The stream takes over the buffer and releases it with g_free. The request holds its own
  // reference, so ours is dropped below.
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, gssize(length), g_free);
  webkit_uri_scheme_request_finish(request, stream, gint64(length), type_of(path));
  g_object_unref(stream);
}

}  // namespace

int main(int argc, char** argv) {
  // Removes the options GTK itself understands from argv, so the argc test below sees what is
  // left.
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // Attached before anything loads, because the probe has to be in place at document start to
  // catch DOMContentLoaded.
  attach_first_script_probe(manager);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (argc > 1) {
    g_root = argv[1];
    WebKitWebContext* context = webkit_web_view_get_context(WEBKIT_WEB_VIEW(view));
    // The scheme needs its handler before the load below asks for it.
    webkit_web_context_register_uri_scheme(context, "bench", serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "bench");
    // Module scripts and fonts are fetched with CORS, so a front end that uses them depends on
    // this.
    webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "bench");
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bench://localhost/index.html");
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><html><head><title>bare</title></head><body><div id=root></div>"
                              "<script>document.getElementById('root').textContent = 'bare';</script></body></html>",
                              "http://localhost/");
  }
  gtk_widget_show_all(window);
  // Without this, closing the window would leave gtk_main running.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  return 0;
}
