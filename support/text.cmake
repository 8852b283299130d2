# Texts and tokens, keyed tables and lists, multibyte steps, address texts (included by
# CMakeLists.txt).
add_library(signpost_support_text STATIC
  address_text.cc
  bounded_text.cc
  dbcs_query_linux.cc
  heap.cc
  int_table.cc
  linked_list.cc
  multibyte.cc
  shared_text.cc
  text_table.cc)
target_link_libraries(signpost_support_text PUBLIC signpost_host)
signpost_module_library(signpost_support_text)

signpost_add_test(support_text_test
  SOURCES
    address_text_test.cc
    bounded_text_test.cc
    index_array_test.cc
    int_table_test.cc
    linked_list_test.cc
    multibyte_test.cc
    shared_text_test.cc
    text_table_test.cc
  LIBS signpost_support_text)
