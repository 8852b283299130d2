# Helpers shared by every folder's CMakeLists.txt.

# signpost_module_library(NAME): a static library that becomes part of libsignpost.so.
function(signpost_module_library name)
  set_property(GLOBAL APPEND PROPERTY SIGNPOST_MODULE_LIBRARIES ${name})
endfunction()

add_custom_target(concurrency_tests)

# signpost_add_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [CONCURRENCY])
# A GoogleTest executable run as one CTest test. CONCURRENCY also builds it in the
# ThreadSanitizer run (target concurrency_tests, label "concurrency").
function(signpost_add_test name)
  cmake_parse_arguments(T "CONCURRENCY" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(NOT SIGNPOST_TESTS)
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set(labels ${T_LABELS})
  if(T_CONCURRENCY)
    list(APPEND labels concurrency)
    add_dependencies(concurrency_tests ${name})
  endif()
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

# signpost_beside_module(TARGET...): executables or libraries that the module or the host
# finds in the module's folder. They are built into the build tree's module/ and installed
# into ${libdir}/signpost/ with the module.
function(signpost_beside_module)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/module
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/module)
    set_property(GLOBAL APPEND PROPERTY SIGNPOST_BESIDE_MODULE ${target})
  endforeach()
endfunction()
