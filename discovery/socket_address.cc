/*
 * Creates, fills and reads the host's socket-address objects, with dotted text as the form in
 * which an address goes in and comes out. The setters wrap that text in a HostValue made by the
 * factory; raw bytes and host-order numbers are turned into text first. Reading goes the other
 * way, from the object's text through a strict parser to a host-order number.
 */
#include "discovery/socket_address.h"

#include <cstring>

#include "host/host_classes.h"
#include "support/address_text.h"

namespace signpost {
namespace {

// Room for any address text that FormatAddressText writes.
constexpr size_t kAddressTextSize = 65;

// Four decimal numbers of at most 255 joined by '.', and nothing else.
bool ParseDecimalQuad(const char* text, uint32_t* value) {
  uint32_t result = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *text++ != '.') return false;
    // Each part needs at least one digit, which turns away "10..0.5" and an empty text.
    if (*text < '0' || *text > '9') return false;
    uint32_t number = 0;
    for (int digits = 0; *text >= '0' && *text <= '9'; ++text) {
      // The limit of three digits keeps the number at 999 or less, so it cannot overflow before
      // the range check.
      if (++digits > 3) return false;
      number = number * 10 + static_cast<uint32_t>(*text - '0');
    }
    if (number > 255) return false;
    result = (result << 8) | number;
  }
  if (*text != '\0') return false;
  *value = result;
  return true;
}

}  // namespace

HResult MakeTextValue(HostFactory* factory, const char* text, ComPtr<HostValue>* out) {
  *out = nullptr;
  if (!factory || !text) return E_FAIL;
  HResult hr = factory->Create(kClassHostValue, out->PutVoid());
  if (Failed(hr)) return hr;
  if (!*out) return E_FAIL;
  (void)(*out)->SetText(text, static_cast<uint32_t>(std::strlen(text) + 1));
  return hr;
}

// When the text's value cannot be made, the address keeps what its creation gave it and the port
// is still set.
HResult CreateHostAddress(HostNetwork* network, HostFactory* factory, uint32_t kind,
                          const char* text, uint16_t port, ComPtr<HostAddress>* out) {
  *out = nullptr;
  if (!network) return E_FAIL;
  HResult hr = network->CreateAddress(kind, out->Put());
  if (Failed(hr)) return hr;
  if (!*out) return E_FAIL;
  if (text) {
    ComPtr<HostValue> value;
    if (Succeeded(MakeTextValue(factory, text, &value))) (void)(*out)->SetAddress(value.Get());
  }
  (void)(*out)->SetPort(port);
  return hr;
}

HResult CreateIpv4Address(HostNetwork* network, HostFactory* factory, uint32_t address,
                          uint16_t port, ComPtr<HostAddress>* out) {
  *out = nullptr;
  if (!network) return E_FAIL;
  HResult hr = network->CreateAddress(kAddressKindIpv4, out->Put());
  if (Failed(hr)) return hr;
  if (!*out) return E_FAIL;
  // SetAddressBytes expects network order, so 0x0A000005 becomes the bytes 10, 0, 0, 5.
  const uint32_t wire = HostToNet32(address);
  uint8_t bytes[4];
  std::memcpy(bytes, &wire, sizeof bytes);
  (void)SetAddressBytes(out->Get(), factory, kFamilyIPv4, bytes, HostToNet16(port));
  return hr;
}

HResult SetAddressBytes(HostAddress* address, HostFactory* factory, int family,
                        const uint8_t* bytes, uint16_t port_network_order) {
  char text[kAddressTextSize];
  if (!FormatAddressText(family, bytes, text, sizeof text)) return E_FAIL;
  return SetAddressText(address, factory, text, NetToHost16(port_network_order));
}

HResult SetAddressText(HostAddress* address, HostFactory* factory, const char* text,
                       uint16_t port) {
  if (!address) return E_FAIL;
  ComPtr<HostValue> value;
  HResult hr = MakeTextValue(factory, text, &value);
  if (Failed(hr)) return hr;
  hr = address->SetAddress(value.Get());
  // Only an exact S_OK leads on to the port; after any other status the old port stays.
  if (hr == S_OK) hr = address->SetPort(port);
  return hr;
}

HResult ReadIpv4Address(HostAddress* address, uint32_t* value) {
  // The family is checked first, so another family's text never reaches the parser.
  if (!address || !value || address->Family() != kAddressFamilyIpv4) return E_FAIL;
  ComPtr<HostValue> text;
  HResult hr = address->AddressValue(text.Put());
  if (Failed(hr)) return hr;
  if (!text || !text->Text()) return E_FAIL;
  return ParseDecimalQuad(text->Text(), value) ? S_OK : E_FAIL;
}

HResult ReadPort(HostAddress* address, uint16_t* port) {
  if (!address || !port || address->Family() != kAddressFamilyIpv4) return E_FAIL;
  *port = address->Port();
  return S_OK;
}

}  // namespace signpost
