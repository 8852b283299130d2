#pragma once
// AdapterList: the machine's network adapters from getifaddrs and sysfs, the interface of
// the IPv4 default route, and change notices from a netlink socket. Bursts of netlink
// messages (an address replaced, a link flapping) are debounced into one notice per sink,
// and a burst that changed nothing but virtual links (a container's bridge or veth coming
// or going, none of them carrying the default route) is no notice at all.
//
// The list holds physical adapters first, in the kernel's order, then the "offline" entry
// when it stands in (below), then virtual links, which are type 2 "other". Loop thread only.

#include <uv.h>

#include <memory>
#include <string>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_network.h"
#include "platform/unique_fd.h"

namespace signpost {

class AdapterList final : public Component<AdapterList, HostAdapterList> {
 public:
  // `sysfs` is the folder that holds the per-interface folders (normally /sys/class/net),
  // `routes` the kernel's IPv4 routing table (normally /proc/net/route).
  AdapterList(uv_loop_t* loop, uint32_t debounce_ms, std::string sysfs = "/sys/class/net",
              std::string routes = "/proc/net/route");

  HResult Refresh() override;
  uint16_t Count() override { return static_cast<uint16_t>(entries_.size()); }
  HResult GetEntry(uint16_t index, const AdapterEntry** entry) override;
  HResult Advise(NetworkChangeSink* sink) override;
  HResult Unadvise(NetworkChangeSink* sink) override;

  // Stops listening and drops every sink (host shutdown).
  void Close();
  // Tells every sink now, as a debounced netlink burst would.
  void NotifySinks();

  // The adapter type for an interface, from its flags and sysfs: loopback 5; a virtual link
  // 2; wireless 3; Ethernet 4; anything else 2.
  static uint32_t ClassifyAdapter(const std::string& sysfs, const std::string& name,
                                  unsigned flags);
  // A link that no hardware stands behind: no device folder, or a bridge, tun/tap or
  // WireGuard link (veths and dummies have no device).
  static bool IsVirtualLink(const std::string& sysfs, const std::string& name);

  // One interface as read from the kernel.
  struct Adapter {
    std::string name;
    ComPtr<HostAddress> address;
    ComPtr<HostAddress> network;
    AdapterAddressRecord record{};
    bool has_ipv4 = false;
    uint32_t type = kAdapterTypeOther;
    uint32_t state = 0;
    bool virtual_link = false;
    bool default_route = false;
    uint32_t ipv4 = 0;  // network order, as the mask
    uint32_t mask = 0;
  };
  using Adapters = std::vector<std::unique_ptr<Adapter>>;
  // Puts the adapters in list order and adds the offline entry where it stands in.
  static void Arrange(Adapters* adapters);
  // What a network change notice is about; equal summaries are the same network.
  static std::string Summary(const Adapters& adapters);

 private:
  ~AdapterList() override;
  bool ReadAdapters(Adapters* out) const;
  bool StartWatching();
  void StopWatching();
  static void OnNetlink(uv_poll_t* poll, int status, int events);
  static void OnDebounced(uv_timer_t* timer);

  uv_loop_t* loop_;
  uint32_t debounce_ms_;
  std::string sysfs_;
  std::string routes_;
  Adapters adapters_;
  // What the sinks were last told about (Summary); a burst that leaves it is no change.
  std::string notified_summary_;
  std::vector<AdapterEntry> entries_;
  std::vector<ComPtr<NetworkChangeSink>> sinks_;
  UniqueFd netlink_fd_;
  uv_poll_t* poll_ = nullptr;
  uv_timer_t* debounce_ = nullptr;
};

}  // namespace signpost
