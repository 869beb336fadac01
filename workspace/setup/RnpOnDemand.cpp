// The RNP calls of the update signature check, bound when the first of them
// runs: the program then maps RNP, Botan and their libraries only when an
// update is checked, not at every start. Each call looks its function up
// once; when the library or the name is missing it fails with RNP's code.
#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

#include "platform/OnDemand.h"

namespace {

// A named array rather than a literal, because a string literal cannot be a template argument and
// Bind passes this one to OnDemandFunction as such.
constexpr char kLibrnp[] = "librnp.so.0";

// F is the full function pointer type, which the caller takes from rnp.h. The result is null when
// the library or the name is missing, so it must be tested before it is called.
template <typename F>
F Bind(const char* name)
{
    return platform::OnDemandFunction<F, kLibrnp>(name);
}

// The static pointer is set on the first call, and C++ runs that initialisation once even when
// threads race. A null is kept as well, so a failed lookup is not repeated in the same run.
// decltype names the header's function without evaluating it, and #name gives the lookup the same
// spelling, so type and name cannot drift apart.
#define LW_RNP_CALL(name, ...)                                                                                         \
    do {                                                                                                               \
        static const auto fn = Bind<decltype(&::name)>(#name);                                                         \
        return fn ? fn(__VA_ARGS__) : rnp_result_t(RNP_ERROR_NOT_IMPLEMENTED);                                         \
    } while (false)

} // namespace

extern "C" {

// These definitions have the names and C linkage that rnp.h declares, so callers use the header as
// usual and link to them instead of to the library.
rnp_result_t rnp_ffi_create(rnp_ffi_t* ffi, const char* pub_format, const char* sec_format)
{
    LW_RNP_CALL(rnp_ffi_create, ffi, pub_format, sec_format);
}

rnp_result_t rnp_ffi_destroy(rnp_ffi_t ffi) { LW_RNP_CALL(rnp_ffi_destroy, ffi); }

rnp_result_t rnp_input_from_path(rnp_input_t* input, const char* path)
{
    LW_RNP_CALL(rnp_input_from_path, input, path);
}

rnp_result_t rnp_input_destroy(rnp_input_t input) { LW_RNP_CALL(rnp_input_destroy, input); }

rnp_result_t rnp_load_keys(rnp_ffi_t ffi, const char* format, rnp_input_t input, uint32_t flags)
{
    LW_RNP_CALL(rnp_load_keys, ffi, format, input, flags);
}

rnp_result_t rnp_op_verify_detached_create(rnp_op_verify_t* op, rnp_ffi_t ffi, rnp_input_t input, rnp_input_t signature)
{
    LW_RNP_CALL(rnp_op_verify_detached_create, op, ffi, input, signature);
}

rnp_result_t rnp_op_verify_execute(rnp_op_verify_t op) { LW_RNP_CALL(rnp_op_verify_execute, op); }

// When the lookup fails, count is not written; the return code has to be checked before it is
// read.
rnp_result_t rnp_op_verify_get_signature_count(rnp_op_verify_t op, size_t* count)
{
    LW_RNP_CALL(rnp_op_verify_get_signature_count, op, count);
}

rnp_result_t rnp_op_verify_get_signature_at(rnp_op_verify_t op, size_t idx, rnp_op_verify_signature_t* sig)
{
    LW_RNP_CALL(rnp_op_verify_get_signature_at, op, idx, sig);
}

// The returned code is itself the verdict on the signature. The code for a missing library differs
// from RNP_SUCCESS, so it cannot pass for a good signature.
rnp_result_t rnp_op_verify_signature_get_status(rnp_op_verify_signature_t sig)
{
    LW_RNP_CALL(rnp_op_verify_signature_get_status, sig);
}

rnp_result_t rnp_op_verify_destroy(rnp_op_verify_t op) { LW_RNP_CALL(rnp_op_verify_destroy, op); }

rnp_result_t rnp_op_verify_create(rnp_op_verify_t* op, rnp_ffi_t ffi, rnp_input_t input, rnp_output_t output)
{
    LW_RNP_CALL(rnp_op_verify_create, op, ffi, input, output);
}

rnp_result_t rnp_op_verify_signature_get_key(rnp_op_verify_signature_t sig, rnp_key_handle_t* key)
{
    LW_RNP_CALL(rnp_op_verify_signature_get_key, sig, key);
}

rnp_result_t rnp_locate_key(rnp_ffi_t ffi, const char* identifier_type, const char* identifier, rnp_key_handle_t* key)
{
    LW_RNP_CALL(rnp_locate_key, ffi, identifier_type, identifier, key);
}

rnp_result_t rnp_key_handle_destroy(rnp_key_handle_t key) { LW_RNP_CALL(rnp_key_handle_destroy, key); }

rnp_result_t rnp_key_get_primary_grip(rnp_key_handle_t key, char** grip)
{
    LW_RNP_CALL(rnp_key_get_primary_grip, key, grip);
}

// In this call and the next two, result stays as the caller left it when the function is missing,
// so a bool is meaningful only after RNP_SUCCESS.
rnp_result_t rnp_key_is_revoked(rnp_key_handle_t key, bool* result) { LW_RNP_CALL(rnp_key_is_revoked, key, result); }
rnp_result_t rnp_key_is_sub(rnp_key_handle_t key, bool* result) { LW_RNP_CALL(rnp_key_is_sub, key, result); }
rnp_result_t rnp_key_is_valid(rnp_key_handle_t key, bool* result) { LW_RNP_CALL(rnp_key_is_valid, key, result); }

rnp_result_t rnp_key_valid_till64(rnp_key_handle_t key, uint64_t* result)
{
    LW_RNP_CALL(rnp_key_valid_till64, key, result);
}

rnp_result_t rnp_output_to_memory(rnp_output_t* output, size_t max_alloc)
{
    LW_RNP_CALL(rnp_output_to_memory, output, max_alloc);
}

rnp_result_t rnp_output_memory_get_buf(rnp_output_t output, uint8_t** buf, size_t* len, bool do_copy)
{
    LW_RNP_CALL(rnp_output_memory_get_buf, output, buf, len, do_copy);
}

rnp_result_t rnp_output_destroy(rnp_output_t output) { LW_RNP_CALL(rnp_output_destroy, output); }

void rnp_buffer_destroy(void* ptr)
{
    // Written out because the macro returns a result code and this function returns nothing.
    // Without the library the pointer is simply left alone.
    static const auto fn = Bind<decltype(&::rnp_buffer_destroy)>("rnp_buffer_destroy");
    if (fn)
        fn(ptr);
}

} // extern "C"
