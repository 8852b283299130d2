# The script engine host and the PAC natives on SpiderMonkey. SpiderMonkey's headers stay
# inside this library: its public headers do not include them.
set(pac_dir ${CMAKE_CURRENT_LIST_DIR})

add_library(signpost_pac_engine STATIC
  ${pac_dir}/address_list_cache.cc
  ${pac_dir}/bound_texts.cc
  ${pac_dir}/compiled_script_cache.cc
  ${pac_dir}/context_registry.cc
  ${pac_dir}/dns_natives.cc
  ${pac_dir}/engine_error.cc
  ${pac_dir}/engine_limits.cc
  ${pac_dir}/engine_text.cc
  ${pac_dir}/engine_worker_client.cc
  ${pac_dir}/engine_thread_context.cc
  ${pac_dir}/evaluation_pool.cc
  ${pac_dir}/evaluation_watchdog.cc
  ${pac_dir}/forkable_helper_threads.cc
  ${pac_dir}/host_address_cache.cc
  ${pac_dir}/name_answer_cache.cc
  ${pac_dir}/host_name_natives.cc
  ${pac_dir}/ipv6_natives.cc
  ${pac_dir}/local_address_slot.cc
  ${pac_dir}/log_text.cc
  ${pac_dir}/native_table.cc
  ${pac_dir}/pac_clock.cc
  ${pac_dir}/pac_global_class.cc
  ${pac_dir}/script_engine_host.cc
  ${pac_dir}/self_hosted_cache.cc
  ${pac_dir}/script_text.cc
  ${pac_dir}/warm_realm.cc
  ${pac_dir}/warm_script_check.cc
  ${pac_dir}/worker_channel.cc
  ${pac_dir}/worker_wire.cc)
# GCC 12 takes the engine's stack roots, which link themselves into the context, for
# dangling pointers where a function that roots values is inlined.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${pac_dir}/compiled_script_cache.cc ${pac_dir}/warm_realm.cc
                              ${pac_dir}/warm_script_check.cc
                              PROPERTIES COMPILE_OPTIONS -Wno-dangling-pointer)
endif()
target_link_libraries(signpost_pac_engine
  PUBLIC signpost_host signpost_pac_routines signpost_sockets signpost_platform_files
         signpost_platform_worker_process Threads::Threads
  PRIVATE PkgConfig::MOZJS signpost_support_url)
signpost_module_library(signpost_pac_engine)

# The test owner: records results and serves lookups from the sockets library.
add_library(signpost_pac_engine_testing STATIC ${pac_dir}/testing/recording_engine_owner.cc)
target_link_libraries(signpost_pac_engine_testing PUBLIC signpost_pac_engine signpost_sockets)

# Engine tests run against the fake sockets library, so that lookups are canned and counted.
foreach(test script_engine_host context_registry host_name_natives native_table dns_natives
             name_answer_cache warm_realm
             ipv6_natives script_text engine_text)
  signpost_add_test(pac_${test}_test SOURCES ${pac_dir}/${test}_test.cc
                    LIBS signpost_pac_engine_testing signpost_fake_sockets)
endforeach()
# Both sides of the channel, each in a process of its own.
signpost_add_test(pac_worker_channel_test SOURCES ${pac_dir}/worker_channel_test.cc
                  LIBS signpost_pac_engine)
signpost_add_test(pac_self_hosted_cache_test SOURCES ${pac_dir}/self_hosted_cache_test.cc
                  LIBS signpost_pac_engine_testing signpost_fake_sockets CONCURRENCY)
signpost_add_test(pac_evaluation_pool_test
  SOURCES ${pac_dir}/evaluation_pool_test.cc
  LIBS signpost_pac_engine_testing signpost_fake_sockets CONCURRENCY)
target_compile_definitions(pac_evaluation_pool_test PRIVATE
  SIGNPOST_ENGINE_WORKER="$<TARGET_FILE:signpost-engine-worker>")
if(SIGNPOST_SANITIZE OR SIGNPOST_FUZZ)
  target_compile_definitions(pac_evaluation_pool_test PRIVATE SIGNPOST_WORKER_UNDER_SANITIZER)
endif()
signpost_add_test(pac_engine_thread_context_test
  SOURCES ${pac_dir}/engine_thread_context_test.cc
  LIBS signpost_pac_engine_testing signpost_fake_sockets CONCURRENCY)

# Against the real sockets library, built beside the module. The test lives there too: under
# a sanitizer the loader searches beside the program rather than its RUNPATH.
signpost_add_test(pac_dns_natives_system_test SOURCES ${pac_dir}/dns_natives_system_test.cc
                  LIBS signpost_pac_engine_testing)
set_target_properties(pac_dns_natives_system_test PROPERTIES
                      BUILD_RPATH ${CMAKE_BINARY_DIR}/module
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/module)

# Writes the engine's compiled built-in code beside the module (module/CMakeLists.txt).
add_executable(signpost-engine-cache ${pac_dir}/engine_cache_writer.cc)
target_link_libraries(signpost-engine-cache PRIVATE signpost_pac_engine)

# The sandboxed engine worker, beside the module that starts it (and beside the engine's
# compiled built-in code, which it reads as it starts).
add_executable(signpost-engine-worker ${pac_dir}/engine_worker_main.cc ${pac_dir}/engine_worker.cc)
target_link_libraries(signpost-engine-worker PRIVATE signpost_pac_engine
                      signpost_platform_worker_sandbox PkgConfig::MOZJS)
signpost_beside_module(signpost-engine-worker)
# Sanitizers' shadow memory counts against the address-space and data limits.
if(SIGNPOST_SANITIZE OR SIGNPOST_FUZZ)
  target_compile_definitions(signpost-engine-worker PRIVATE SIGNPOST_WORKER_UNDER_SANITIZER)
endif()
add_dependencies(pac_evaluation_pool_test signpost-engine-worker)
