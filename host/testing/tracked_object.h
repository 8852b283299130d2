#pragma once
// TrackedObject: the base of every fake host object and test double. Each one is listed
// while it lives, so a test can prove at its end that everything it handed out or was handed
// has been released (FakeHost does so when it is destroyed).

#include <cstdint>
#include <string>
#include <vector>

namespace signpost {

class TrackedObject {
 public:
  TrackedObject(const TrackedObject&) = delete;
  TrackedObject& operator=(const TrackedObject&) = delete;

 protected:
  // `kind` names the object in failure messages ("FakeValue", "PollTimerCallback", ...).
  explicit TrackedObject(std::string kind);
  ~TrackedObject();

 private:
  uint64_t serial_;
};

// The serial the next tracked object will get; objects made from now on have one at least
// as large.
uint64_t NextTrackedSerial();

// "kind #serial" of every tracked object alive now whose serial is `since` or larger.
std::vector<std::string> LiveTrackedObjects(uint64_t since);

}  // namespace signpost
