// RNP comes in at the first OpenPGP call, not when the library is loaded: RNP
// and its crypto library cost several milliseconds to map. Every rnp_ function
// the library calls is listed here; the library is linked without RNP, so a
// call to one missing from the list fails the link.
// Files take RNP's headers only through this one.
#pragma once

#include "lazy.h"

#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

namespace outside::mix::lazy {

// Ties RNP to the lazy loader: each macro below hands this type to LW_LAZY together with the name
// of one RNP function. It is used as a type only, so no object of it is needed; the one thing it
// keeps is the handle inside Handle().
struct Rnp {
    // The trailing 0 is the library's ABI number, so an RNP installed only under another ABI
    // number is not found by this name. The text given to Open in Handle() repeats the name;
    // change both together.
    static constexpr const char* kName = "librnp.so.0";
    // This code is not zero, while RNP_SUCCESS is, so code that compares a result with RNP_SUCCESS
    // takes it for a failure.
    static constexpr long kFail = RNP_ERROR_GENERIC;
    // Returns the same handle at each call. The first call opens RNP, so including this header
    // maps nothing by itself.
    static void* Handle()
    {
        // A static inside a function is set up at first use, and other threads wait until that is
        // done, so two threads making the first call together still open RNP once. The function is
        // inline, so all source files share this one h. Whatever Open returned is kept, and a
        // later call does not try again.
        static void* const h = Open(kName, "OpenPGP (librnp.so.0)");
        return h;
    }
};

} // namespace outside::mix::lazy

#define rnp_add_security_rule LW_LAZY(::outside::mix::lazy::Rnp, rnp_add_security_rule)
#define rnp_buffer_destroy LW_LAZY(::outside::mix::lazy::Rnp, rnp_buffer_destroy)
#define rnp_dearmor LW_LAZY(::outside::mix::lazy::Rnp, rnp_dearmor)
#define rnp_ffi_create LW_LAZY(::outside::mix::lazy::Rnp, rnp_ffi_create)
#define rnp_ffi_destroy LW_LAZY(::outside::mix::lazy::Rnp, rnp_ffi_destroy)
#define rnp_ffi_set_log_fd LW_LAZY(::outside::mix::lazy::Rnp, rnp_ffi_set_log_fd)
#define rnp_ffi_set_pass_provider LW_LAZY(::outside::mix::lazy::Rnp, rnp_ffi_set_pass_provider)
#define rnp_identifier_iterator_create LW_LAZY(::outside::mix::lazy::Rnp, rnp_identifier_iterator_create)
#define rnp_identifier_iterator_destroy LW_LAZY(::outside::mix::lazy::Rnp, rnp_identifier_iterator_destroy)
// The end of the list is reported as success with a null identifier, so a loop must test the
// identifier as well as the result. The string belongs to the iterator and must not go to
// rnp_buffer_destroy.
#define rnp_identifier_iterator_next LW_LAZY(::outside::mix::lazy::Rnp, rnp_identifier_iterator_next)
#define rnp_input_destroy LW_LAZY(::outside::mix::lazy::Rnp, rnp_input_destroy)
// RNP calls the reader while the input is being used, not just during this call, so the reader's
// context must live until rnp_input_destroy.
#define rnp_input_from_callback LW_LAZY(::outside::mix::lazy::Rnp, rnp_input_from_callback)
#define rnp_input_from_memory LW_LAZY(::outside::mix::lazy::Rnp, rnp_input_from_memory)
#define rnp_key_allows_usage LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_allows_usage)
#define rnp_key_get_alg LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_get_alg)
#define rnp_key_get_fprint LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_get_fprint)
#define rnp_key_get_grip LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_get_grip)
#define rnp_key_get_keyid LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_get_keyid)
#define rnp_key_get_primary_fprint LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_get_primary_fprint)
#define rnp_key_get_primary_grip LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_get_primary_grip)
#define rnp_key_get_primary_uid LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_get_primary_uid)
#define rnp_key_get_subkey_at LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_get_subkey_at)
#define rnp_key_get_subkey_count LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_get_subkey_count)
#define rnp_key_get_uid_at LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_get_uid_at)
#define rnp_key_get_uid_count LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_get_uid_count)
// Gives a handle of its own, which rnp_uid_handle_destroy releases; rnp_key_get_uid_at gives a
// string instead.
#define rnp_key_get_uid_handle_at LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_get_uid_handle_at)
#define rnp_key_handle_destroy LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_handle_destroy)
#define rnp_key_have_public LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_have_public)
#define rnp_key_have_secret LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_have_secret)
#define rnp_key_is_expired LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_is_expired)
#define rnp_key_is_primary LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_is_primary)
#define rnp_key_is_revoked LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_is_revoked)
#define rnp_key_is_sub LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_is_sub)
#define rnp_key_is_valid LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_is_valid)
#define rnp_key_lock LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_lock)
#define rnp_key_unlock LW_LAZY(::outside::mix::lazy::Rnp, rnp_key_unlock)
#define rnp_load_keys LW_LAZY(::outside::mix::lazy::Rnp, rnp_load_keys)
// A key that is not found is no error to RNP: the call succeeds and the handle is null, so both
// must be tested.
#define rnp_locate_key LW_LAZY(::outside::mix::lazy::Rnp, rnp_locate_key)
#define rnp_op_encrypt_add_password LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_encrypt_add_password)
#define rnp_op_encrypt_add_recipient LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_encrypt_add_recipient)
#define rnp_op_encrypt_add_signature LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_encrypt_add_signature)
#define rnp_op_encrypt_create LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_encrypt_create)
#define rnp_op_encrypt_destroy LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_encrypt_destroy)
#define rnp_op_encrypt_execute LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_encrypt_execute)
#define rnp_op_encrypt_set_armor LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_encrypt_set_armor)
#define rnp_op_encrypt_set_cipher LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_encrypt_set_cipher)
#define rnp_op_encrypt_set_hash LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_encrypt_set_hash)
#define rnp_op_sign_add_signature LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_sign_add_signature)
#define rnp_op_sign_cleartext_create LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_sign_cleartext_create)
#define rnp_op_sign_destroy LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_sign_destroy)
#define rnp_op_sign_execute LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_sign_execute)
#define rnp_op_sign_set_hash LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_sign_set_hash)
#define rnp_op_verify_create LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_verify_create)
#define rnp_op_verify_destroy LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_verify_destroy)
// The protection, recipient and signature getters below have results to give only after this has
// run.
#define rnp_op_verify_execute LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_verify_execute)
#define rnp_op_verify_get_protection_info LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_verify_get_protection_info)
#define rnp_op_verify_get_recipient_at LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_verify_get_recipient_at)
#define rnp_op_verify_get_recipient_count LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_verify_get_recipient_count)
#define rnp_op_verify_get_signature_at LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_verify_get_signature_at)
#define rnp_op_verify_get_signature_count LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_verify_get_signature_count)
#define rnp_op_verify_get_used_recipient LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_verify_get_used_recipient)
#define rnp_op_verify_set_flags LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_verify_set_flags)
#define rnp_op_verify_signature_get_key LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_verify_signature_get_key)
#define rnp_op_verify_signature_get_status LW_LAZY(::outside::mix::lazy::Rnp, rnp_op_verify_signature_get_status)
#define rnp_output_destroy LW_LAZY(::outside::mix::lazy::Rnp, rnp_output_destroy)
#define rnp_output_to_callback LW_LAZY(::outside::mix::lazy::Rnp, rnp_output_to_callback)
#define rnp_recipient_get_alg LW_LAZY(::outside::mix::lazy::Rnp, rnp_recipient_get_alg)
#define rnp_recipient_get_keyid LW_LAZY(::outside::mix::lazy::Rnp, rnp_recipient_get_keyid)
#define rnp_uid_handle_destroy LW_LAZY(::outside::mix::lazy::Rnp, rnp_uid_handle_destroy)
#define rnp_uid_is_revoked LW_LAZY(::outside::mix::lazy::Rnp, rnp_uid_is_revoked)
