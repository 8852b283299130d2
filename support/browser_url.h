#pragma once
// A URL as browsers hand it to a PAC script. Every part of signpost that takes a URL apart
// goes through here, so that the host a script is given, the host a rule is checked
// against and the host a script is downloaded from are one and the same.
//
// The URL is split, its port checked and its dot segments removed (RFC 3986) as libcurl,
// which downloads the scripts, does it, without loading libcurl; on top lie the rules of the
// WHATWG URL standard that browsers follow:
// - the scheme and the host in lower case; the host percent-decoded, international names
//   as punycode, an IPv4 address in any numeric form as a dotted quad, an IPv6 address
//   compressed in lower case (url_host.h);
// - for the special schemes (http, https, ws, wss, ftp) "\" counts as "/" before the query,
//   any number of slashes may follow "scheme:", and a default port is dropped;
// - bytes outside ASCII in the path, query and fragment are percent-encoded as UTF-8, and
//   so are the few ASCII characters a browser encodes there;
// - control characters and spaces anywhere are refused rather than removed: a URL that
//   holds them did not come from a browser's address bar.
// Only URLs with a host are accepted, with none of the characters that no host name has
// and libcurl refuses in one ("*", "+", "&", ...); a file URL's host is this machine.

#include <optional>
#include <string>
#include <string_view>

namespace signpost {

class BrowserUrl {
 public:
  // The longest text taken for a URL (libcurl's bound for one), so that a hostile list or
  // caller cannot make each parse copy megabytes around.
  static constexpr size_t kMaxBytes = 8'000'000;
  // The URL in canonical form, or nothing (with the reason in *error when given).
  static std::optional<BrowserUrl> Parse(std::string_view text, std::string* error = nullptr);

  const std::string& scheme() const { return scheme_; }
  // The host as a PAC script's `host` argument: IPv6 without brackets.
  const std::string& host() const { return host_; }
  // The port as written, "" when none or the scheme's default.
  const std::string& port() const { return port_; }
  // "user:password" as written (percent-encoded), "" when none.
  const std::string& user_info() const { return user_info_; }
  // Whether the authority named a user, even an empty one ("http://@host/").
  bool has_user_info() const { return has_user_info_; }
  const std::string& path() const { return path_; }
  bool has_query() const { return has_query_; }
  const std::string& query() const { return query_; }
  bool is_special() const { return special_; }

  // scheme://host[:port], IPv6 in brackets.
  std::string Origin() const;
  // The whole URL.
  std::string Href() const;
  // What a PAC script is given: https and wss URLs only as scheme://host[:port]/ (their
  // paths and queries may carry session tokens, which neither the script nor whoever
  // serves it should learn), any other URL without its user info and fragment. With
  // `full`, the whole URL.
  std::string ForScript(bool full) const;

 private:
  BrowserUrl() = default;

  std::string scheme_;
  std::string user_info_;
  std::string host_;
  std::string port_;
  std::string path_;
  std::string query_;
  std::string fragment_;
  bool has_user_info_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
  bool special_ = false;
};

}  // namespace signpost
