// Temporary driver until the real command-line front end lands; delete this file then.
#include "app/app.h"

#include <cstdio>

int ombrask_main(int, char*[]) {
    fputs("Failed\n", stdout);
    return 1;
}
