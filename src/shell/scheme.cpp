/*
 * Answers requests for the front end's files from the embedded asset table, and builds and
 * recognises the URLs that lead there. WebKit calls handle_request() with the AppContext given at
 * registration; serve_app_path() finds and decompresses the file, and the handler wraps the result
 * in a stream and a response with headers. app_url() and is_app_uri() share app_origin(), so the
 * addresses built and the addresses recognised agree.
 */
#include "shell/scheme.hpp"

#include <libsoup/soup.h>

#include "shell/csp.hpp"

namespace tv::shell {

namespace {

// Built once: every bridge request checks its page against it.
const std::string& app_origin() {
  static const std::string origin = std::string(kAppScheme) + "://" + std::string(kAppHost);
  return origin;
}

}  // namespace

std::string app_url(std::string_view path) {
  std::string url = app_origin();
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  return url;
}

bool is_app_uri(std::string_view uri) {
  const std::string& prefix = app_origin();
  if (!uri.starts_with(prefix)) return false;
  std::string_view rest = uri.substr(prefix.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

ServedFile serve_app_path(const AppContext& context, std::string_view request_path) {
  ServedFile served;
  const EmbeddedAsset* asset = resolve_asset(context.assets, request_path);
  if (!asset) {
    served.status = 404;
    served.content_type = "text/plain";
    served.body = "not found";
    return served;
  }
  std::optional<std::string> body = brotli_decompress(asset->brotli);
  if (!body) {
    served.status = 500;
    served.content_type = "text/plain";
    served.body = "damaged embedded file";
    return served;
  }
  served.body = std::move(*body);
  // Type and policy follow the path of the asset found, which can differ from the requested one
  // after a fallback.
  served.content_type = std::string(content_type_for(asset->path));
  if (is_html(asset->path))
    served.csp = build_csp_header(context.security.csp, context.assets.csp_hashes(asset->path));
  return served;
}

namespace {

void handle_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* context = static_cast<const AppContext*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  ServedFile served = serve_app_path(*context, path ? path : "/");

  // The stream takes the decompressed body over instead of a copy of it.
  const gint64 size = gint64(served.body.size());
  // The size is taken before this move, since the moved-from body no longer has a dependable
  // length. The heap string belongs to the GBytes from here on and is deleted with its last
  // reference.
  auto* body = new std::string(std::move(served.body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream holds its own reference, so the bytes stay alive until the stream is gone.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, guint(served.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, served.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served.content_type.c_str());
  if (served.csp) soup_message_headers_append(headers, "Content-Security-Policy", served.csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Gives up only the references made here; WebKit keeps its own while it still reads the body.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_app_scheme(WebKitWebContext* web_context, const AppContext* context) {
  std::string scheme(kAppScheme);
  // The const is cast away only to fit gpointer, and handle_request() puts it back. With no
  // destroy callback, WebKit never frees the context.
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), handle_request,
                                         const_cast<AppContext*>(context), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tv::shell
