/*
 * Passes the calls on a Host to the Impl it owns. Open wraps an Impl only after it has opened, so
 * callers never get a half-open Host. The two URL helpers at the end use no Impl.
 */
#include <optional>

#include "embedded/host_impl.h"
#include "embedded/proxy_list.h"
#include "signpost/host.h"
#include "support/browser_url.h"

namespace signpost {

Host::Host(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The last reference may go away inside a host callback, on the loop thread; Destroy then puts off
// deletion until the loop has ended.
Host::~Host() { Impl::Destroy(std::move(impl_)); }

std::unique_ptr<Host> Host::Open(const HostOptions& options, std::string* error) {
  std::string ignored;
  auto impl = std::make_unique<Impl>(options);
  // Impl writes its reason without a null check, so a caller's null is replaced by a local string.
  if (!impl->Open(error ? error : &ignored)) return nullptr;
  return std::unique_ptr<Host>(new Host(std::move(impl)));
}

// Blocks until the answer comes, except on the loop thread, where it fails at once.
Answer Host::Resolve(const std::string& url, const std::string& host) {
  return impl_->Resolve(url, host);
}

void Host::ResolveAsync(const std::string& url, const std::string& host,
                        std::function<void(Answer)> done) {
  impl_->ResolveAsync(url, host, std::move(done));
}

void Host::ResolveAllAsync(std::vector<ResolveRequest> requests) {
  impl_->ResolveAllAsync(std::move(requests));
}

void Host::SetAcquisitionListener(std::function<void(AcquisitionEvent)> listener) {
  impl_->SetAcquisitionListener(std::move(listener));
}

void Host::Shutdown() { impl_->Shutdown(); }

std::vector<std::string> Host::ProxyUrlsOf(const std::string& result) {
  return ProxyUrlsFromPac(result);
}

std::string Host::HostOfUrl(const std::string& url) {
  std::optional<BrowserUrl> parsed = BrowserUrl::Parse(url);
  return parsed ? parsed->host() : std::string();
}

}  // namespace signpost
