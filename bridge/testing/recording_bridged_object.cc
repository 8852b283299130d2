/*
 * Turns every operation into a text such as "RunKind3(4)" and sends it through Note, the one place
 * where calls are checked, recorded and answered. The setters, the getters and Note share the
 * record, the observer and the answer function under mutex_, so a test may read the calls while
 * another thread is still making them. That mutex is separate from the bridge's lock, which is
 * only asked whether the calling thread holds it.
 */
#include "bridge/testing/recording_bridged_object.h"

#include <sstream>
#include <utility>

namespace signpost {
namespace {

// "Name(a,b,c)". Numbers print as numbers, also the 16-bit ones.
template <class... Args>
std::string Describe(const char* name, const Args&... args) {
  std::ostringstream text;
  text << name << '(';
  // index is 0 only for the first argument, so no comma precedes it. The unary plus promotes a
  // uint16_t to int and leaves a const char* a pointer, which prints as text.
  int index = 0;
  ((text << (index++ ? "," : "") << +args), ...);
  text << ')';
  return text.str();
}

}  // namespace

RecordingBridgedObject::RecordingBridgedObject(HostMessageThread* thread, MutexLock* lock)
    : thread_(thread), lock_(lock) {}

void RecordingBridgedObject::SetResult(HResult result) {
  SetAnswers([result](const std::string&) { return result; });
}

void RecordingBridgedObject::SetAnswers(std::function<HResult(const std::string&)> answer) {
  std::lock_guard<std::mutex> hold(mutex_);
  answer_ = std::move(answer);
}

void RecordingBridgedObject::SetObserver(std::function<void(const std::string&)> observer) {
  std::lock_guard<std::mutex> hold(mutex_);
  observer_ = std::move(observer);
}

std::vector<std::string> RecordingBridgedObject::Calls() const {
  // The copy is made under the mutex, so the caller's vector does not change with later calls.
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

std::vector<std::string> RecordingBridgedObject::Misplaced() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return misplaced_;
}

HResult RecordingBridgedObject::Note(std::string call) {
  // Asked before mutex_ is taken, so the thread and the lock are never consulted while it is held.
  bool in_place = thread_->IsCurrentThread() == S_OK && lock_->HeldByCurrentThread();
  std::lock_guard<std::mutex> hold(mutex_);
  // The observer and the answer function run with mutex_ held. It is not recursive, so neither may
  // call this object's getters, setters or operations on the same thread.
  if (observer_) observer_(call);
  if (!in_place) misplaced_.push_back(call);
  HResult result = answer_ ? answer_(call) : S_OK;
  // The move stays last, because the observer, the misplaced list and the answer function all read
  // the text first.
  calls_.push_back(std::move(call));
  return result;
}

HResult RecordingBridgedObject::RunKind1(const char* text, uint16_t short1) {
  return Note(Describe("RunKind1", text, short1));
}
HResult RecordingBridgedObject::BeginClose() { return Note(Describe("BeginClose")); }
HResult RecordingBridgedObject::RunKind2(int32_t long1, uint16_t short2, uint16_t short1) {
  return Note(Describe("RunKind2", long1, short2, short1));
}
HResult RecordingBridgedObject::RunKind9(int32_t long1, uint16_t short2, uint16_t short3,
                                         uint16_t short1, int32_t long2) {
  return Note(Describe("RunKind9", long1, short2, short3, short1, long2));
}
HResult RecordingBridgedObject::RunKind3(int32_t long2) {
  return Note(Describe("RunKind3", long2));
}
HResult RecordingBridgedObject::EndClose() { return Note(Describe("EndClose")); }
HResult RecordingBridgedObject::RunKind4(const char* text, uint16_t short2, uint16_t short1,
                                         int32_t long2) {
  return Note(Describe("RunKind4", text, short2, short1, long2));
}
HResult RecordingBridgedObject::RunKind5() { return Note(Describe("RunKind5")); }
HResult RecordingBridgedObject::RunKind6() { return Note(Describe("RunKind6")); }
HResult RecordingBridgedObject::RunKind8(int32_t long3) {
  return Note(Describe("RunKind8", long3));
}

}  // namespace signpost
