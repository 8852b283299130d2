#include <cctype>

#include "embedded/host_impl.h"
#include "signpost/host.h"

namespace signpost {

Host::Host(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Host::~Host() { impl_->Shutdown(); }

std::unique_ptr<Host> Host::Open(const HostOptions& options, std::string* error) {
  std::string ignored;
  auto impl = std::make_unique<Impl>(options);
  if (!impl->Open(error ? error : &ignored)) return nullptr;
  return std::unique_ptr<Host>(new Host(std::move(impl)));
}

Answer Host::Resolve(const std::string& url, const std::string& host) {
  return impl_->Resolve(url, host);
}

void Host::ResolveAsync(const std::string& url, const std::string& host,
                        std::function<void(Answer)> done) {
  impl_->ResolveAsync(url, host, std::move(done));
}

void Host::SetAcquisitionListener(std::function<void(AcquisitionEvent)> listener) {
  impl_->SetAcquisitionListener(std::move(listener));
}

void Host::Shutdown() { impl_->Shutdown(); }

std::string Host::HostOfUrl(const std::string& url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos || scheme_end == 0) return "";
  for (size_t i = 0; i < scheme_end; ++i) {
    char c = url[i];
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
  }
  size_t start = scheme_end + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    return close == std::string::npos ? "" : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace signpost
