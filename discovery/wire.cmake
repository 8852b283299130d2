# The byte-level parts of discovery: the DHCP message and the WPAD candidate names, whose
# walk asks libpsl where a registry's domain begins.

add_library(signpost_discovery_wire STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/dhcp_message.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/dns_candidates.cc)
target_link_libraries(signpost_discovery_wire PUBLIC signpost_host PRIVATE PkgConfig::LIBPSL)
signpost_module_library(signpost_discovery_wire)

signpost_add_test(dhcp_message_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dhcp_message_test.cc LIBS signpost_discovery_wire)
signpost_add_test(dns_candidates_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dns_candidates_test.cc LIBS signpost_discovery_wire)
