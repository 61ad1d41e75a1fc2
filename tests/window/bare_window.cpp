// The X side of a desktop the window tests need without a desktop:
//   bare_window WIDTH HEIGHT  a bare window, as xscreensaver makes one for a
//                             hack: prints its id in hexadecimal and keeps it
//                             open until standard input closes or it is killed
//   bare_window close ID      asks window ID to close, as a window manager's
//                             close button does (WM_DELETE_WINDOW)
//   bare_window dots ID X Y COUNT MS
//                             the colour of one dot of window ID (or of the
//                             root window: "root"), COUNT times
//                             MS milliseconds apart, a line "R G B" each (0..255),
//                             quicker than a screenshot
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

int Open(Display* display, int width, int height) {
  int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width, height, 0,
                                      BlackPixel(display, screen), BlackPixel(display, screen));
  XMapWindow(display, window);
  XSync(display, False);
  printf("0x%lx\n", window);
  fflush(stdout);
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}

int Close(Display* display, Window window) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  return 0;
}

int Dots(Display* display, Window window, int x, int y, int count, int ms) {
  for (int i = 0; i < count; ++i) {
    XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 1;
    unsigned long pixel = XGetPixel(image, 0, 0);
    printf("%lu %lu %lu\n", (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    XDestroyImage(image);
    usleep(static_cast<useconds_t>(ms) * 1000);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool close = argc == 3 && strcmp(argv[1], "close") == 0;
  bool dots = argc == 7 && strcmp(argv[1], "dots") == 0;
  if (argc != 3 && !dots) {
    fputs("usage: bare_window WIDTH HEIGHT | bare_window close ID | bare_window dots ID|root X Y COUNT MS\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    fputs("bare_window: cannot open the display\n", stderr);
    return 1;
  }
  if (dots) {
    Window window = strcmp(argv[2], "root") == 0 ? DefaultRootWindow(display) : strtoul(argv[2], nullptr, 0);
    int code = Dots(display, window, atoi(argv[3]), atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));
    XCloseDisplay(display);
    return code;
  }
  int code = close ? Close(display, strtoul(argv[2], nullptr, 0)) : Open(display, atoi(argv[1]), atoi(argv[2]));
  XCloseDisplay(display);
  return code;
}
