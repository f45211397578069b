/*
 * cursor_shown: prints "shown" when the pointer's cursor, as the X server draws it now,
 * has a visible pixel, and "hidden" when every pixel is see-through (the invisible cursor
 * a program puts on its window to hide the pointer).
 */
#include <stdio.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

int main(void)
{
    Display *display = XOpenDisplay(NULL);
    if (display == NULL) {
        fprintf(stderr, "cursor_shown: cannot open the display\n");
        return 1;
    }
    XFixesCursorImage *cursor = XFixesGetCursorImage(display);
    if (cursor == NULL) {
        fprintf(stderr, "cursor_shown: the server gives no cursor image\n");
        return 1;
    }
    int shown = 0;
    for (int i = 0; i < cursor->width * cursor->height; i++)
        if ((cursor->pixels[i] >> 24) & 0xFF)
            shown = 1;
    puts(shown ? "shown" : "hidden");
    XFree(cursor);
    XCloseDisplay(display);
    return 0;
}
