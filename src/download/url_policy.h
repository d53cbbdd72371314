#pragma once
// Which addresses downloads may come from: https anywhere; plain http only
// from this machine (a local mirror or a test server), and never as the next
// step of a redirect from https. And whether an address stays inside a folder
// of a site, such as a repository's release downloads.
#include <string>
#include <string_view>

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

// True when `url` lies under `prefix` (an absolute URL whose path ends in "/"):
// after normalising both (scheme and host in lower case, default port,
// unreserved characters percent-decoded, dot segments resolved), the same
// scheme, host and port, no user name, and a path that goes on from the
// prefix's. Refused outright, since a client or server may read them as a
// step out of the folder after this check: dot segments, also percent-encoded,
// encoded slashes and backslashes ("%2f", "%5c"), backslashes, and white
// space, control or non-ASCII characters.
bool url_under(std::string_view url, std::string_view prefix);

// Whether the path of a URL holds a "." or ".." segment, also written with
// "%2e" (any case).
bool has_dot_segment(std::string_view path);

}  // namespace kavo::download
