# URLs as browsers hand them to PAC scripts: libcurl's parser with the browsers' rules on
# top, libidn2 for international host names (included by CMakeLists.txt).
add_library(signpost_support_url STATIC
  ${CMAKE_CURRENT_LIST_DIR}/browser_url.cc
  ${CMAKE_CURRENT_LIST_DIR}/url_host.cc)
target_link_libraries(signpost_support_url PUBLIC PkgConfig::LIBCURL PkgConfig::LIBIDN2)
signpost_module_library(signpost_support_url)

signpost_add_test(support_url_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/browser_url_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/url_host_test.cc
  LIBS signpost_support_url)
