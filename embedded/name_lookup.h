#pragma once
// NameLookup: one IPv4 name lookup through uv_getaddrinfo (so /etc/hosts, NSS and the
// resolver's search list apply). Loop thread only.

#include <uv.h>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_network.h"

namespace signpost {

class NameLookup final : public Component<NameLookup, HostNameLookup> {
 public:
  explicit NameLookup(uv_loop_t* loop) : loop_(loop) {}

  HResult SetSink(LookupSink* sink) override;
  HResult Cancel() override;
  HResult Start(const char* name, const char* service, uint32_t flags) override;

 private:
  struct Request;
  ~NameLookup() override;
  static void OnResolved(uv_getaddrinfo_t* request, int status, addrinfo* result);
  void Complete(int status, addrinfo* result);

  uv_loop_t* loop_;
  ComPtr<LookupSink> sink_;
  Request* running_ = nullptr;
};

}  // namespace signpost
