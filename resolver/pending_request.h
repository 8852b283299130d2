#pragma once
// PendingRequest: one request waiting for the script's acquisition to end. It holds a
// counted reference on its sink and its own copies of the URL and host texts; destroying
// it releases the sink without calling it.

#include <optional>
#include <string>

#include "host/com_ptr.h"
#include "host/resolver_interfaces.h"
#include "resolver/script_state.h"

namespace signpost {

struct PendingRequest {
  PendingRequest(ResultSink* result_sink, RequestKind request_kind, const char* url_text,
                 const char* host_text)
      : sink(result_sink), kind(request_kind) {
    if (url_text) url = url_text;
    if (host_text) host = host_text;
  }

  const char* UrlOrNull() const { return url ? url->c_str() : nullptr; }
  const char* HostOrNull() const { return host ? host->c_str() : nullptr; }

  ComPtr<ResultSink> sink;
  RequestKind kind;
  std::optional<std::string> url;
  std::optional<std::string> host;
};

}  // namespace signpost
