/* mixlib.h - public interface of the Mixmaster library "mixlib.so".
 *
 * Callers bind the functions with dlopen/dlsym by these names; the *_fn
 * typedefs give the matching pointer types. The header compiles as C and
 * as C++. Every exported function is extern "C".
 */
#ifndef MIXLIB_H
#define MIXLIB_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define MIXLIB_API __attribute__((visibility("default")))
#else
#define MIXLIB_API
#endif

/* The buffer record. Fields have fixed widths so the layout is the same for
 * every caller: data, then three int32 words, then the sensitive flag.
 * data always points to length bytes followed by a zero byte.
 * size is the library's own (allocated capacity); callers leave it alone.
 * A caller sets sensitive to 1 on buffers that hold pass phrases or message
 * text: the library then zeroes the bytes before it resets, grows or frees
 * the buffer. */
typedef struct mix_buffer {
    unsigned char* data;
    int32_t length;
    int32_t ptr;
    int32_t size;
    unsigned char sensitive;
} BUFFER;

/* Result codes. */
#define MIX_OK 0
#define MIX_ERR (-1)

/* pgp_encrypt / pgp_mailenc */
#define PGP_ERR_NOKEY (-1)   /* no usable key: recipient or signer missing, revoked, expired, or no readable keyring */
#define PGP_ERR_BADPASS (-2) /* the signing pass phrase does not unlock the key */
#define PGP_ERR_FAIL 1       /* any other failure (bad arguments, a failed OpenPGP operation) */

/* pgp_decrypt */
#define PGP_DEC_OK 0
#define PGP_DEC_UNREADABLE (-1) /* damaged message, or no key to open it */
#define PGP_DEC_BADPASS (-2)    /* the pass phrase (or secret key pass phrase) is wrong */
#define PGP_DEC_BADSIG (-3)     /* signed, and the signature does not verify */
#define PGP_DEC_NOTPGP 2        /* the input holds no OpenPGP message */
#define PGP_DEC_NODATA 3        /* OpenPGP, but no user data in it */
#define PGP_DEC_SIGUNKNOWN 4    /* signed, but the signer's key is not at hand */

/* Mode bits of pgp_encrypt / pgp_mailenc, and the modes callers use. */
#define PGP_SIGN 1
#define PGP_ENCRYPT 2
#define PGP_CONVENTIONAL 4
#define PGP_REMAIL 8
#define PGP_TEXT 16
#define PGP_NOARMOR 32

#define PGP_MODE_ENCRYPT 18      /* to recipients, armoured */
#define PGP_MODE_CONV_TEXT 20    /* conventional, armoured */
#define PGP_MODE_REMAILER 26     /* to recipients, armoured, no identifying headers */
#define PGP_MODE_SIGN_ENCRYPT 27 /* sign and encrypt to recipients, armoured */
#define PGP_MODE_CONV_BINARY 36  /* conventional, binary */
#define PGP_MAILENC_CLEARSIGN 1  /* pgp_mailenc: clear-sign the body */

/* mix_send */
#define MIX_SEND_OK 0
#define MIX_SEND_ERR (-1)    /* a file could not be copied; the rest stays queued */
#define MIX_SEND_NOTSUP (-2) /* SENDMAIL in mix.cfg is not "outfile" */

/* rnd_mouse: the window message that carries a mouse position. */
#define MIX_WM_MOUSEMOVE 0x200

/* Buffers */
MIXLIB_API BUFFER* buf_new(void);
MIXLIB_API int buf_free(BUFFER* b);
MIXLIB_API int buf_reset(BUFFER* b);
MIXLIB_API int buf_clear(BUFFER* b);
MIXLIB_API int buf_append(BUFFER* b, const void* bytes, int32_t count);
MIXLIB_API int buf_appends(BUFFER* b, const char* text);
MIXLIB_API int buf_appendc(BUFFER* b, int c);     /* one byte */
MIXLIB_API int buf_appendi(BUFFER* b, int32_t v); /* 16 bits, big-endian */
MIXLIB_API int buf_appendl(BUFFER* b, int32_t v); /* 32 bits, big-endian */
MIXLIB_API int buf_cat(BUFFER* b, const BUFFER* src);
MIXLIB_API int buf_set(BUFFER* b, const BUFFER* src); /* b becomes a copy */
MIXLIB_API void buf_move(BUFFER* b, BUFFER* src);     /* b takes src's bytes, src is left empty */
MIXLIB_API int buf_rest(BUFFER* b, BUFFER* src);      /* appends src from its read position on */
/* The next line at the read position without its LF or CR LF; line may be
 * null to skip it. 0 when a line was read (empty lines too), -1 at the end. */
MIXLIB_API int buf_getline(BUFFER* b, BUFFER* line);
/* The next "Name: value" header line; 0 while one was read, -1 at the empty
 * line that ends the header block or at the end (the empty line is consumed),
 * 1 for a line without a colon (skipped). */
MIXLIB_API int buf_getheader(BUFFER* b, BUFFER* name, BUFFER* value);
MIXLIB_API int buf_write(const BUFFER* b, FILE* f); /* 0 when all bytes were written */

/* Base64. encode: b in place, lines of width characters each ending in LF,
 * 0 = one line without breaks. decode: the Base64 lines at in's read position
 * (LF or CR LF ends) replace out's content; in's read position stops at the
 * start of the first line that is not Base64 (an empty line, an armour
 * checksum line "=XXXX", a "-----END" line). */
MIXLIB_API int encode(BUFFER* b, int width);
MIXLIB_API int decode(BUFFER* in, BUFFER* out);

/* OpenPGP. data is replaced by the result on success and left unchanged on
 * failure. Null pointers for arguments that are not given. Armoured output has
 * LF line ends and no "Version:" or "Comment:" armour header.
 * pgp_encrypt: modes 20/36 take the pass phrase in key; 18/26/27 take one
 * recipient per line in key (case-insensitive user-ID substrings, or "0x" and
 * the 16-digit key ID of a key or subkey), the public keyring path, and for 27 the signer, its pass phrase and
 * the secret keyring path. */
MIXLIB_API int pgp_encrypt(int mode, BUFFER* data, BUFFER* key, BUFFER* signer, BUFFER* pass, const char* pubring,
                           const char* secring);
/* pgp_decrypt: the first armoured message in data (text around it is ignored)
 * or a binary message. pass is the conventional pass phrase, or the pass
 * phrase of the secret key in secring; pubring holds signers' keys. sig, when
 * given, receives the signer's user ID of a verified signature. */
MIXLIB_API int pgp_decrypt(BUFFER* data, BUFFER* pass, BUFFER* sig, const char* pubring, const char* secring);
/* pgp_mailenc mode 1: the header block (up to the first line that is empty
 * after trailing blanks, headerblock.h) is copied unchanged, the body after
 * it is clear-signed by the key in secring whose user ID holds "<signer>",
 * else signer (case-insensitive); a signer of "0x"
 * and hex digits is a 16-digit key ID and matches nothing else. Text without
 * such a line is signed whole. */
MIXLIB_API int pgp_mailenc(int mode, BUFFER* data, const char* signer, BUFFER* pass, const char* pubring,
                           const char* secring);

/* Moves the finished mails the program "mix" left in "pool/m*" into new
 * "pool/out<N>.txt" files of the Mix directory. */
MIXLIB_API int mix_send(void);
/* Feeds a mouse position (lparam = y * 65536 + x) into the random pool and
 * answers its fill in per cent (100 when full), or -1 on error. */
MIXLIB_API int rnd_mouse(uint32_t msg, uintptr_t wparam, intptr_t lparam);

/* Pointer types for dlsym. */
typedef BUFFER* (*buf_new_fn)(void);
typedef int (*buf_free_fn)(BUFFER*);
typedef int (*buf_reset_fn)(BUFFER*);
typedef int (*buf_clear_fn)(BUFFER*);
typedef int (*buf_append_fn)(BUFFER*, const void*, int32_t);
typedef int (*buf_appends_fn)(BUFFER*, const char*);
typedef int (*buf_appendc_fn)(BUFFER*, int);
typedef int (*buf_appendi_fn)(BUFFER*, int32_t);
typedef int (*buf_appendl_fn)(BUFFER*, int32_t);
typedef int (*buf_cat_fn)(BUFFER*, const BUFFER*);
typedef int (*buf_set_fn)(BUFFER*, const BUFFER*);
typedef void (*buf_move_fn)(BUFFER*, BUFFER*);
typedef int (*buf_rest_fn)(BUFFER*, BUFFER*);
typedef int (*buf_getline_fn)(BUFFER*, BUFFER*);
typedef int (*buf_getheader_fn)(BUFFER*, BUFFER*, BUFFER*);
typedef int (*buf_write_fn)(const BUFFER*, FILE*);
typedef int (*encode_fn)(BUFFER*, int);
typedef int (*decode_fn)(BUFFER*, BUFFER*);
typedef int (*pgp_encrypt_fn)(int, BUFFER*, BUFFER*, BUFFER*, BUFFER*, const char*, const char*);
typedef int (*pgp_decrypt_fn)(BUFFER*, BUFFER*, BUFFER*, const char*, const char*);
typedef int (*pgp_mailenc_fn)(int, BUFFER*, const char*, BUFFER*, const char*, const char*);
typedef int (*mix_send_fn)(void);
typedef int (*rnd_mouse_fn)(uint32_t, uintptr_t, intptr_t);

#ifdef __cplusplus
}
#endif

#endif /* MIXLIB_H */
