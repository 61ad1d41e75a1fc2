// The X side of a desktop the window tests need without a desktop:
//   bare_window WIDTH HEIGHT  a bare window, as xscreensaver makes one for a
//                             hack: prints its id in hexadecimal and keeps it
//                             open until standard input closes or it is killed
//   bare_window close ID      asks window ID to close, as a window manager's
//                             close button does (WM_DELETE_WINDOW)
#include <X11/Xlib.h>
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

}  // namespace

int main(int argc, char** argv) {
  bool close = argc == 3 && strcmp(argv[1], "close") == 0;
  if (argc != 3) {
    fputs("usage: bare_window WIDTH HEIGHT | bare_window close ID\n", stderr);
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    fputs("bare_window: cannot open the display\n", stderr);
    return 1;
  }
  int code = close ? Close(display, strtoul(argv[2], nullptr, 0)) : Open(display, atoi(argv[1]), atoi(argv[2]));
  XCloseDisplay(display);
  return code;
}
