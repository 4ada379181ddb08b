// holdfast-curl.so: libcurl's functions for the HTTP client (CurlFunctions.h).
#include "engine/curl/CurlFunctions.h"

// Gives the HTTP client one constant table of libcurl's entry points, found through a single
// exported name.
extern "C" __attribute__((visibility("default"))) const engine::curl::CurlFunctions* hf_curl_functions() {
    // Filled by position, so the entries must keep the order of the fields in CurlFunctions;
    // static storage keeps the returned pointer valid while the module is loaded.
    static const engine::curl::CurlFunctions table{
        sizeof(engine::curl::CurlFunctions),
        curl_global_init,
        curl_easy_init,
        curl_easy_cleanup,
        curl_easy_setopt,
        curl_easy_getinfo,
        curl_easy_strerror,
        curl_easy_nextheader,
        curl_slist_append,
        curl_slist_free_all,
        curl_multi_init,
        curl_multi_cleanup,
        curl_multi_add_handle,
        curl_multi_remove_handle,
        curl_multi_perform,
        curl_multi_info_read,
        curl_multi_poll,
        curl_multi_wakeup,
    };
    return &table;
}
