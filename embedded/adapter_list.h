#pragma once
// AdapterList: the machine's network adapters from getifaddrs and sysfs, and change notices
// from a netlink socket. Bursts of netlink messages (an address replaced, a link flapping)
// are debounced into one notice per sink. Loop thread only.

#include <uv.h>

#include <memory>
#include <string>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_network.h"

namespace signpost {

class AdapterList final : public Component<AdapterList, HostAdapterList> {
 public:
  // `sysfs` is the folder that holds the per-interface folders (normally /sys/class/net).
  AdapterList(uv_loop_t* loop, uint32_t debounce_ms, std::string sysfs = "/sys/class/net");

  void* FindInterface(const Guid& iid) {
    return MatchInterface(iid, As<HostAdapterList>(kUnknownIid),
                          As<HostAdapterList>(HostAdapterList::kIid));
  }
  HResult Refresh() override;
  uint16_t Count() override { return static_cast<uint16_t>(entries_.size()); }
  HResult GetEntry(uint16_t index, const AdapterEntry** entry) override;
  HResult Advise(NetworkChangeSink* sink) override;
  HResult Unadvise(NetworkChangeSink* sink) override;

  // Stops listening and drops every sink (host shutdown).
  void Close();
  // Tells every sink now, as a debounced netlink burst would.
  void NotifySinks();

  // The adapter type for an interface, from its flags and sysfs.
  static uint32_t ClassifyAdapter(const std::string& sysfs, const std::string& name,
                                  unsigned flags);

 private:
  struct Adapter;
  ~AdapterList() override;
  static void AddOfflineAdapterIfNoneIsUp(std::vector<std::unique_ptr<Adapter>>* adapters);
  bool StartWatching();
  void StopWatching();
  static void OnNetlink(uv_poll_t* poll, int status, int events);
  static void OnDebounced(uv_timer_t* timer);

  uv_loop_t* loop_;
  uint32_t debounce_ms_;
  std::string sysfs_;
  std::vector<std::unique_ptr<Adapter>> adapters_;
  std::vector<AdapterEntry> entries_;
  std::vector<ComPtr<NetworkChangeSink>> sinks_;
  int netlink_fd_ = -1;
  uv_poll_t* poll_ = nullptr;
  uv_timer_t* debounce_ = nullptr;
};

}  // namespace signpost
