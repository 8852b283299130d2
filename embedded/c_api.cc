// The C API (signpost/signpost.h) over signpost::Host. No exception leaves these functions:
// a failure inside becomes SIGNPOST_FAILED or a null resolver with its reason.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "embedded/open_options.h"
#include "embedded/proxy_list.h"
#include "signpost/host.h"
#include "signpost/signpost.h"

struct signpost_resolver {
  std::unique_ptr<signpost::Host> host;
};

namespace {

// A malloc'd copy (what signpost_free gives back), or null when memory runs out.
char* Copy(const std::string& text) { return strdup(text.c_str()); }

void Tell(char** out, const std::string& text) {
  if (out) *out = Copy(text);
}

int StatusOf(signpost::AnswerStatus status) {
  switch (status) {
    case signpost::AnswerStatus::kAnswered:
      return SIGNPOST_ANSWERED;
    case signpost::AnswerStatus::kNoAnswer:
      return SIGNPOST_NO_ANSWER;
    case signpost::AnswerStatus::kFailed:
      return SIGNPOST_FAILED;
  }
  return SIGNPOST_FAILED;
}

// Whether a request can be made, with the reason when not. The host name goes to the host
// as the caller gave it ("" for the URL's own), so that the host makes it canonical.
bool Usable(signpost_t* sp, const char* url, std::string* why) {
  if (!sp || !url) {
    *why = sp ? "no URL given" : "no resolver given";
    return false;
  }
  if (signpost::Host::HostOfUrl(url).empty()) {
    *why = std::string("not a URL: ") + url;
    return false;
  }
  return true;
}

std::string HostText(const char* host) { return host ? host : ""; }

// The list handed out when memory is too short for one: the caller still gets an answer, and
// signpost_free_proxies knows not to free it.
char kDirect[] = "direct://";
char* kFallbackList[] = {kDirect, nullptr};

char** ListOf(const std::vector<std::string>& urls) {
  char** list = static_cast<char**>(calloc(urls.size() + 1, sizeof(char*)));
  if (!list) return nullptr;
  for (size_t i = 0; i < urls.size(); ++i) {
    list[i] = Copy(urls[i]);
    if (!list[i]) {
      signpost_free_proxies(list);
      return nullptr;
    }
  }
  return list;
}

}  // namespace

extern "C" {

signpost_t* signpost_open(const char* const* options, char** error) {
  if (error) *error = nullptr;
  try {
    signpost::HostOptions host_options;
    std::string why;
    if (!signpost::ParseOpenOptions(options, &host_options, &why)) {
      Tell(error, why);
      return nullptr;
    }
    auto host = signpost::Host::Open(host_options, &why);
    if (!host) {
      Tell(error, why);
      return nullptr;
    }
    return new signpost_t{std::move(host)};
  } catch (const std::exception& e) {
    Tell(error, std::string("cannot open a resolver: ") + e.what());
  } catch (...) {
    Tell(error, "cannot open a resolver");
  }
  return nullptr;
}

int signpost_resolve(signpost_t* sp, const char* url, const char* host, char** proxy,
                     char** error) {
  if (proxy) *proxy = nullptr;
  if (error) *error = nullptr;
  try {
    std::string why;
    if (!Usable(sp, url, &why)) {
      Tell(error, why);
      return SIGNPOST_FAILED;
    }
    signpost::Answer answer = sp->host->Resolve(url, HostText(host));
    if (answer.status == signpost::AnswerStatus::kAnswered) {
      Tell(proxy, answer.proxy);
    } else if (!answer.error.empty()) {
      Tell(error, answer.error);
    }
    return StatusOf(answer.status);
  } catch (...) {
    Tell(error, "out of memory");
  }
  return SIGNPOST_FAILED;
}

char** signpost_get_proxies(signpost_t* sp, const char* url) {
  try {
    std::string why;
    std::vector<std::string> urls{"direct://"};
    if (Usable(sp, url, &why)) {
      signpost::Answer answer = sp->host->Resolve(url, "");
      if (answer.status == signpost::AnswerStatus::kAnswered) {
        urls = signpost::ProxyUrlsFromPac(answer.proxy);
      }
    }
    if (char** list = ListOf(urls)) return list;
  } catch (...) {
  }
  return kFallbackList;
}

int signpost_resolve_async(signpost_t* sp, const char* url, const char* host,
                           signpost_callback callback, void* user_data) {
  try {
    std::string why;
    if (!Usable(sp, url, &why) || !callback) return SIGNPOST_FAILED;
    sp->host->ResolveAsync(url, HostText(host), [callback, user_data](signpost::Answer answer) {
      const char* proxy =
          answer.status == signpost::AnswerStatus::kAnswered ? answer.proxy.c_str() : nullptr;
      const char* error = answer.error.empty() ? nullptr : answer.error.c_str();
      callback(user_data, StatusOf(answer.status), proxy, error);
    });
    return 0;
  } catch (...) {
  }
  return SIGNPOST_FAILED;
}

void signpost_free(char* text) { free(text); }

void signpost_free_proxies(char** proxies) {
  if (!proxies || proxies == kFallbackList) return;
  for (char** p = proxies; *p; ++p) free(*p);
  free(proxies);
}

void signpost_close(signpost_t* sp) {
  if (!sp) return;
  sp->host->Shutdown();
  delete sp;
}

}  // extern "C"
