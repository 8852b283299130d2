#pragma once
// RecordingDownloadOwner: a DownloadOwner for tests. It records each ScriptArrived (and
// can release the download from inside it, as the resolver does), counts the start
// notices, answers a clock the test sets, and answers one extra identity with an object of
// the test's choosing in place of the resolver's QueryInterface.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/com_ptr.h"
#include "host/unknown.h"
#include "resolver/download_owner.h"

namespace signpost {

class RecordingDownloadOwner final : public DownloadOwner {
 public:
  struct Arrival {
    std::optional<std::string> text;
    int64_t expiry;
  };

  HResult QueryResolver(const Guid& iid, void** out) override;
  void DownloadStarting() override { ++starts_; }
  void ScriptArrived(const char* text, int64_t expiry) override;
  int64_t DownloadClock() override { return now_; }

  // QueryResolver answers iid with object (E_NOINTERFACE for anything else).
  void AnswerAs(const Guid& iid, Unknown* object);
  void SetNow(int64_t now) { now_ = now; }
  // Runs during each ScriptArrived, after the arrival is recorded.
  void OnArrival(std::function<void()> action) { on_arrival_ = std::move(action); }

  const std::vector<Arrival>& arrivals() const { return arrivals_; }
  void ClearArrivals() { arrivals_.clear(); }
  int starts() const { return starts_; }

 private:
  std::optional<Guid> answered_iid_;
  ComPtr<Unknown> answered_;
  std::vector<Arrival> arrivals_;
  std::function<void()> on_arrival_;
  int64_t now_ = 1'700'000'000;
  int starts_ = 0;
};

}  // namespace signpost
