#pragma once
// RecordingBridgedObject: a BridgedObject for tests. Every operation notes its name and
// arguments, in call order, together with whether it ran on the bridge's message thread
// with the bridge's lock held, and answers the result the test chose.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/bridged_object.h"
#include "embedded/mutex_lock.h"
#include "host/com_ptr.h"
#include "host/host_threading.h"

namespace signpost {

class RecordingBridgedObject : public BridgedObject {
 public:
  // `thread` and `lock` are the bridge's, held for the checks.
  RecordingBridgedObject(HostMessageThread* thread, MutexLock* lock);

  // The answer of every operation from now on.
  void SetResult(HResult result);
  // From now on each operation answers what `answer` gives for its description.
  void SetAnswers(std::function<HResult(const std::string& call)> answer);
  // Also hands each call's description to `observer`, on the calling thread. Set it
  // before the first call.
  void SetObserver(std::function<void(const std::string&)> observer);
  // The calls so far, e.g. "RunKind4(text,3,1,4)".
  std::vector<std::string> Calls() const;
  // The calls that ran off the message thread or without the lock.
  std::vector<std::string> Misplaced() const;

  HResult RunKind1(const char* text, uint16_t short1) override;
  HResult BeginClose() override;
  HResult RunKind2(int32_t long1, uint16_t short2, uint16_t short1) override;
  HResult RunKind9(int32_t long1, uint16_t short2, uint16_t short3, uint16_t short1,
                   int32_t long2) override;
  HResult RunKind3(int32_t long2) override;
  HResult EndClose() override;
  HResult RunKind4(const char* text, uint16_t short2, uint16_t short1, int32_t long2) override;
  HResult RunKind5() override;
  HResult RunKind6() override;
  HResult RunKind8(int32_t long3) override;

 private:
  HResult Note(std::string call);

  ComPtr<HostMessageThread> thread_;
  ComPtr<MutexLock> lock_;
  mutable std::mutex mutex_;
  std::function<HResult(const std::string&)> answer_;
  std::function<void(const std::string&)> observer_;
  std::vector<std::string> calls_;
  std::vector<std::string> misplaced_;
};

}  // namespace signpost
