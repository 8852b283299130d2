# The script download, the network identity and the disk copy: the real parts behind the
# resolver's seams (included by CMakeLists.txt).
add_library(signpost_resolver_download STATIC
  ${CMAKE_CURRENT_LIST_DIR}/adapter_network_identity.cc
  ${CMAKE_CURRENT_LIST_DIR}/disk_index.cc
  ${CMAKE_CURRENT_LIST_DIR}/disk_names.cc
  ${CMAKE_CURRENT_LIST_DIR}/file_disk_copy_store.cc
  ${CMAKE_CURRENT_LIST_DIR}/http_date.cc
  ${CMAKE_CURRENT_LIST_DIR}/network_change_relay.cc
  ${CMAKE_CURRENT_LIST_DIR}/network_identity.cc
  ${CMAKE_CURRENT_LIST_DIR}/network_identity_text.cc
  ${CMAKE_CURRENT_LIST_DIR}/script_download.cc
  ${CMAKE_CURRENT_LIST_DIR}/script_lifetime.cc
  ${CMAKE_CURRENT_LIST_DIR}/script_url.cc
  ${CMAKE_CURRENT_LIST_DIR}/script_size_limit.cc
  ${CMAKE_CURRENT_LIST_DIR}/transfer_downloader.cc)
target_link_libraries(signpost_resolver_download
  PUBLIC signpost_host signpost_support_files signpost_platform_files signpost_pac_routines)
signpost_module_library(signpost_resolver_download)

# Test support: a DownloadOwner that records what the download tells it.
add_library(signpost_resolver_download_testing STATIC
  ${CMAKE_CURRENT_LIST_DIR}/testing/recording_download_owner.cc)
target_link_libraries(signpost_resolver_download_testing
  PUBLIC signpost_resolver_download signpost_host_testing)

signpost_add_test(resolver_download_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/http_date_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/script_download_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/script_url_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/transfer_downloader_test.cc
  LIBS signpost_resolver_download_testing)

signpost_add_test(resolver_disk_copy_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/adapter_network_identity_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/disk_index_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/disk_names_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/file_disk_copy_store_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/network_identity_test.cc
  LIBS signpost_resolver_download signpost_host_testing signpost_platform_files_testing)

# The resolver on the module's real parts, over the fake host and its fake transfers.
signpost_add_test(resolver_disk_copy_resolver_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/disk_copy_resolver_test.cc
  LIBS signpost_resolver signpost_module_state signpost_host_testing
       signpost_platform_files_testing)
