// SPDX-License-Identifier: Apache-2.0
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
    int16_t link; /* when negative, -link indexes pool_b */
    uint16_t extra;
    uint16_t value; /* below 16384 */
    uint16_t state; /* at most the keyword physical-state count */
} tamo_model_pool_a_entry;

typedef struct tamo_model_keyword_model_v5 {
    uint32_t tag; /* 0x64159388 */
    int16_t names_size;
    uint16_t aux_value;
    uint64_t aux_block;
    const uint16_t *lower_bound;   /* N */
    const uint16_t *upper_bound;   /* N */
    const uint16_t *name_length;   /* N */
    const uint8_t *names;          /* names_size bytes */
    const uint16_t *param_a;       /* N */
    const uint16_t *keyword_table; /* N x keyword_table_length */
    const uint16_t *param_b;       /* N */
    const uint16_t *count_a;       /* N each */
    const uint16_t *count_b;
    const uint16_t *count_c;
    const uint16_t *count_d;
    const uint16_t *count_e;
    const tamo_model_pool_a_entry *pool_a; /* A entries */
    const int16_t *pool_b;                 /* B */
    const uint16_t *pool_c;                /* C */
    const uint16_t *pool_d;                /* D */
    const uint8_t *pool_e;                 /* E entries of 16 bytes, a u16 first */
    const uint16_t *param_c;               /* N */
    const int16_t *state_ref_count;        /* N */
    const uint16_t *state_ref;             /* N */
    const uint8_t *keyword_entry;          /* N entries of 8 bytes, a u16 first */
    const void *next;                      /* just after param_d */
    const uint16_t *param_d;               /* N */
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
TAMO_API uint32_t tamo_model_decoder_checked(const void *image, size_t image_size, tamo_model *model);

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
TAMO_API uint32_t tamo_model_keyword_physical_state_decoder_v5(const void *section, tamo_model_v5 *version5);
TAMO_API uint32_t tamo_model_user_physical_state_decoder_v5(const void *section, tamo_model_v5 *version5);
/* Keyword-model section. A name_length[0] of 0 is accepted; the closing
 * name check then takes the text of name 0 as empty and looks for the
 * marker one byte before each later name. A link of -32768 indexes
 * pool_b[32768]. */
TAMO_API uint32_t tamo_model_keyword_model_decoder_v5(const void *section, tamo_model_v5 *version5);
TAMO_API uint32_t tamo_model_user_model_decoder_v5(const void *section, tamo_model_v5 *version5);

/* ======================================================================
 * Acoustic-context model, format version 2
 * ====================================================================== */

/* The 32-byte header; every section offset counts from the image start. */
typedef struct acd_model_header {
    uint32_t word_0;
    uint32_t word_1;
    uint32_t version; /* 2 */
    uint32_t configuration_offset;
    uint32_t detection_physical_state_offset;
    uint32_t change_physical_state_offset;
    uint32_t sound_model_offset;
    uint32_t word_7; /* copied, not used */
} acd_model_header;

/* The 32-byte configuration block, as it stands in the image. */
typedef struct acd_model_configuration {
    uint32_t config_word;
    uint32_t kind_mask;    /* OR of every group_kind */
    uint16_t group_count;  /* G */
    uint16_t row_length_a; /* entries per group in row_table_a, not 0 */
    uint16_t row_length_b; /* entries per group in row_table_b, not 0 */
    uint8_t rest[18];
} acd_model_configuration;

typedef struct acd_model_detection_physical_state {
    uint32_t tag;
    uint16_t det_count;
    uint16_t det_entry_count;
    uint32_t det_value_count;
    uint16_t det_param_a;
    uint16_t det_param_b;
    const uint16_t *det_table;  /* det_count, padded to 8 bytes */
    const uint16_t *det_limit;  /* det_count, padded to 8 bytes; bounds group i's index entries */
    const uint8_t *det_entries; /* det_entry_count entries of 16 bytes */
    const uint16_t *det_values; /* det_value_count */
    const void *next;
} acd_model_detection_physical_state;

typedef struct acd_model_change_physical_state {
    uint32_t tag;
    uint16_t state_count; /* bounds the change_list entries */
    uint16_t item_total;
    uint16_t vector_length;
    uint16_t extra_0;
    uint16_t extra_1;
    uint16_t extra_2;
    const uint32_t *items_per_state; /* state_count, padded to 8 bytes */
    const uint32_t *item_words;      /* item_total, padded to 8 bytes */
    const int16_t *item_vectors;     /* item_total vectors, stride vector_length rounded up to 4 */
    const void *next;
} acd_model_change_physical_state;

typedef struct acd_model_sound_model {
    uint32_t tag; /* 0xFBA4CCD0 */
    uint16_t area_size;
    uint16_t aux_value;
    const uint8_t *group_block;    /* G entries of 16 bytes */
    const uint8_t *group_pair_a;   /* G entries of 8 bytes */
    const uint8_t *group_pair_b;   /* G entries of 8 bytes */
    const uint32_t *group_kind;    /* G, each 1, 16 or 256 */
    const uint32_t *group_word_a;  /* G */
    const uint32_t *group_word_b;  /* G */
    const uint16_t *group_param_a; /* G each */
    const uint16_t *group_param_b;
    const uint16_t *group_param_c;
    const uint16_t *group_param_d;
    const uint16_t *group_param_e;
    const uint8_t *area;           /* area_size bytes */
    const uint16_t *row_table_a;   /* G x row_length_a */
    const uint16_t *row_table_b;   /* G x row_length_b */
    const uint16_t *index_count_1; /* G, each non-zero */
    const uint16_t *index_list_1;  /* sum of index_count_1 */
    const uint16_t *index_count_2; /* G, each non-zero */
    const uint16_t *index_list_2;  /* sum of index_count_2 */
    const uint16_t *change_count;  /* G */
    const uint16_t *change_list;   /* sum of change_count */
    const uint16_t *group_param_f; /* G */
    const void *next;
} acd_model_sound_model;

typedef struct acd_model_metainfo {
    uint32_t tag; /* 0xFCACCCDF */
    uint16_t meta_length;
    const uint8_t *meta_data;
} acd_model_metainfo;

typedef struct acd_model {
    acd_model_header header;
    acd_model_configuration configuration;
    acd_model_detection_physical_state detection_physical_state;
    acd_model_change_physical_state change_physical_state;
    acd_model_sound_model sound_model;
    acd_model_metainfo metainfo;
} acd_model;

/* Decodes an acoustic-context image: header (copied whatever the version),
 * configuration, both physical-state sections (located, never checked) and
 * the sound-model section. Returns 0, 2 (version not 2) or 9. Never fills
 * metainfo. Trusts every offset and count in the image. */
TAMO_API uint32_t acd_model_decoder(const void *image, acd_model *model);

/* As acd_model_decoder for an image of image_size bytes: the same result and
 * record whenever every byte read lies inside the image (det_limit entries
 * included), otherwise 9 without reading past its end (also for images
 * shorter than the 32-byte header, whatever their version word). */
TAMO_API uint32_t acd_model_decoder_checked(const void *image, size_t image_size, acd_model *model);

/* The steps of acd_model_decoder, each on its part of the image. */
TAMO_API uint32_t acd_model_header_decoder(const void *image, acd_model *model);          /* 0 or 2 */
TAMO_API uint32_t acd_model_configuration_decoder(const void *section, acd_model *model); /* 0 */
TAMO_API uint32_t acd_model_detection_physical_state_decoder(const void *section, acd_model *model); /* 0 */
TAMO_API uint32_t acd_model_change_physical_state_decoder(const void *section, acd_model *model);    /* 0 */
/* Reads kind_mask, group_count and the row lengths from the configuration
 * copy, det_limit and the change state_count from the physical-state
 * sub-records: fill those first. Returns 0 or 9. */
TAMO_API uint32_t acd_model_sound_model_decoder(const void *section, acd_model *model);
/* The metainfo section, wherever the caller found it. Returns 0 or 9. */
TAMO_API uint32_t acd_model_metainfo_decoder(const void *section, acd_model *model);

TAMO_END_DECLS

#endif /* TAMO_MODEL_H */
