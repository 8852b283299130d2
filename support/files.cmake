# Folders and files: the module's folder table, folder paths, the replacing move
# (included by CMakeLists.txt).
add_library(signpost_support_files STATIC
  ${CMAKE_CURRENT_LIST_DIR}/folder_path.cc
  ${CMAKE_CURRENT_LIST_DIR}/folder_table.cc
  ${CMAKE_CURRENT_LIST_DIR}/move_replacing.cc)
target_link_libraries(signpost_support_files
  PUBLIC signpost_host signpost_support_text signpost_platform_files)
signpost_module_library(signpost_support_files)

signpost_add_test(support_files_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/folder_path_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/folder_table_test.cc
    ${CMAKE_CURRENT_LIST_DIR}/move_replacing_test.cc
  LIBS signpost_support_files signpost_platform_files_testing ${CMAKE_DL_LIBS})
