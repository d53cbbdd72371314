#pragma once
// Which addresses downloads may come from: https anywhere; plain http only
// from this machine (a local mirror or a test server), and never as the next
// step of a redirect from https.
#include <string>

namespace kavo::download {

// True for https, and for http to a loopback host (localhost, 127.0.0.0/8, ::1).
bool allowed_origin(const std::string& url);

// True when a redirect from `from` may lead to `to` (a Location value, read
// relative to `from`): https always; http only from a plain http address and
// to a loopback host.
bool allowed_redirect(const std::string& from, const std::string& to);

// The protocols a transfer that starts at `url` may be redirected to, in
// libcurl's list form: "https", or "http,https" for a plain http origin.
const char* redirect_protocols(const std::string& url);

}  // namespace kavo::download
