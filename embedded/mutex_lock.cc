/*
 * Pairs the mutex with its owner's thread id, stored after locking, so that misuse by a thread is
 * refused.
 */
#include "embedded/mutex_lock.h"

namespace signpost {

HResult MutexLock::Enter() {
  if (HeldByCurrentThread()) return E_FAIL;
  mutex_.lock();
  owner_.store(std::this_thread::get_id());
  return S_OK;
}

HResult MutexLock::TryEnter() {
  if (HeldByCurrentThread() || !mutex_.try_lock()) return E_FAIL;
  owner_.store(std::this_thread::get_id());
  return S_OK;
}

HResult MutexLock::Leave() {
  if (!HeldByCurrentThread()) return E_FAIL;
  // Cleared before unlocking; done afterwards, it could wipe the id that the next owner has
  // stored.
  owner_.store(std::thread::id());
  mutex_.unlock();
  return S_OK;
}

}  // namespace signpost
