#pragma once
// libcurl, loaded the first time a transfer needs it. A run that reads its script from a
// file then never maps libcurl and the libraries it pulls in (TLS, Kerberos, LDAP, SSH and
// more, several milliseconds of start-up) nor sets them up (OpenSSL reads its configuration
// file). Nothing links libcurl: its headers give the types, this table the functions.

#include <curl/curl.h>

#include <string>

namespace signpost {

// The libcurl functions the host calls. The variadic ones (setopt, getinfo) are called
// through pointers of their own variadic type, as the C library defines them.
struct CurlFunctions {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_easy_nextheader) easy_nextheader;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_multi_init) multi_init;
  decltype(&curl_multi_setopt) multi_setopt;
  decltype(&curl_multi_add_handle) multi_add_handle;
  decltype(&curl_multi_remove_handle) multi_remove_handle;
  decltype(&curl_multi_assign) multi_assign;
  decltype(&curl_multi_socket_action) multi_socket_action;
  decltype(&curl_multi_info_read) multi_info_read;
  decltype(&curl_multi_cleanup) multi_cleanup;
};

// libcurl.so.4's functions, loaded and globally initialised once per process on the first
// call, from whichever thread makes it; the library stays loaded until the process ends.
// Null when it cannot be loaded, lacks one of the functions or fails to initialise, with
// the reason in *error (the same for every later call).
const CurlFunctions* LoadCurl(std::string* error);

}  // namespace signpost
