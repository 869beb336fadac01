// The libcurl calls of the FTP client, bound when the first of them runs: the
// program then maps libcurl and its thirty libraries only for an update, not
// at every start. Each call looks its function up once; when the library or
// the name is missing it fails the way libcurl reports a failure.
// The calls are plain functions here, not the header's type-checking macros.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include "platform/OnDemand.h"

#include <cstdarg>
#include <string>

namespace {

constexpr char kLibcurl[] = "libcurl.so.4";

#define LW_CURL_FN(name) LW_ON_DEMAND_FN(kLibcurl, name)

// A variadic option's one argument, read by the type its number gives it.
union OptionValue {
    long number;
    void* pointer;
    curl_off_t offset;
};

OptionValue ReadOption(int option, va_list args)
{
    OptionValue v{};
    if (option < CURLOPTTYPE_OBJECTPOINT)
        v.number = va_arg(args, long);
    else if (option < CURLOPTTYPE_OFF_T || option >= CURLOPTTYPE_BLOB)
        v.pointer = va_arg(args, void*);
    else
        v.offset = va_arg(args, curl_off_t);
    return v;
}

} // namespace

extern "C" {

CURLcode curl_global_init(long flags)
{
    const auto fn = LW_CURL_FN(curl_global_init);
    return fn ? fn(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void)
{
    const auto fn = LW_CURL_FN(curl_easy_init);
    return fn ? fn() : nullptr;
}

void curl_easy_cleanup(CURL* curl)
{
    if (const auto fn = LW_CURL_FN(curl_easy_cleanup))
        fn(curl);
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...)
{
    va_list args;
    va_start(args, option);
    const OptionValue v = ReadOption(option, args);
    va_end(args);
    const auto fn = LW_CURL_FN(curl_easy_setopt);
    if (!fn || !curl)
        return CURLE_FAILED_INIT;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        return fn(curl, option, v.number);
    if (option < CURLOPTTYPE_OFF_T || option >= CURLOPTTYPE_BLOB)
        return fn(curl, option, v.pointer);
    return fn(curl, option, v.offset);
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...)
{
    va_list args;
    va_start(args, info);
    void* out = va_arg(args, void*); // every kind of information is written through a pointer
    va_end(args);
    const auto fn = LW_CURL_FN(curl_easy_getinfo);
    return fn && curl ? fn(curl, info, out) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code)
{
    const auto fn = LW_CURL_FN(curl_easy_strerror);
    return fn ? fn(code) : "libcurl (libcurl.so.4) is not available";
}

CURLM* curl_multi_init(void)
{
    const auto fn = LW_CURL_FN(curl_multi_init);
    return fn ? fn() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi)
{
    const auto fn = LW_CURL_FN(curl_multi_cleanup);
    return fn ? fn(multi) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_setopt(CURLM* multi, CURLMoption option, ...)
{
    va_list args;
    va_start(args, option);
    const OptionValue v = ReadOption(option, args);
    va_end(args);
    const auto fn = LW_CURL_FN(curl_multi_setopt);
    if (!fn || !multi)
        return CURLM_BAD_HANDLE;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        return fn(multi, option, v.number);
    if (option < CURLOPTTYPE_OFF_T)
        return fn(multi, option, v.pointer);
    return fn(multi, option, v.offset);
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy)
{
    const auto fn = LW_CURL_FN(curl_multi_add_handle);
    return fn ? fn(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy)
{
    const auto fn = LW_CURL_FN(curl_multi_remove_handle);
    return fn ? fn(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_socket_action(CURLM* multi, curl_socket_t socket, int events, int* running)
{
    const auto fn = LW_CURL_FN(curl_multi_socket_action);
    return fn ? fn(multi, socket, events, running) : CURLM_BAD_HANDLE;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left)
{
    const auto fn = LW_CURL_FN(curl_multi_info_read);
    if (left)
        *left = 0;
    return fn ? fn(multi, left) : nullptr;
}

} // extern "C"
