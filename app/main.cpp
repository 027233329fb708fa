#include "app/App.h"

#include <cstdlib>

wxIMPLEMENT_APP_NO_MAIN(App);

int main(int argc, char** argv) {
  // OpenGL extension lookup and the video overlay need X11.
  setenv("GDK_BACKEND", "x11", 0);
  return wxEntry(argc, argv);
}
