# The byte-level parts of discovery: the DHCP message and the WPAD candidate names, with the
# registry label lists generated from the system's Public Suffix List.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(SIGNPOST_PUBLIC_SUFFIX_LIST /usr/share/publicsuffix/public_suffix_list.dat
    CACHE FILEPATH "Public Suffix List from which the WPAD registry labels are generated")
if(NOT EXISTS ${SIGNPOST_PUBLIC_SUFFIX_LIST})
  message(FATAL_ERROR "No Public Suffix List at ${SIGNPOST_PUBLIC_SUFFIX_LIST}: install the "
                      "publicsuffix package or set SIGNPOST_PUBLIC_SUFFIX_LIST")
endif()

set(suffix_labels_cc ${CMAKE_CURRENT_BINARY_DIR}/suffix_labels.cc)
add_custom_command(
  OUTPUT ${suffix_labels_cc}
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/generate_suffix_labels.py
          ${SIGNPOST_PUBLIC_SUFFIX_LIST} ${suffix_labels_cc}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/generate_suffix_labels.py ${SIGNPOST_PUBLIC_SUFFIX_LIST}
  COMMENT "Generating WPAD registry labels from ${SIGNPOST_PUBLIC_SUFFIX_LIST}"
  VERBATIM)

add_library(signpost_discovery_wire STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/dhcp_message.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/dns_candidates.cc
  ${suffix_labels_cc})
target_link_libraries(signpost_discovery_wire PUBLIC signpost_host)
signpost_module_library(signpost_discovery_wire)

signpost_add_test(dhcp_message_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dhcp_message_test.cc LIBS signpost_discovery_wire)
signpost_add_test(dns_candidates_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dns_candidates_test.cc LIBS signpost_discovery_wire)
