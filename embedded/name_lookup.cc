/*
 * Runs one lookup at a time and reports it once to the sink. Start allocates a Request holding a
 * reference to this object; libuv hands it back to OnResolved, which frees it and calls Complete
 * unless Cancel cut the link.
 */
#include "embedded/name_lookup.h"

#include <netinet/in.h>

#include <vector>

#include "embedded/host_address.h"

namespace signpost {

// The libuv request outlives a cancelled lookup until libuv reports it.
struct NameLookup::Request {
  uv_getaddrinfo_t uv;
  ComPtr<NameLookup> owner;  // null once cancelled
};

NameLookup::~NameLookup() = default;

HResult NameLookup::SetSink(LookupSink* sink) {
  sink_ = ComPtr<LookupSink>(sink);
  return S_OK;
}

HResult NameLookup::Cancel() {
  if (running_) {
    // This may be the last reference, so the caller must hold its own across Cancel. OnResolved
    // still comes, even if uv_cancel fails, and deletes the request.
    running_->owner = nullptr;  // releases this object's self-reference
    (void)uv_cancel(reinterpret_cast<uv_req_t*>(&running_->uv));
    running_ = nullptr;
  }
  sink_ = nullptr;
  return S_OK;
}

HResult NameLookup::Start(const char* name, const char* service, uint32_t flags) {
  if (!name || flags != 0 || running_) return E_FAIL;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  auto* request = new Request{{}, ComPtr<NameLookup>(this)};
  request->uv.data = request;
  if (uv_getaddrinfo(loop_, &request->uv, &NameLookup::OnResolved, name, service, &hints) != 0) {
    // On an immediate error no callback follows, so the request is freed here.
    delete request;
    return E_FAIL;
  }
  running_ = request;
  return S_OK;
}

void NameLookup::OnResolved(uv_getaddrinfo_t* uv, int status, addrinfo* result) {
  auto* request = static_cast<Request*>(uv->data);
  ComPtr<NameLookup> owner = std::move(request->owner);
  delete request;
  if (owner) {
    // Cleared before Complete, so the sink may call SetSink and Start again from its callback.
    owner->running_ = nullptr;
    owner->Complete(status, result);
  }
  uv_freeaddrinfo(result);
}

void NameLookup::Complete(int status, addrinfo* result) {
  ComPtr<LookupSink> sink = std::move(sink_);
  if (!sink) return;
  std::vector<ComPtr<HostAddress>> owned;
  for (addrinfo* ai = status == 0 ? result : nullptr; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET) continue;
    auto* in = reinterpret_cast<sockaddr_in*>(ai->ai_addr);
    owned.push_back(HostAddressImpl::Make(in->sin_addr.s_addr, ntohs(in->sin_port)));
  }
  std::vector<HostAddress*> addresses;
  // Plain pointers for the sink; owned keeps the objects alive until the callback returns.
  for (auto& a : owned) addresses.push_back(a.Get());
  HResult code = addresses.empty() ? E_HOST_NOT_FOUND : S_OK;
  (void)sink->OnLookupComplete(code, static_cast<uint32_t>(addresses.size()),
                               addresses.empty() ? nullptr : addresses.data());
}

}  // namespace signpost
