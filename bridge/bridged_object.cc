/*
 * Gives the reserved table entries their shared answer, E_FAIL, so that a concrete object has to
 * implement just the operations declared pure.
 */
#include "bridge/bridged_object.h"

namespace signpost {

// The first virtual function that is neither pure nor inline, so under the Itanium C++ ABI the
// class's table is emitted where this is defined.
HResult BridgedObject::ReservedSlot1() { return E_FAIL; }
HResult BridgedObject::ReservedSlot2() { return E_FAIL; }
HResult BridgedObject::ReservedSlot7() { return E_FAIL; }
HResult BridgedObject::ReservedSlot12() { return E_FAIL; }
HResult BridgedObject::ReservedSlot13() { return E_FAIL; }
HResult BridgedObject::ReservedSlot14() { return E_FAIL; }
HResult BridgedObject::ReservedSlot15() { return E_FAIL; }
HResult BridgedObject::ReservedSlot16() { return E_FAIL; }
HResult BridgedObject::ReservedSlot17() { return E_FAIL; }
HResult BridgedObject::ReservedSlot18() { return E_FAIL; }
HResult BridgedObject::ReservedSlot19() { return E_FAIL; }
HResult BridgedObject::ReservedSlot20() { return E_FAIL; }
HResult BridgedObject::ReservedSlot21() { return E_FAIL; }
HResult BridgedObject::ReservedSlot22() { return E_FAIL; }
HResult BridgedObject::ReservedSlot23() { return E_FAIL; }

BridgedObject::~BridgedObject() = default;

}  // namespace signpost
