/* TAMOCmnModule sound-model decoding.
 *
 * A decoder checks a model image and fills a caller-supplied record with
 * copies of the image's fixed fields and pointers to every table inside the
 * image. Nothing is copied beyond the fixed fields and nothing is allocated:
 * the image must stay in place and unchanged while the record is used.
 *
 * Images are little-endian. Every field is read byte-wise, so an image may
 * start at any address and alignment does not matter to the decoders. The
 * table pointers stored in a record carry the element type of their table;
 * on an image that is not suitably aligned, read through them with memcpy.
 *
 * Result codes (uint32_t): 0 success, 1 keyword-model version other than 5,
 * 2 acoustic-context-model version other than 2, 9 malformed model.
 * Each decoder stores fields as it reaches them, usually before checking
 * them, so after a failure the fields written before the failing check are
 * set and the rest of the record keeps its previous content. Use a record
 * only after result 0.
 *
 * The plain decoders trust the image: every offset and count inside it must
 * lie within the caller's buffer. For images from outside (files), use the
 * _checked decoders, which take the buffer size and return 9 instead of
 * reading past its end. */
#ifndef TAMO_MODEL_H
#define TAMO_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include "tamo/export.h"

TAMO_BEGIN_DECLS

/* ======================================================================
 * Keyword model, format version 5
 * ====================================================================== */

#define TAMO_MODEL_MAGIC 0x54783601u
#define TAMO_MODEL_MAX_SIZE 1000000u

/* Result codes of every model decoder. */
#define TAMO_MODEL_OK 0u
#define TAMO_MODEL_UNSUPPORTED_VERSION 1u
#define TAMO_MODEL_ACD_UNSUPPORTED_VERSION 2u
#define TAMO_MODEL_MALFORMED 9u

/* The first 12 bytes of every keyword-model image. */
typedef struct tamo_model_global_header {
    uint32_t magic;      /* 0x54783601 */
    uint32_t model_size; /* at most 1000000; not otherwise used */
    uint32_t version;    /* only 5 is decoded */
} tamo_model_global_header;

/* The 28-byte version-5 header; section offsets count from its first byte. */
typedef struct tamo_model_header_v5 {
    uint32_t header_word;
    uint32_t configuration_offset;
    uint32_t keyword_physical_state_offset;
    uint32_t user_physical_state_offset;
    uint32_t keyword_model_offset;
    uint32_t user_model_offset;
    uint32_t trailing_word;
} tamo_model_header_v5;

/* The 40-byte configuration block, as it stands in the image. */
typedef struct tamo_model_configuration_v5 {
    int16_t keyword_count;        /* N, read as unsigned by later sections */
    uint16_t user_count;          /* U */
    int16_t keyword_table_length; /* 100 */
    int16_t fixed_value;          /* 100 */
    int32_t param_0;
    int32_t param_1;
    int32_t param_2;
    int32_t param_3;
    int16_t param_4;
    uint16_t range_low;
    uint16_t range_high;
    uint8_t reserved_0[6];
    uint16_t user_flag_count; /* number of set user flags */
    int8_t name_check;        /* non-zero: closing check of the keyword names */
    uint8_t reserved_1;
} tamo_model_configuration_v5;

typedef struct tamo_model_keyword_physical_state_v5 {
    uint32_t tag; /* 0x64159386 */
    uint16_t state_count;
    uint16_t item_total;
    uint16_t vector_length;
    const uint32_t *items_per_state; /* state_count entries */
    const void *item_data;
} tamo_model_keyword_physical_state_v5;

typedef struct tamo_model_user_physical_state_v5 {
    uint32_t tag; /* 0x64159387 */
    uint16_t state_count;
    uint16_t item_total;
    uint16_t vector_length;
    const uint32_t *items_per_state; /* state_count entries */
    const uint32_t *item_words;      /* item_total entries */
    const int16_t *item_vectors;     /* item_total vectors, stride vector_length rounded up to 4 */
    const void *next;
} tamo_model_user_physical_state_v5;

/* One 8-byte entry of pool_a. */
typedef struct tamo_model_pool_a_entry {
    int16_t link;    /* when negative, -link indexes pool_b */
    uint16_t extra;
    uint16_t value;  /* below 16384 */
    uint16_t state;  /* at most the keyword physical-state count */
} tamo_model_pool_a_entry;

typedef struct tamo_model_keyword_model_v5 {
    uint32_t tag; /* 0x64159388 */
    int16_t names_size;
    uint16_t aux_value;
    uint64_t aux_block;
    const uint16_t *lower_bound;  /* N */
    const uint16_t *upper_bound;  /* N */
    const uint16_t *name_length;  /* N */
    const uint8_t *names;         /* names_size bytes */
    const uint16_t *param_a;      /* N */
    const uint16_t *keyword_table; /* N x keyword_table_length */
    const uint16_t *param_b;      /* N */
    const uint16_t *count_a;      /* N each */
    const uint16_t *count_b;
    const uint16_t *count_c;
    const uint16_t *count_d;
    const uint16_t *count_e;
    const tamo_model_pool_a_entry *pool_a; /* A entries */
    const int16_t *pool_b;        /* B */
    const uint16_t *pool_c;       /* C */
    const uint16_t *pool_d;       /* D */
    const uint8_t *pool_e;        /* E entries of 16 bytes, a u16 first */
    const uint16_t *param_c;      /* N */
    const int16_t *state_ref_count; /* N */
    const uint16_t *state_ref;    /* N */
    const uint8_t *keyword_entry; /* N entries of 8 bytes, a u16 first */
    const void *next;             /* just after param_d */
    const uint16_t *param_d;      /* N */
} tamo_model_keyword_model_v5;

typedef struct tamo_model_user_model_v5 {
    uint32_t tag; /* 0x64159389 */
    uint16_t user_area_size;
    const uint16_t *flag_values_b;   /* F */
    const void *next;                /* just after flag_values_b */
    const uint16_t *user_param;      /* U */
    const uint8_t *user_area;        /* user_area_size bytes */
    const uint16_t *user_flags;      /* N x U, each 0 or 1; F set */
    const uint16_t *flag_values_a;   /* F */
    const uint16_t *extended_flags;  /* (U + 1) x N, each 0 or 1; X set */
    const uint16_t *extended_values; /* X */
} tamo_model_user_model_v5;

typedef struct tamo_model_v5 {
    tamo_model_header_v5 header;
    tamo_model_configuration_v5 configuration;
    tamo_model_keyword_physical_state_v5 keyword_physical_state;
    tamo_model_user_physical_state_v5 user_physical_state;
    tamo_model_keyword_model_v5 keyword_model;
    tamo_model_user_model_v5 user_model;
} tamo_model_v5;

typedef struct tamo_model {
    tamo_model_global_header global_header;
    tamo_model_v5 version5;
} tamo_model;

/* Decodes a keyword-model image: global header, version dispatch, then the
 * version-5 body at image + 12. Returns 0, 1 (version not 5) or 9. Trusts
 * every offset and count in the image. */
TAMO_API uint32_t tamo_model_decoder(const void *image, tamo_model *model);

/* As tamo_model_decoder for an image of image_size bytes: the same result
 * and record whenever every byte read lies inside the image, otherwise 9
 * without reading past its end (also for images shorter than 12 bytes). */
TAMO_API uint32_t tamo_model_decoder_checked(const void *image, size_t image_size,
                                             tamo_model *model);

/* Copies the 12-byte global header (always), then checks magic and
 * model_size. Returns 0 or 9. */
TAMO_API uint32_t tamo_model_global_header_decoder(const void *image, tamo_model *model);

/* Decodes the version-5 body (image + 12): header, the five sections in
 * order, then the closing check of the keyword names. Returns 0 or 9. */
TAMO_API uint32_t tamo_model_decoder_v5(const void *body, tamo_model_v5 *version5);

/* The section decoders, in the order tamo_model_decoder_v5 runs them. Each
 * takes its section (body + its offset) and the whole version-5 record,
 * fills its own sub-record and returns 0 or 9. Later sections read counts
 * that earlier ones stored. */
TAMO_API uint32_t tamo_model_header_decoder_v5(const void *body, tamo_model_v5 *version5);
TAMO_API uint32_t tamo_model_configuration_decoder_v5(const void *section, tamo_model_v5 *version5);
TAMO_API uint32_t tamo_model_keyword_physical_state_decoder_v5(const void *section,
                                                               tamo_model_v5 *version5);
TAMO_API uint32_t tamo_model_user_physical_state_decoder_v5(const void *section,
                                                            tamo_model_v5 *version5);
/* Keyword-model section. A name_length[0] of 0 is accepted; the closing
 * name check then takes the text of name 0 as empty and looks for the
 * marker one byte before each later name. A link of -32768 indexes
 * pool_b[32768]. */
TAMO_API uint32_t tamo_model_keyword_model_decoder_v5(const void *section, tamo_model_v5 *version5);
TAMO_API uint32_t tamo_model_user_model_decoder_v5(const void *section, tamo_model_v5 *version5);

TAMO_END_DECLS

#endif /* TAMO_MODEL_H */
