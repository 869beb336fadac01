/*
 * Checks a file against a detached OpenPGP signature through RNP, stopping at the first step that
 * fails and putting a message for it in the caller's string. The keys are loaded into a fresh RNP
 * context, so only those from the given key file can vouch for a signature. Every RNP handle sits
 * in one local struct, which lets each early return simply leave.
 */
#include "workspace/UpdateVerify.h"

#include "platform/PrivateFile.h"

#include <rnp/rnp.h>
#include <rnp/rnp_err.h>

namespace workspace {

namespace {

// Frees what RNP handed out, whatever path leaves the check.
struct Ffi {
    rnp_ffi_t ffi = nullptr;
    rnp_input_t keys = nullptr, data = nullptr, sig = nullptr;
    rnp_op_verify_t op = nullptr;
    // The verify operation works on the inputs and the context, so it goes first and the context
    // last. Handles still null were never created and are skipped.
    ~Ffi()
    {
        if (op)
            rnp_op_verify_destroy(op);
        for (rnp_input_t in : {keys, data, sig})
            if (in)
                rnp_input_destroy(in);
        if (ffi)
            rnp_ffi_destroy(ffi);
    }
};

} // namespace

bool VerifyDetachedSignature(const std::string& file, const std::string& signature, const std::string& keyFile,
                             std::string& why)
{
    if (!platform::FileExists(keyFile)) {
        why = "The update key file is missing: " + keyFile;
        return false;
    }
    if (!platform::FileExists(signature)) {
        why = "The signature is missing: " + signature;
        return false;
    }
    Ffi r;
    if (rnp_ffi_create(&r.ffi, RNP_KEYSTORE_GPG, RNP_KEYSTORE_GPG) != RNP_SUCCESS) {
        why = "The signature checker cannot start.";
        return false;
    }
    if (rnp_input_from_path(&r.keys, keyFile.c_str()) != RNP_SUCCESS ||
        rnp_load_keys(r.ffi, RNP_KEYSTORE_GPG, r.keys, RNP_LOAD_SAVE_PUBLIC_KEYS) != RNP_SUCCESS) {
        why = "The update key file cannot be read: " + keyFile;
        return false;
    }
    if (rnp_input_from_path(&r.data, file.c_str()) != RNP_SUCCESS ||
        rnp_input_from_path(&r.sig, signature.c_str()) != RNP_SUCCESS ||
        rnp_op_verify_detached_create(&r.op, r.ffi, r.data, r.sig) != RNP_SUCCESS) {
        why = "The update or its signature cannot be read.";
        return false;
    }
    // The result is held back until the signatures have been looked at, so that the more exact
    // messages below win over the general one.
    const rnp_result_t result = rnp_op_verify_execute(r.op);
    size_t count = 0;
    // If this call fails, count stays 0 and the check ends as if there were no signature.
    rnp_op_verify_get_signature_count(r.op, &count);
    if (count == 0) {
        why = "The signature file holds no signature.";
        return false;
    }
    // One bad signature is enough to refuse: with two, the first good and the second not, the loop
    // returns false at i = 1.
    for (size_t i = 0; i < count; ++i) {
        rnp_op_verify_signature_t s = nullptr;
        if (rnp_op_verify_get_signature_at(r.op, i, &s) != RNP_SUCCESS ||
            rnp_op_verify_signature_get_status(s) != RNP_SUCCESS) {
            why = "A signature is not good.";
            return false;
        }
    }
    if (result != RNP_SUCCESS) {
        why = "The signature check failed.";
        return false;
    }
    return true;
}

} // namespace workspace
