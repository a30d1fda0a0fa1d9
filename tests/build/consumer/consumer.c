// SPDX-License-Identifier: Apache-2.0
/* A user's program: includes every public header and calls the library. */
#include <stdio.h>

#include <tamo/model.h>
#include <tamo/platform.h>

int main(void) {
    /* Too short to hold even the global header: the checked decoder refuses. */
    const unsigned char tiny[4] = {0x01, 0x36, 0x78, 0x54};
    tamo_model model;
    uint32_t rc = tamo_model_decoder_checked(tiny, sizeof tiny, &model);
    if (rc != TAMO_MODEL_MALFORMED) {
        printf("consumer: tamo_model_decoder_checked gave %u, expected 9\n", (unsigned)rc);
        return 1;
    }
    puts("consumer: linked against TAMOCmnModule");
    return 0;
}
