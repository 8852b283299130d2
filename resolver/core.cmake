# The resolver component: requests, the pending queue, acquisition and refresh, settings and
# log lines (included by CMakeLists.txt).
set(resolver_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(signpost_resolver STATIC
  ${resolver_dir}/answer_order.cc
  ${resolver_dir}/call_script.cc
  ${resolver_dir}/evaluation_hand_back.cc
  ${resolver_dir}/keyword_scan.cc
  ${resolver_dir}/pending_queue.cc
  ${resolver_dir}/poll_timer_callback.cc
  ${resolver_dir}/proxy_resolver.cc
  ${resolver_dir}/script_acquisition.cc
  ${resolver_dir}/evaluation_dispatcher.cc
  ${resolver_dir}/resolver_log.cc
  ${resolver_dir}/resolver_settings.cc
  ${resolver_dir}/engine_limit_settings.cc
  ${resolver_dir}/sockets_names.cc)
target_link_libraries(signpost_resolver
  PUBLIC signpost_host signpost_pac_engine signpost_sockets signpost_resolver_download)
signpost_module_library(signpost_resolver)

# Doubles of the resolver's parts, over scripts the test owns.
add_library(signpost_resolver_testing STATIC
  ${resolver_dir}/testing/fake_disk_copy_store.cc
  ${resolver_dir}/testing/fake_location_discovery.cc
  ${resolver_dir}/testing/fake_network_identity.cc
  ${resolver_dir}/testing/fake_resolver_parts.cc
  ${resolver_dir}/testing/fake_script_downloader.cc)
target_link_libraries(signpost_resolver_testing PUBLIC signpost_resolver signpost_host_testing)

signpost_add_test(resolver_core_test
  SOURCES
    ${resolver_dir}/call_script_test.cc
    ${resolver_dir}/keyword_scan_test.cc
    ${resolver_dir}/pending_queue_test.cc
    ${resolver_dir}/resolver_log_test.cc
    ${resolver_dir}/resolver_settings_test.cc
    ${resolver_dir}/engine_limit_settings_test.cc
  LIBS signpost_resolver_testing signpost_pac_engine_testing signpost_fake_sockets)

# Evaluations run in the real engine; the DNS natives resolve through the fake sockets library.
signpost_add_test(resolver_proxy_resolver_test
  SOURCES
    ${resolver_dir}/poll_timer_callback_test.cc
    ${resolver_dir}/proxy_resolver_acquisition_test.cc
    ${resolver_dir}/proxy_resolver_origin_test.cc
    ${resolver_dir}/proxy_resolver_script_report_test.cc
    ${resolver_dir}/proxy_resolver_test.cc
    ${resolver_dir}/resolver_test_fixture.cc
  LIBS signpost_resolver_testing signpost_module_state signpost_fake_sockets)

# With engine threads: answers handed back across threads, in order; built under ThreadSanitizer.
signpost_add_test(resolver_engine_threads_test
  SOURCES
    ${resolver_dir}/answer_order_test.cc
    ${resolver_dir}/proxy_resolver_engine_threads_test.cc
    ${resolver_dir}/resolver_test_fixture.cc
  LIBS signpost_resolver_testing signpost_module_state signpost_fake_sockets CONCURRENCY)
