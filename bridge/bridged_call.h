#pragma once
// BridgedCall: one operation of a BridgedObject on its way to the bridge's message thread.
// The record is reference-counted because the poster and the message thread both hold it.

#include <cstdint>

#include "host/component.h"
#include "host/host_callback.h"
#include "support/shared_text.h"

namespace signpost {

class AsyncCallBridge;
class BridgedObject;

// What a call does, by number. 0 and numbers above 9 are not kinds and do nothing.
enum class CallKind : uint16_t {
  kKind1 = 1,      // RunKind1(text, short1)
  kKind2 = 2,      // RunKind2(long1, short2, short1); awaited through call_two_done
  kKind3 = 3,      // RunKind3(long2)
  kKind4 = 4,      // RunKind4(text, short2, short1, long2)
  kKind5 = 5,      // RunKind5()
  kKind6 = 6,      // RunKind6()
  kCloseCall = 7,  // BeginClose(), EndClose(), then the object is forgotten
  kKind8 = 8,      // RunKind8(long3)
  kKind9 = 9,      // RunKind9(long1, short2, short3, short1, long2); awaited
};

// The number arguments of a call; each kind reads only those its packing names.
struct CallNumbers {
  uint16_t short1 = 0;
  int32_t long1 = 0;
  uint16_t short2 = 0;
  int32_t long2 = 0;
  int32_t long3 = 0;
  uint16_t short3 = 0;
};

class BridgedCall final : public Component<BridgedCall, HostCallback> {
 public:
  // A new record with all numbers 0, an empty text and a count of 0: the creator takes the
  // first reference. Null when memory runs out. `bridge` is a back link, not counted: the
  // bridge outlives every call posted for it.
  static BridgedCall* Create(AsyncCallBridge* bridge, CallKind kind);

  // Slot 3. Runs the call, on the bridge's message thread; always answers 0. The result of
  // the object's operation only reaches the bridge's flags, for kinds 2 and 9.
  HResult Invoke() override;

  CallKind kind() const { return kind_; }
  AsyncCallBridge* bridge() const { return bridge_; }
  CallNumbers& numbers() { return numbers_; }
  const CallNumbers& numbers() const { return numbers_; }
  // The text argument of kinds 1 and 4; null sets the empty text. The call takes a copy of
  // its own rather than sharing a SharedText buffer, because the record is released on
  // another thread and shared text counts are not atomic. False when memory ran out.
  bool SetText(const char* text);
  const char* text() const;

 private:
  BridgedCall(AsyncCallBridge* bridge, CallKind kind) : kind_(kind), bridge_(bridge) {}
  ~BridgedCall() override = default;

  void Forward(AsyncCallBridge& bridge) const;
  HResult CallObject(BridgedObject& object) const;
  void RecordOutcome(AsyncCallBridge& bridge, HResult result) const;
  static void RunClose(AsyncCallBridge& bridge);

  const CallKind kind_;
  AsyncCallBridge* const bridge_;  // back link, see Create
  SharedText text_;
  CallNumbers numbers_;
};

}  // namespace signpost
