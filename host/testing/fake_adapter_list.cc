/*
 * Turns a test's script into adapter entries and passes change notices to sinks. Refresh must run
 * before a new script shows, since GetEntry and Count read only the entries it built. Sinks are
 * held by counted references from Advise until Unadvise.
 */
#include "host/testing/fake_adapter_list.h"

namespace signpost {

HResult FakeAdapterList::Refresh() {
  ++refresh_count_;
  // Ends the life of the entries handed out earlier: a pointer from GetEntry must not be used
  // after the next Refresh.
  entries_.clear();
  for (const FakeAdapter& adapter : script_) {
    auto made = std::make_unique<Entry>();
    made->name = adapter.name;
    if (adapter.address) made->address = FakeAddress::FromText(*adapter.address);
    if (adapter.network) made->network = FakeAddress::FromText(*adapter.network);
    // The record and entry hold bare pointers into the same Entry, which owns the addresses and
    // the name. Each Entry has its own heap block, so growth of the vector does not move them.
    made->record = {made->address.Get(), made->network.Get(), adapter.prefix_length};
    made->entry = {adapter.type, adapter.state, adapter.has_addresses ? &made->record : nullptr,
                   made->name.c_str(), adapter.default_route};
    entries_.push_back(std::move(made));
  }
  return S_OK;
}

HResult FakeAdapterList::GetEntry(uint16_t index, const AdapterEntry** entry) {
  if (!entry) return E_FAIL;
  *entry = nullptr;
  // Looked up before the range check, so an index past the end can also answer its scripted
  // failure.
  auto failing = failing_.find(index);
  if (failing != failing_.end()) return failing->second;
  if (index >= entries_.size()) return E_FAIL;
  *entry = &entries_[index]->entry;
  return S_OK;
}

HResult FakeAdapterList::Advise(NetworkChangeSink* sink) {
  if (!sink) return E_FAIL;
  sinks_.emplace_back(sink);
  return S_OK;
}

HResult FakeAdapterList::Unadvise(NetworkChangeSink* sink) {
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    // Removes one registration per call; a sink advised twice needs two calls.
    if (it->Get() == sink) {
      sinks_.erase(it);
      return S_OK;
    }
  }
  return E_FAIL;
}

void FakeAdapterList::NotifyChange() {
  std::vector<ComPtr<NetworkChangeSink>> sinks = sinks_;  // a sink may unadvise itself
  for (const auto& sink : sinks) sink->OnNetworkChange();
}

}  // namespace signpost
