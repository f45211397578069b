// The programs' standard output.
#include <stdio.h>
#include "host.h"

void send_lines_at_once(void)
{
    // Before anything is written: a stream's buffering may only be set then.
    setvbuf(stdout, NULL, _IOLBF, 0);
}
