/*
 * Fills ResolverParts with functions instead of finished objects, so no part is built, and neither
 * clock nor boot id read, until the matching function is called. The download and discovery
 * functions also take the owner their part is made for.
 */
#include "module/default_resolver_parts.h"

#include <ctime>
#include <memory>
#include <string>

#include "discovery/discovery_agent.h"
#include "module/module_folder_table.h"
#include "platform/file_system.h"
#include "resolver/adapter_network_identity.h"
#include "resolver/file_disk_copy_store.h"
#include "resolver/proxy_resolver.h"
#include "resolver/transfer_downloader.h"

namespace signpost {
namespace {

// Answers an empty text when the file cannot be read; otherwise cuts trailing newlines and spaces,
// so "ab12\n" becomes "ab12".
std::string ReadBootId() {
  std::string text;
  if (!file_system::ReadWholeFile("/proc/sys/kernel/random/boot_id", 64, &text)) return "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

ResolverParts DefaultResolverParts() {
  ResolverParts parts;
  parts.network_identity = [] { return std::make_unique<AdapterNetworkIdentity>(); };
  parts.disk_copy = [] { return std::make_unique<FileDiskCopyStore>(&ModuleFolderTable()); };
  parts.downloader = [](DownloadOwner* owner) {
    return std::make_unique<TransferDownloader>(owner, ProxyResolver::kDescribePropertyName);
  };
  parts.discovery = [](DiscoveryOwner* owner) { return MakeDiscoveryAgent(owner); };
  // Whole seconds of wall-clock time, which can step backwards when the system clock is set.
  parts.clock = [] { return static_cast<int64_t>(std::time(nullptr)); };
  parts.boot_id = ReadBootId;
  return parts;
}

}  // namespace signpost
