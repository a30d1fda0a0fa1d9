/* TAMOCmnModule platform support: scratch memory manager, cache hints and
 * build identification.
 *
 * The copy and fill routines the library uses internally are not part of
 * this interface and are never exported, so loading the library cannot
 * replace the C library's memset or memcpy in the host process. */
#ifndef TAMO_PLATFORM_H
#define TAMO_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "tamo/export.h"

TAMO_BEGIN_DECLS

TAMO_END_DECLS

#endif /* TAMO_PLATFORM_H */
