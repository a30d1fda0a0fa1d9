/* SPDX-License-Identifier: Apache-2.0 */
/* A qemu TCG plugin that counts the guest instructions executed inside
 * given address ranges, between the first entries of a begin and an end
 * address (the firmware's markers around the measured calls).
 *
 *   qemu-system-arm ... -plugin insn_count.so,ranges=FILE,begin=HEX,end=HEX,out=FILE
 *
 * FILE holds one range a line, "START END NAME" (hexadecimal, END past the
 * last byte, sorted by START, not overlapping); the output one line a range
 * that ran, "COUNT NAME", and "COUNT (elsewhere)" for the rest. Counting is
 * an inline add per instruction, so the figures are exact and do not depend
 * on the host.
 *
 * Debian's qemu is built with plugin support but ships no plugin header:
 * the few entry points of the version-1 API (qemu 7.2) used here are
 * declared below. */
#include <inttypes.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- the part of qemu-plugin.h (API version 1) this plugin uses ---- */
typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
typedef struct qemu_info_t qemu_info_t;
enum qemu_plugin_cb_flags { QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_CB_R_REGS, QEMU_PLUGIN_CB_RW_REGS };
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*qemu_plugin_vcpu_udata_cb_t)(unsigned int vcpu_index, void *userdata);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void *userdata);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
uint64_t qemu_plugin_insn_vaddr(const struct qemu_plugin_insn *insn);
void qemu_plugin_register_vcpu_insn_exec_inline(struct qemu_plugin_insn *insn, enum qemu_plugin_op op, void *ptr,
                                                uint64_t imm);
void qemu_plugin_register_vcpu_insn_exec_cb(struct qemu_plugin_insn *insn, qemu_plugin_vcpu_udata_cb_t cb,
                                            enum qemu_plugin_cb_flags flags, void *userdata);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void *userdata);
void qemu_plugin_outs(const char *string);
#define QEMU_PLUGIN_EXPORT __attribute__((visibility("default")))
/* --------------------------------------------------------------------- */

QEMU_PLUGIN_EXPORT int qemu_plugin_version = 1;

struct range {
    uint64_t start, end;
    char *name;
};

static struct range *ranges;
static size_t n_ranges;
/* counts[n_ranges] is everything outside the ranges. */
static uint64_t *counts, *at_begin, *result;
static uint64_t begin_addr, end_addr;
static bool began, ended;
static char *out_path;

static size_t find(uint64_t addr) {
    size_t lo = 0, hi = n_ranges;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (addr < ranges[mid].start)
            hi = mid;
        else if (addr >= ranges[mid].end)
            lo = mid + 1;
        else
            return mid;
    }
    return n_ranges;
}

static void on_begin(unsigned int vcpu, void *data) {
    (void)vcpu, (void)data;
    if (began) return;
    began = true;
    memcpy(at_begin, counts, (n_ranges + 1) * sizeof *counts);
}

static void on_end(unsigned int vcpu, void *data) {
    (void)vcpu, (void)data;
    if (!began || ended) return;
    ended = true;
    for (size_t i = 0; i <= n_ranges; ++i) result[i] = counts[i] - at_begin[i];
}

static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb *tb) {
    (void)id;
    const size_t n = qemu_plugin_tb_n_insns(tb);
    for (size_t i = 0; i < n; ++i) {
        struct qemu_plugin_insn *insn = qemu_plugin_tb_get_insn(tb, i);
        const uint64_t addr = qemu_plugin_insn_vaddr(insn);
        /* The markers first, so that an instruction's own count falls
         * after the begin snapshot and before the end one. */
        if (addr == begin_addr) qemu_plugin_register_vcpu_insn_exec_cb(insn, on_begin, QEMU_PLUGIN_CB_NO_REGS, NULL);
        if (addr == end_addr) qemu_plugin_register_vcpu_insn_exec_cb(insn, on_end, QEMU_PLUGIN_CB_NO_REGS, NULL);
        qemu_plugin_register_vcpu_insn_exec_inline(insn, QEMU_PLUGIN_INLINE_ADD_U64, &counts[find(addr)], 1);
    }
}

static void write_counts(qemu_plugin_id_t id, void *data) {
    (void)id, (void)data;
    FILE *f = fopen(out_path, "w");
    if (f == NULL) {
        qemu_plugin_outs("insn_count: cannot write the output file\n");
        return;
    }
    if (!ended) fprintf(f, "# the end marker never ran\n");
    for (size_t i = 0; i <= n_ranges; ++i)
        if (result[i] != 0) fprintf(f, "%" PRIu64 " %s\n", result[i], i < n_ranges ? ranges[i].name : "(elsewhere)");
    fclose(f);
}

static int load_ranges(const char *path) {
    FILE *f = fopen(path, "r");
    if (f == NULL) return -1;
    size_t cap = 0;
    char line[4096], name[4000];
    while (fgets(line, sizeof line, f)) {
        uint64_t s, e;
        if (sscanf(line, "%" SCNx64 " %" SCNx64 " %3999s", &s, &e, name) != 3) continue;
        if (n_ranges == cap) {
            cap = cap ? 2 * cap : 1024;
            ranges = realloc(ranges, cap * sizeof *ranges);
            if (ranges == NULL) return -1;
        }
        ranges[n_ranges].start = s;
        ranges[n_ranges].end = e;
        ranges[n_ranges].name = strdup(name);
        ++n_ranges;
    }
    fclose(f);
    return 0;
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t *info, int argc, char **argv) {
    (void)info;
    const char *ranges_path = NULL;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "ranges=", 7) == 0) ranges_path = argv[i] + 7;
        else if (strncmp(argv[i], "out=", 4) == 0) out_path = strdup(argv[i] + 4);
        else if (strncmp(argv[i], "begin=", 6) == 0) begin_addr = strtoull(argv[i] + 6, NULL, 16);
        else if (strncmp(argv[i], "end=", 4) == 0) end_addr = strtoull(argv[i] + 4, NULL, 16);
    }
    if (ranges_path == NULL || out_path == NULL || load_ranges(ranges_path) != 0) {
        qemu_plugin_outs("insn_count: needs ranges=FILE (readable), begin=, end= and out=FILE\n");
        return -1;
    }
    counts = calloc(n_ranges + 1, sizeof *counts);
    at_begin = calloc(n_ranges + 1, sizeof *counts);
    result = calloc(n_ranges + 1, sizeof *counts);
    if (counts == NULL || at_begin == NULL || result == NULL) return -1;
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_atexit_cb(id, write_counts, NULL);
    return 0;
}
