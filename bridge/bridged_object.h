#pragma once
// BridgedObject: the object whose operations an AsyncCallBridge carries to its message
// thread. Calls reach it as plain virtual member calls, always on the bridge's message
// thread and with the bridge's lock held.

#include <cstdint>

#include "host/status.h"

namespace signpost {

// The position of each operation in the table of virtual operations is part of the
// contract with the code that builds the call records, so the declaration order below
// must not change. With the Itanium C++ ABI, virtual functions take table entries in
// declaration order, and a class without virtual bases puts entry 0 at its vptr:
//
//   0 RunKind1        1 ReservedSlot1   2 ReservedSlot2    3 BeginClose
//   4 RunKind2        5 RunKind9        6 RunKind3         7 ReservedSlot7
//   8 EndClose        9 RunKind4       10 RunKind5        11 RunKind6
//  12-23 ReservedSlot12 ... ReservedSlot23                24 RunKind8
//  25-26 the virtual destructor (complete and deleting), last on purpose.
//
// Texts arrive as zero-terminated characters that live for the duration of the call.
// The reserved operations are never called by the bridge; they answer E_FAIL.
class BridgedObject {
 public:
  virtual HResult RunKind1(const char* text, uint16_t short1) = 0;
  virtual HResult ReservedSlot1();
  virtual HResult ReservedSlot2();
  // The first step of the close call; EndClose follows under the same hold of the lock.
  virtual HResult BeginClose() = 0;
  virtual HResult RunKind2(int32_t long1, uint16_t short2, uint16_t short1) = 0;
  virtual HResult RunKind9(int32_t long1, uint16_t short2, uint16_t short3, uint16_t short1,
                           int32_t long2) = 0;
  virtual HResult RunKind3(int32_t long2) = 0;
  virtual HResult ReservedSlot7();
  // The last operation the bridge ever calls on this object.
  virtual HResult EndClose() = 0;
  virtual HResult RunKind4(const char* text, uint16_t short2, uint16_t short1, int32_t long2) = 0;
  virtual HResult RunKind5() = 0;
  virtual HResult RunKind6() = 0;
  virtual HResult ReservedSlot12();
  virtual HResult ReservedSlot13();
  virtual HResult ReservedSlot14();
  virtual HResult ReservedSlot15();
  virtual HResult ReservedSlot16();
  virtual HResult ReservedSlot17();
  virtual HResult ReservedSlot18();
  virtual HResult ReservedSlot19();
  virtual HResult ReservedSlot20();
  virtual HResult ReservedSlot21();
  virtual HResult ReservedSlot22();
  virtual HResult ReservedSlot23();
  virtual HResult RunKind8(int32_t long3) = 0;

  virtual ~BridgedObject();
};

}  // namespace signpost
