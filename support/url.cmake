# URLs as browsers hand them to PAC scripts, with libidn2 for international host names, and
# the local paths of file URLs (included by CMakeLists.txt).
add_library(signpost_support_url STATIC
  ${CMAKE_CURRENT_LIST_DIR}/browser_url.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_url.cc
  ${CMAKE_CURRENT_LIST_DIR}/percent_decode.cc
  ${CMAKE_CURRENT_LIST_DIR}/url_host.cc
  ${CMAKE_CURRENT_LIST_DIR}/url_path.cc)
target_link_libraries(signpost_support_url PUBLIC PkgConfig::LIBIDN2)
signpost_module_library(signpost_support_url)

signpost_add_test(support_url_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/browser_url_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/file_url_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/url_host_test.cc
  LIBS signpost_support_url)
