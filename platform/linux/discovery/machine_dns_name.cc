#include "platform/machine_dns_name.h"

#include <sys/utsname.h>

#include <string>

#include "platform/file_system.h"
#include "platform/linux/discovery/resolv_conf.h"

namespace signpost {
namespace {

constexpr char kResolverConfiguration[] = "/etc/resolv.conf";
constexpr size_t kResolverConfigurationLimit = 1 << 16;

}  // namespace

std::string MachineDnsName() {
  utsname names;
  if (uname(&names) != 0) return {};
  std::string host = names.nodename;
  if (host.find('.') != std::string::npos) return QualifyHostName(host, {}, kMaxMachineDnsName);
  std::string configuration;
  // Without a readable configuration the bare name stands; it yields no candidates.
  (void)file_system::ReadWholeFile(kResolverConfiguration, kResolverConfigurationLimit,
                                   &configuration);
  return QualifyHostName(host, ResolverDomain(configuration), kMaxMachineDnsName);
}

}  // namespace signpost
