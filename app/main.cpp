#include "app/App.h"

#include <cstdlib>

wxIMPLEMENT_APP_NO_MAIN(App);

int main(int argc, char** argv) {
  // OpenGL extension lookup and the video overlay need X11.
  setenv("GDK_BACKEND", "x11", 0);
  // Scroll bars that show, rather than GTK's overlay indicators, which appear
  // only while the pointer moves over a text: a message longer than its box
  // shows at once that it goes on.
  setenv("GTK_OVERLAY_SCROLLING", "0", 0);
  return wxEntry(argc, argv);
}
