# The engine-free routines behind the PAC natives: shell-expression matching, date and
# time ranges, IP addresses and prefixes.
add_library(signpost_pac_routines STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ip_address.cc
  ${CMAKE_CURRENT_LIST_DIR}/ip_prefix.cc
  ${CMAKE_CURRENT_LIST_DIR}/shexp_match.cc
  ${CMAKE_CURRENT_LIST_DIR}/time_ranges.cc)
target_link_libraries(signpost_pac_routines PUBLIC signpost_host signpost_support_text)
signpost_module_library(signpost_pac_routines)

signpost_add_test(pac_shexp_match_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shexp_match_test.cc LIBS signpost_pac_routines)
signpost_add_test(pac_time_ranges_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/time_ranges_test.cc LIBS signpost_pac_routines)
signpost_add_test(pac_ip_address_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ip_address_test.cc ${CMAKE_CURRENT_LIST_DIR}/ip_prefix_test.cc
  LIBS signpost_pac_routines)
