#pragma once
// The libcurl functions the HTTP client calls, as one table. The table comes
// from holdfast-curl.so (module/CurlModule.cpp), a small module linked to
// libcurl that the client opens on its worker once it is started: libcurl and
// the thirty libraries it brings (TLS, SSH, LDAP, Kerberos, HTTP/2) are then
// loaded and relocated after the window's first frame, not before main. Being
// linked to libcurl, the module keeps it a dependency the package tools see.
#include <curl/curl.h>

namespace engine::curl {

struct CurlFunctions {
    unsigned size; // sizeof(CurlFunctions) of the module's build
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    curl_header* (*easy_nextheader)(CURL*, unsigned int, int, curl_header*);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    CURLM* (*multi_init)();
    CURLMcode (*multi_cleanup)(CURLM*);
    CURLMcode (*multi_add_handle)(CURLM*, CURL*);
    CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
    CURLMcode (*multi_perform)(CURLM*, int*);
    CURLMsg* (*multi_info_read)(CURLM*, int*);
    CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*);
    CURLMcode (*multi_wakeup)(CURLM*);
};

} // namespace engine::curl

// The one symbol the module exports.
extern "C" const engine::curl::CurlFunctions* hf_curl_functions();
