// SPDX-License-Identifier: Apache-2.0
/* Prints the version the shared library's build records carry, as
 * "<major>.<minor>.<patch> <tarnwell build id>". */
#include <stdio.h>

#include <tamo/platform.h>

int main(void) {
    const tamo_build_property *p = &shared_lib_build_property;
    printf("%u.%u.%u %s\n", (unsigned)p->version_major, (unsigned)p->version_minor,
           (unsigned)p->version_patch, shared_lib_tarnwell_build_id);
    return 0;
}
