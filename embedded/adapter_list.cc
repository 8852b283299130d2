/*
 * Lists the machine's network adapters from getifaddrs, sysfs and the default route, and tells
 * sinks when the list changes in a way that matters. Refresh takes a snapshot, which GetEntry then
 * serves by index. Watching is separate: the first Advise opens a netlink socket on the libuv
 * loop, messages from it restart a debounce timer, and when that runs out a fresh reading is
 * compared with the summary last notified. The last Unadvise, or Close, ends the watching. A
 * notice does not refresh the snapshot.
 */
#include "embedded/adapter_list.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <utility>

#include "embedded/default_route.h"
#include "embedded/host_address.h"

namespace signpost {

namespace {

bool PathExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The DEVTYPE line of a sysfs uevent file: "bridge", "wlan", "wireguard", ... or empty.
std::string DeviceType(const std::string& folder) {
  std::ifstream in(folder + "/uevent");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("DEVTYPE=", 0) == 0) return line.substr(8);
  }
  return std::string();
}

uint32_t PrefixLength(uint32_t mask_network_order) {
  return static_cast<uint32_t>(__builtin_popcount(mask_network_order));
}

// libuv uses a handle until its close callback has run, so the memory is freed there and not by
// the caller.
void CloseAndFree(uv_handle_t* handle) {
  uv_close(handle, [](uv_handle_t* h) { free(h); });
}

bool IsUsable(uint32_t type, uint32_t state, bool has_ipv4) {
  return type != kAdapterTypeLoopback && state == kAdapterStateUp && has_ipv4;
}

// A change of the main table's IPv4 default route.
bool IsDefaultRouteMessage(const nlmsghdr* header) {
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return false;
  const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
  return route->rtm_family == AF_INET && route->rtm_dst_len == 0 &&
         route->rtm_table == RT_TABLE_MAIN;
}

}  // namespace

AdapterList::AdapterList(uv_loop_t* loop, uint32_t debounce_ms, std::string sysfs,
                         std::string routes)
    : loop_(loop),
      debounce_ms_(debounce_ms),
      sysfs_(std::move(sysfs)),
      routes_(std::move(routes)) {}

AdapterList::~AdapterList() { Close(); }

// A link without a "device" entry in sysfs has no hardware behind it. The later checks catch
// bridges, tunnels and WireGuard links that do have one.
bool AdapterList::IsVirtualLink(const std::string& sysfs, const std::string& name) {
  const std::string folder = sysfs + "/" + name;
  if (!PathExists(folder + "/device")) return true;
  if (PathExists(folder + "/bridge") || PathExists(folder + "/tun_flags")) return true;
  const std::string type = DeviceType(folder);
  return type == "bridge" || type == "wireguard";
}

uint32_t AdapterList::ClassifyAdapter(const std::string& sysfs, const std::string& name,
                                      unsigned flags) {
  // Loopback is tested first because it has no device either and would otherwise count as a
  // virtual link.
  if (flags & IFF_LOOPBACK) return kAdapterTypeLoopback;
  if (IsVirtualLink(sysfs, name)) return kAdapterTypeOther;
  std::string folder = sysfs + "/" + name;
  if (PathExists(folder + "/wireless") || PathExists(folder + "/phy80211")) {
    return kAdapterTypeWireless;
  }
  if (ReadLine(folder + "/type") == "1") return kAdapterTypeWired;  // ARPHRD_ETHER
  return kAdapterTypeOther;
}

// Physical adapters first, virtual links last, both in the kernel's order. Between them,
// when no physical adapter is usable and no adapter carries the default route, the machine
// counts as offline: one entry whose address and network are 0.0.0.0, so that a machine
// without a network still resolves (a PAC file, a disk copy) under an identity of its own,
// and a container bridge coming or going does not change it.
void AdapterList::Arrange(Adapters* adapters) {
  // The returned position is the first virtual link, which is where the offline entry goes. With
  // eth0 down and an idle bridge docker0, the order becomes eth0, offline, docker0.
  auto virtuals = std::stable_partition(adapters->begin(), adapters->end(),
                                        [](const auto& a) { return !a->virtual_link; });
  const bool attached = std::any_of(adapters->begin(), adapters->end(), [](const auto& a) {
    return IsUsable(a->type, a->state, a->has_ipv4) && (!a->virtual_link || a->default_route);
  });
  if (attached) return;
  auto offline = std::make_unique<Adapter>();
  offline->name = "offline";
  offline->type = kAdapterTypeOther;
  offline->state = kAdapterStateUp;
  offline->address = HostAddressImpl::Make(0);
  offline->network = HostAddressImpl::Make(0);
  offline->record = {offline->address.Get(), offline->network.Get(), 0};
  offline->has_ipv4 = true;
  adapters->insert(virtuals, std::move(offline));
}

// What a network change notice is about: every adapter but the virtual links that do not
// carry the default route.
std::string AdapterList::Summary(const Adapters& adapters) {
  // The text only serves to be compared with another summary, so the addresses stay plain
  // network-order numbers. The order of the adapters counts too.
  std::string summary;
  for (const auto& a : adapters) {
    if (a->virtual_link && !a->default_route) continue;
    summary += a->name + ' ' + std::to_string(a->type) + ' ' + std::to_string(a->state) + ' ' +
               std::to_string(a->ipv4) + '/' + std::to_string(a->mask) +
               (a->default_route ? " default;" : ";");
  }
  return summary;
}

bool AdapterList::ReadAdapters(Adapters* out) const {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  Adapters adapters;
  for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
    // getifaddrs gives one item for each address, so a name can come up several times; its items
    // are merged into one adapter.
    auto it = std::find_if(adapters.begin(), adapters.end(),
                           [&](const auto& a) { return a->name == ifa->ifa_name; });
    if (it == adapters.end()) {
      auto adapter = std::make_unique<Adapter>();
      adapter->name = ifa->ifa_name;
      adapter->type = ClassifyAdapter(sysfs_, adapter->name, ifa->ifa_flags);
      adapter->virtual_link =
          !(ifa->ifa_flags & IFF_LOOPBACK) && IsVirtualLink(sysfs_, adapter->name);
      bool up = (ifa->ifa_flags & IFF_UP) && (ifa->ifa_flags & IFF_RUNNING);
      adapter->state = up ? kAdapterStateUp : 0;
      adapters.push_back(std::move(adapter));
      it = adapters.end() - 1;
    }
    Adapter& adapter = **it;
    // The first IPv4 address of an adapter wins; items without an address or of another family
    // only add the adapter itself.
    if (adapter.has_ipv4 || !ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET) continue;
    uint32_t address = reinterpret_cast<sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr;
    uint32_t mask = ifa->ifa_netmask
                        ? reinterpret_cast<sockaddr_in*>(ifa->ifa_netmask)->sin_addr.s_addr
                        : 0xFFFFFFFFu;
    adapter.address = HostAddressImpl::Make(address);
    adapter.network = HostAddressImpl::Make(address & mask);
    adapter.record = {adapter.address.Get(), adapter.network.Get(), PrefixLength(mask)};
    adapter.has_ipv4 = true;
    adapter.ipv4 = address;
    adapter.mask = mask;
  }
  freeifaddrs(list);
  const std::string route = ReadDefaultRouteInterface(routes_);
  // This has to precede Arrange, which counts a virtual link as a connection only when it carries
  // the default route.
  for (auto& a : adapters) a->default_route = !route.empty() && a->name == route;
  Arrange(&adapters);
  *out = std::move(adapters);
  return true;
}

HResult AdapterList::Refresh() {
  Adapters adapters;
  if (!ReadAdapters(&adapters)) return E_FAIL;
  // The entries point into the adapters' records and names, so both are replaced together, and a
  // pointer from GetEntry is good only until the next successful Refresh. A failed reading returns
  // earlier and keeps the old snapshot.
  adapters_ = std::move(adapters);
  entries_.clear();
  for (const auto& a : adapters_) {
    entries_.push_back(
        {a->type, a->state, a->has_ipv4 ? &a->record : nullptr, a->name.c_str(), a->default_route});
  }
  return S_OK;
}

HResult AdapterList::GetEntry(uint16_t index, const AdapterEntry** entry) {
  if (!entry) return E_FAIL;
  *entry = nullptr;
  if (index >= entries_.size()) return E_FAIL;
  *entry = &entries_[index];
  return S_OK;
}

HResult AdapterList::Advise(NetworkChangeSink* sink) {
  if (!sink) return E_FAIL;
  sinks_.emplace_back(sink);
  // A failure to start is not reported; the socket stays invalid, so the next Advise tries again.
  if (!netlink_fd_.IsValid()) (void)StartWatching();
  return S_OK;
}

HResult AdapterList::Unadvise(NetworkChangeSink* sink) {
  auto it =
      std::find_if(sinks_.begin(), sinks_.end(), [&](const auto& s) { return s.Get() == sink; });
  if (it == sinks_.end()) return E_FAIL;
  // One registration goes per call, so a sink advised twice must be unadvised twice.
  sinks_.erase(it);
  if (sinks_.empty()) StopWatching();
  return S_OK;
}

void AdapterList::Close() {
  StopWatching();
  sinks_.clear();
}

void AdapterList::NotifySinks() {
  // Sinks are called from a copy, because one may advise or unadvise during its call and change
  // the list being walked.
  auto sinks = sinks_;
  for (auto& sink : sinks) (void)sink->OnNetworkChange();
}

bool AdapterList::StartWatching() {
  UniqueFd fd(socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd.IsValid()) return false;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE;
  poll_ = static_cast<uv_poll_t*>(calloc(1, sizeof(uv_poll_t)));
  debounce_ = static_cast<uv_timer_t*>(calloc(1, sizeof(uv_timer_t)));
  if (!poll_ || !debounce_ ||
      bind(fd.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      uv_poll_init(loop_, poll_, fd.Get()) != 0) {
    // Neither handle belongs to the loop yet, so plain free is right here. After this block they
    // may only be released through uv_close.
    free(poll_);
    free(debounce_);
    poll_ = nullptr;
    debounce_ = nullptr;
    return false;
  }
  uv_timer_init(loop_, debounce_);
  poll_->data = debounce_->data = this;
  netlink_fd_ = std::move(fd);
  Adapters now;
  // The baseline is read after the bind, so a change during the reading is already queued on the
  // socket and gets noticed once polling starts.
  notified_summary_ = ReadAdapters(&now) ? Summary(now) : std::string();
  uv_poll_start(poll_, UV_READABLE, &AdapterList::OnNetlink);
  return true;
}

void AdapterList::StopWatching() {
  // A valid socket means that both handles exist, which makes a second call harmless.
  if (!netlink_fd_.IsValid()) return;
  uv_poll_stop(poll_);
  CloseAndFree(reinterpret_cast<uv_handle_t*>(poll_));
  uv_timer_stop(debounce_);
  CloseAndFree(reinterpret_cast<uv_handle_t*>(debounce_));
  poll_ = nullptr;
  debounce_ = nullptr;
  // The socket is closed only after polling on it has ended, so the loop never watches a closed
  // descriptor.
  netlink_fd_.Reset();
}

void AdapterList::OnNetlink(uv_poll_t* poll, int status, int) {
  auto* self = static_cast<AdapterList*>(poll->data);
  char buffer[8192];
  bool relevant = false;
  ssize_t n;
  // The non-blocking socket is drained completely, so one wakeup handles all waiting messages.
  while ((n = recv(self->netlink_fd_.Get(), buffer, sizeof buffer, 0)) > 0) {
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(h, left);
         h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR ||
          h->nlmsg_type == RTM_NEWLINK || h->nlmsg_type == RTM_DELLINK) {
        relevant = true;
      }
      if ((h->nlmsg_type == RTM_NEWROUTE || h->nlmsg_type == RTM_DELROUTE) &&
          IsDefaultRouteMessage(h)) {
        relevant = true;
      }
    }
  }
  if (status < 0) relevant = true;  // lost messages: assume a change
  // Starting a running timer sets it back, so a burst of messages leads to one check, once
  // debounce_ms_ have passed without a relevant one.
  if (relevant) uv_timer_start(self->debounce_, &AdapterList::OnDebounced, self->debounce_ms_, 0);
}

void AdapterList::OnDebounced(uv_timer_t* timer) {
  // A sink may drop the last outside reference during its call; this one keeps the list alive
  // until the notification is done.
  ComPtr<AdapterList> self(static_cast<AdapterList*>(timer->data));
  Adapters now;
  if (self->ReadAdapters(&now)) {
    std::string summary = Summary(now);
    // An adapter that went down and came back within the delay gives the same text and no notice.
    // If the reading fails there is nothing to compare, and the sinks are told anyway.
    if (summary == self->notified_summary_) return;
    self->notified_summary_ = std::move(summary);
  }
  self->NotifySinks();
}

}  // namespace signpost
