#pragma once
// The host's threading services: worker pool, lock, manual-reset event and message thread.
// All are created by the host (lock and event through HostFactory classes of
// host/host_classes.h); every operation may be called from any thread unless noted.

#include <cstdint>

#include "host/unknown.h"

namespace signpost {

// The function a worker runs; the context carries no reference.
using HostWorkFunction = void (*)(void* context);

class HostWorker : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x30190DBB, 0x6FFF, 0x8EE3, {0x6B, 0xA2, 0x7D, 0xF7, 0x50, 0x9E, 0x50, 0x16}};
  // Slot 3. Runs function(context) once on a worker thread; flags must be 0.
  // Answers 0 when queued. The function must not call into the module directly: it hands
  // its result back through the host timer so that it arrives on the host's thread.
  virtual HResult Queue(HostWorkFunction function, void* context, uint32_t flags) = 0;

 protected:
  ~HostWorker() = default;
};

class HostLock : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x4E4DE50A, 0x92C8, 0x8887, {0x74, 0x5B, 0x40, 0x8F, 0xB5, 0x33, 0xD2, 0x51}};
  // Slot 3. Blocks until the calling thread owns the lock. Not recursive.
  virtual HResult Enter() = 0;
  // Slot 4. Takes the lock when it is free: S_OK when taken, E_FAIL otherwise.
  virtual HResult TryEnter() = 0;
  // Slot 5. Gives the lock up; only its owner may call it.
  virtual HResult Leave() = 0;

 protected:
  ~HostLock() = default;
};

// Answered by HostEvent::Wait when the time ran out before the event was signalled.
constexpr HResult kWaitTimedOut = MakeStatus(0x800705B4u);

// A manual-reset event: once signalled it stays signalled until Reset.
class HostEvent : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x28AEF785, 0xC637, 0xAEDA, {0xCB, 0x4C, 0xBF, 0x31, 0x0E, 0x7E, 0x05, 0x4B}};
  // Slot 3. Clears the event.
  virtual HResult Reset() = 0;
  // Slot 4. Sets the event and wakes every waiter; it stays signalled.
  virtual HResult Signal() = 0;
  // Slot 5. S_OK when signalled now, E_FAIL otherwise; never blocks.
  virtual HResult IsSignalled() = 0;
  // Slot 6. Reserved; answers E_FAIL.
  virtual HResult ReservedSlot6() { return E_FAIL; }
  // Slot 7. Waits until the event is signalled: S_OK then, kWaitTimedOut after
  // `milliseconds` (-1 waits without limit).
  virtual HResult Wait(int32_t milliseconds) = 0;

 protected:
  ~HostEvent() = default;
};

// A message as a message thread carries it: an id and three pointer-sized words.
struct HostMessage {
  uint32_t id;
  uintptr_t target;
  uintptr_t payload;
  uintptr_t reserved;
};

// What HandleMessage answers to end the message thread's loop.
constexpr HResult kMessageLoopQuit = 1;

// Receives the messages of a HostMessageThread, on that thread, one at a time.
class HostMessageHandler : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x043DCFDD, 0x4FB0, 0x00BC, {0xE1, 0xD5, 0x7E, 0xDD, 0x23, 0x33, 0xDF, 0xEB}};
  // Slot 3. Handles one message: S_OK to go on, kMessageLoopQuit to end the thread.
  virtual HResult HandleMessage(const HostMessage& message) = 0;

 protected:
  ~HostMessageHandler() = default;
};

// A thread with a message queue. Messages are handled in the order they were posted.
class HostMessageThread : public Unknown {
 public:
  static constexpr Guid kIid = {
      0x8BFE6F17, 0x7D34, 0xB208, {0x7B, 0xC4, 0x2A, 0xAA, 0x0F, 0xD8, 0x0A, 0x41}};
  // Slot 3. Sets the handler (a counted reference kept until Close) before the first
  // message is handled; messages that arrive without a handler are dropped.
  virtual HResult SetHandler(HostMessageHandler* handler) = 0;
  // Slot 4. The event signalled once the thread's loop has ended (counted reference).
  virtual HResult SetEndedEvent(HostEvent* ended) = 0;
  // Slot 5. S_OK when called on the message thread itself, E_FAIL otherwise.
  virtual HResult IsCurrentThread() = 0;
  // Slots 6 to 10. Reserved; each answers E_FAIL.
  virtual HResult ReservedSlot6() { return E_FAIL; }
  virtual HResult ReservedSlot7() { return E_FAIL; }
  virtual HResult ReservedSlot8() { return E_FAIL; }
  virtual HResult ReservedSlot9() { return E_FAIL; }
  virtual HResult ReservedSlot10() { return E_FAIL; }
  // Slot 11. Joins the ended thread and drops the handler and event; flags must be 0.
  // Must not be called on the message thread.
  virtual HResult Close(uint32_t flags) = 0;
  // Slots 12 to 14. Reserved; each answers E_FAIL.
  virtual HResult ReservedSlot12() { return E_FAIL; }
  virtual HResult ReservedSlot13() { return E_FAIL; }
  virtual HResult ReservedSlot14() { return E_FAIL; }
  // Slot 15. Copies the message into the queue before returning; flags must be 0.
  // Answers 0 when queued, E_FAIL once the loop has ended.
  virtual HResult Post(const HostMessage& message, uint32_t flags) = 0;

 protected:
  ~HostMessageThread() = default;
};

}  // namespace signpost
