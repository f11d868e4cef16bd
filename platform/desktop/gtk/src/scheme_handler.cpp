/*
 * Serves the custom scheme from the host's assets: a request for our own origin goes to
 * BackendHost::on_asset_request with its path, and the returned body, MIME type and extra headers
 * become a 200 response, while anything else, a host exception included, finishes as not found.
 * register_scheme installs answer with the Shared as user data, so that Shared must outlive the
 * context, and marks the scheme secure and CORS-enabled.
 */
#include "scheme_handler.hpp"

#include <libsoup/soup.h>

#include <string>

namespace desktop::gtk {
namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Asset not found.");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void answer(WebKitURISchemeRequest* request, void* data) {
  auto& shared = *static_cast<Shared*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Only our origin is served: another host under the scheme would be another origin.
  if (uri == nullptr || !shared.is_own_uri(uri)) {
    finish_not_found(request);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<AssetAnswer> found;
  try {
    // A null path is passed on as the empty string.
    found = shared.host->on_asset_request(path != nullptr ? path : "");
  } catch (...) {
    found.reset();
  }
  if (!found) {
    finish_not_found(request);
    return;
  }
  // The body moves to the heap so the GBytes uses it without a copy; the free func deletes the
  // string when the last reference to the bytes goes.
  auto* body = new std::string(std::move(found->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](void* p) { delete static_cast<std::string*>(p); }, body);
  const auto length = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, found->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Content-Type goes in first, then host headers such as Content-Security-Policy are appended
  // after it.
  soup_message_headers_replace(headers, "Content-Type", found->mime_type.c_str());
  for (const auto& [name, value] : found->headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void register_scheme(WebKitWebContext* context, Shared& shared) {
  webkit_web_context_register_uri_scheme(context, shared.scheme.c_str(), &answer, &shared, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, shared.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, shared.scheme.c_str());
}

}  // namespace desktop::gtk
