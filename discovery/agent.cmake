# The discovery agent: the DHCP exchange, the DNS candidates and the operating system's
# detection, driven through the host's sockets, lookups, timer and worker.
add_library(signpost_discovery_agent STATIC
  ${CMAKE_CURRENT_LIST_DIR}/dhcp_adapter.cc
  ${CMAKE_CURRENT_LIST_DIR}/dhcp_exchange.cc
  ${CMAKE_CURRENT_LIST_DIR}/dhcp_inform.cc
  ${CMAKE_CURRENT_LIST_DIR}/discovery_agent.cc
  ${CMAKE_CURRENT_LIST_DIR}/discovery_agent_parts.cc
  ${CMAKE_CURRENT_LIST_DIR}/discovery_log.cc
  ${CMAKE_CURRENT_LIST_DIR}/discovery_url.cc
  ${CMAKE_CURRENT_LIST_DIR}/dns_candidate_walk.cc
  ${CMAKE_CURRENT_LIST_DIR}/os_detection.cc
  ${CMAKE_CURRENT_LIST_DIR}/os_detection_job.cc
  ${CMAKE_CURRENT_LIST_DIR}/socket_address.cc)
target_link_libraries(signpost_discovery_agent PUBLIC
  signpost_discovery_wire signpost_host signpost_platform_discovery
  signpost_resolver_download
  signpost_platform_dl signpost_support_text signpost_support_url)
signpost_module_library(signpost_discovery_agent)

# Test support: the fake host set up for the agent, and a stand-in detection provider.
add_library(signpost_discovery_agent_testing STATIC
  ${CMAKE_CURRENT_LIST_DIR}/testing/agent_test_host.cc)
target_link_libraries(signpost_discovery_agent_testing PUBLIC
  signpost_discovery_agent signpost_host_testing GTest::gtest)

signpost_add_test(discovery_agent_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dhcp_exchange_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/discovery_agent_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/dns_candidate_steps_test.cc
  LIBS signpost_discovery_agent_testing
  CONCURRENCY)

signpost_add_test(discovery_agent_parts_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/dhcp_inform_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/discovery_url_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/os_detection_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/socket_address_test.cc
  LIBS signpost_discovery_agent signpost_host_testing)
add_library(signpost_fake_detect_provider SHARED
  ${CMAKE_CURRENT_LIST_DIR}/testing/fake_detect_provider.cc)
set_target_properties(signpost_fake_detect_provider PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
target_compile_definitions(discovery_agent_parts_test PRIVATE
  SIGNPOST_FAKE_DETECT_PATH="$<TARGET_FILE:signpost_fake_detect_provider>")
add_dependencies(discovery_agent_parts_test signpost_fake_detect_provider)

# The agent as the resolver's discovery, over the fake host and the resolver's fake parts.
if(TARGET signpost_resolver_testing)
  signpost_add_test(discovery_resolver_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/discovery_resolver_test.cc
    LIBS signpost_discovery_agent_testing signpost_resolver_testing signpost_fake_sockets)
  target_compile_definitions(discovery_resolver_test PRIVATE
    SIGNPOST_FAKE_DETECT_PATH="$<TARGET_FILE:signpost_fake_detect_provider>")
  add_dependencies(discovery_resolver_test signpost_fake_detect_provider)
endif()
