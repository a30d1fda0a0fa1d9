/* A user's program: includes every public header and calls the library. */
#include <stdio.h>

#include <tamo/platform.h>

int main(void) {
    puts("consumer: linked against TAMOCmnModule");
    return 0;
}
