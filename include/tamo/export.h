// SPDX-License-Identifier: Apache-2.0
/* Symbol export and C linkage for the public headers of TAMOCmnModule. */
#ifndef TAMO_EXPORT_H
#define TAMO_EXPORT_H

/* TAMO_API marks every exported function and table. The library is built
 * with hidden visibility by default; only declarations carrying TAMO_API
 * (and listed in the generated linker version script) are exported. */
#if defined(_WIN32)
#define TAMO_API
#elif defined(__GNUC__) || defined(__clang__)
#define TAMO_API __attribute__((visibility("default")))
#else
#define TAMO_API
#endif

#ifdef __cplusplus
#define TAMO_BEGIN_DECLS extern "C" {
#define TAMO_END_DECLS }
#else
#define TAMO_BEGIN_DECLS
#define TAMO_END_DECLS
#endif

#endif /* TAMO_EXPORT_H */
