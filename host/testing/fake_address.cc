/*
 * Keeps an address as text and converts it to or from binary on request, so a text that is no
 * address survives until Ipv4 has to parse it.
 */
#include "host/testing/fake_address.h"

#include <arpa/inet.h>

#include "host/testing/fake_value.h"

namespace signpost {

ComPtr<FakeAddress> FakeAddress::FromText(const std::string& text) {
  auto address = MakeCounted<FakeAddress>();
  address->text_ = text;
  return address;
}

HResult FakeAddress::Ipv4(uint32_t* address) {
  in_addr parsed{};
  if (!address || inet_pton(AF_INET, text_.c_str(), &parsed) != 1) return E_FAIL;
  *address = parsed.s_addr;
  return S_OK;
}

// Takes the value in network byte order, as Ipv4 hands it out. The buffer's INET_ADDRSTRLEN bytes
// hold the longest dotted text, 15 characters, and its terminator.
HResult FakeAddress::SetIpv4(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr value{};
  value.s_addr = address;
  if (!inet_ntop(AF_INET, &value, text, sizeof text)) return E_FAIL;
  text_ = text;
  return S_OK;
}

HResult FakeAddress::IsBroadcast() { return text_ == "255.255.255.255" ? S_OK : E_FAIL; }

HResult FakeAddress::AddressValue(HostValue** text) {
  // Detach passes the new value's reference to the caller, who must release it.
  if (!text) return E_FAIL;
  *text = FakeValue::Make(text_).Detach();
  return S_OK;
}

HResult FakeAddress::SetAddress(HostValue* text) {
  in_addr parsed{};
  // Parsed before anything is stored, so a refused text leaves the former address in place.
  if (!text || inet_pton(AF_INET, text->Text(), &parsed) != 1) return E_FAIL;
  text_ = text->Text();
  return S_OK;
}

HResult FakeAddress::SetPort(uint16_t port) {
  port_ = port;
  return S_OK;
}

}  // namespace signpost
