#include "support/browser_url.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "support/percent_decode.h"
#include "support/url_host.h"
#include "support/url_path.h"

namespace signpost {
namespace {

struct SpecialScheme {
  const char* name;
  const char* default_port;
};
constexpr SpecialScheme kSpecialSchemes[] = {
    {"http", "80"}, {"https", "443"}, {"ws", "80"}, {"wss", "443"}, {"ftp", "21"}};

const SpecialScheme* FindSpecialScheme(const std::string& scheme) {
  for (const SpecialScheme& special : kSpecialSchemes) {
    if (scheme == special.name) return &special;
  }
  return nullptr;
}

bool Fail(std::string* error, const char* reason) {
  if (error) *error = reason;
  return false;
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Characters a domain may hold by the URL standard but no host name has, which transfers
// refuse in a host: a URL named this way could never be fetched, so it is no URL here.
bool HasHostNameOnlyForbidden(const std::string& host) {
  return host.find_first_of("!\"$&'()*+,;=`{}") != std::string::npos;
}

bool HasControlOrSpace(std::string_view text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return true;
  }
  return false;
}

// The scheme in lower case, or "" when the text does not start with one.
std::string SchemeOf(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !IsAlpha(text[0])) return "";
  std::string scheme;
  for (char c : text.substr(0, colon)) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return "";
    scheme += LowerAscii(c);
  }
  return scheme;
}

// Bytes outside ASCII, and the ASCII characters in `also`, as %XX.
std::string PercentEncode(std::string_view text, const char* also) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80 || (u != 0 && std::strchr(also, c))) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The characters browsers percent-encode in each part (besides every byte outside ASCII).
constexpr char kPathEncoded[] = "\"<>`{}";
constexpr char kSpecialQueryEncoded[] = "\"<>'";
constexpr char kQueryEncoded[] = "\"<>";
constexpr char kFragmentEncoded[] = "\"<>`";
constexpr char kUserInfoEncoded[] = "\"<>`{}@/:;=[]\\^|";

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// "user:password" with both encoded, ":password" gone when it is empty, "" for no user
// and no password.
std::string EncodeUserInfo(std::string_view user_info) {
  size_t colon = user_info.find(':');
  std::string user = PercentEncode(user_info.substr(0, colon), kUserInfoEncoded);
  std::string password;
  if (colon != std::string_view::npos) {
    password = PercentEncode(user_info.substr(colon + 1), kUserInfoEncoded);
  }
  if (password.empty()) return user;
  return user + ":" + password;
}

// "%2e" counts as "." in a path segment, so that "/a/%2e%2E/b" is "/b" as "/a/../b" is.
std::string DecodeDotSegments(std::string_view path) {
  std::string out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    std::string_view segment = path.substr(start, slash - start);
    std::string lowered = Lowered(segment);
    if (lowered == "%2e") {
      out += '.';
    } else if (lowered == ".%2e" || lowered == "%2e." || lowered == "%2e%2e") {
      out += "..";
    } else {
      out += segment;
    }
    if (slash == std::string_view::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

// The port without leading zeros; "" stays "" (no port). False when it is not a number up
// to 65535.
bool NormalisePort(std::string* port) {
  if (port->empty()) return true;
  if (port->find_first_not_of("0123456789") != std::string::npos) return false;
  port->erase(0, std::min(port->find_first_not_of('0'), port->size() - 1));
  return port->size() <= 5 && std::stoul(*port) <= 65535;
}

// A file URL with an authority names this machine (localhost or 127.0.0.1, without a port)
// and a path from the root; the transfer reads nothing else.
bool IsLocalFileAuthority(const std::string& host, const std::string& port, std::string_view tail) {
  return IsThisMachineFileHost(host) && port.empty() && !tail.empty() && tail.front() == '/';
}

}  // namespace

std::optional<BrowserUrl> BrowserUrl::Parse(std::string_view text, std::string* error) {
  BrowserUrl url;
  static_assert(kMaxBytes == 8'000'000, "the reason below names the bound");
  if (text.size() > kMaxBytes) {
    return Fail(error, "longer than 8000000 bytes"), std::nullopt;
  }
  if (HasControlOrSpace(text)) return Fail(error, "control character or space"), std::nullopt;
  url.scheme_ = SchemeOf(text);
  if (url.scheme_.empty()) return Fail(error, "no scheme"), std::nullopt;
  const SpecialScheme* special = FindSpecialScheme(url.scheme_);
  url.special_ = special != nullptr;
  std::string rest(text.substr(url.scheme_.size() + 1));
  if (special) {
    // In special URLs "\" is "/" up to the query, and "http:host", "http:/host" and
    // "http:\\host" all name the host.
    for (size_t i = 0; i < rest.size() && rest[i] != '?' && rest[i] != '#'; ++i) {
      if (rest[i] == '\\') rest[i] = '/';
    }
    rest.erase(0, rest.find_first_not_of('/'));
  } else if (rest.compare(0, 2, "//") == 0) {
    rest.erase(0, 2);
  } else {
    return Fail(error, "no host"), std::nullopt;
  }
  size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = std::string_view(rest).substr(0, authority_end);
  std::string_view tail = std::string_view(rest).substr(authority.size());
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    url.user_info_ = EncodeUserInfo(authority.substr(0, at));
    url.has_user_info_ = true;
    authority.remove_prefix(at + 1);
  }
  // The port begins at the first ":" outside an IPv6 literal's brackets.
  size_t host_end =
      authority.find(':', authority.empty() || authority[0] != '[' ? 0 : authority.find(']'));
  std::string_view host = authority.substr(0, host_end);
  std::string port;
  if (host_end != std::string_view::npos) port = authority.substr(host_end + 1);
  if (host.empty()) return Fail(error, "no host"), std::nullopt;
  bool literal = host.front() == '[';
  std::optional<std::string> canonical =
      CanonicalUrlHost(literal ? std::string(host) : PercentDecode(host), error);
  if (!canonical) return std::nullopt;
  url.host_ = *canonical;
  if (!literal && HasHostNameOnlyForbidden(url.host_)) {
    return Fail(error, "character not allowed in a host name"), std::nullopt;
  }
  if (!NormalisePort(&port)) return Fail(error, "port is not a number up to 65535"), std::nullopt;
  if (url.scheme_ == "file" && !IsLocalFileAuthority(url.host_, port, tail)) {
    return Fail(error, "a file URL names no other machine"), std::nullopt;
  }
  url.port_ = port;
  if (special && url.port_ == special->default_port) url.port_.clear();
  // The path ends at the query or the fragment, the query at the fragment; each is encoded
  // as a browser sends it.
  size_t fragment = tail.find('#');
  std::string_view before_fragment = tail.substr(0, fragment);
  size_t query = before_fragment.find('?');
  url.path_ = RemoveDotSegments(
      PercentEncode(DecodeDotSegments(before_fragment.substr(0, query)), kPathEncoded));
  if (url.path_.empty()) url.path_ = "/";
  url.has_query_ = query != std::string_view::npos;
  if (url.has_query_) {
    url.query_ = PercentEncode(before_fragment.substr(query + 1),
                               special ? kSpecialQueryEncoded : kQueryEncoded);
  }
  url.has_fragment_ = fragment != std::string_view::npos;
  if (url.has_fragment_) url.fragment_ = PercentEncode(tail.substr(fragment + 1), kFragmentEncoded);
  return url;
}

std::string BrowserUrl::Origin() const {
  std::string origin = scheme_ + "://";
  origin += host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  if (!port_.empty()) origin += ":" + port_;
  return origin;
}

std::string BrowserUrl::Href() const {
  std::string href = Origin();
  if (!user_info_.empty()) href.insert(scheme_.size() + 3, user_info_ + "@");
  href += path_;
  if (has_query_) href += "?" + query_;
  if (has_fragment_) href += "#" + fragment_;
  return href;
}

std::string BrowserUrl::ForScript(bool full) const {
  if (full) return Href();
  if (scheme_ == "https" || scheme_ == "wss") return Origin() + "/";
  std::string url = Origin() + path_;
  if (has_query_) url += "?" + query_;
  return url;
}

}  // namespace signpost
