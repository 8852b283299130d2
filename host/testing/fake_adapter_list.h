#pragma once
// FakeAdapterList: a HostAdapterList over adapters the test scripts. Refresh makes fresh
// entries from the script, as a host re-reading its interfaces would; NotifyChange calls
// every advised sink.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/com_ptr.h"
#include "host/component.h"
#include "host/host_network.h"
#include "host/testing/fake_address.h"
#include "host/testing/tracked_object.h"

namespace signpost {

// One scripted adapter. Without `has_addresses` the entry has no address record; either
// address may be left out of the record.
struct FakeAdapter {
  uint32_t type = kAdapterTypeWired;
  uint32_t state = kAdapterStateUp;
  bool has_addresses = true;
  std::optional<std::string> address = "192.168.0.10";
  std::optional<std::string> network = "192.168.0.0";
  uint32_t prefix_length = 24;
  std::string name = "eth0";
  bool default_route = false;
};

class FakeAdapterList final : public Component<FakeAdapterList, HostAdapterList>,
                              private TrackedObject {
 public:
  FakeAdapterList() : TrackedObject("FakeAdapterList") {}

  HResult Refresh() override;
  uint16_t Count() override { return static_cast<uint16_t>(entries_.size()); }
  // Answers a negative value out of range, and `failure` for an index made to fail.
  HResult GetEntry(uint16_t index, const AdapterEntry** entry) override;
  HResult Advise(NetworkChangeSink* sink) override;
  HResult Unadvise(NetworkChangeSink* sink) override;

  // The adapters the next Refresh reports.
  void SetAdapters(std::vector<FakeAdapter> adapters) { script_ = std::move(adapters); }
  // GetEntry of the index answers `failure` (with no entry) from now on.
  void FailEntry(uint16_t index, HResult failure = E_FAIL) { failing_[index] = failure; }
  // Calls OnNetworkChange on every advised sink, in order of advice.
  void NotifyChange();

  size_t AdvisedCount() const { return sinks_.size(); }
  int RefreshCount() const { return refresh_count_; }

 private:
  // What one Refresh produced; kept whole until the next one.
  struct Entry {
    AdapterEntry entry{};
    AdapterAddressRecord record{};
    ComPtr<FakeAddress> address;
    ComPtr<FakeAddress> network;
    std::string name;
  };

  ~FakeAdapterList() override = default;

  std::vector<FakeAdapter> script_;
  std::vector<std::unique_ptr<Entry>> entries_;
  std::map<uint16_t, HResult> failing_;
  std::vector<ComPtr<NetworkChangeSink>> sinks_;
  int refresh_count_ = 0;
};

}  // namespace signpost
