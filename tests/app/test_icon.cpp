// The program's face to the desktop: the window's icon and the About box.

#include "MainFrameFixture.h"

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::pumpEvents;

// GTK's own view of the windows, looked up at run time (the tests are not
// built against GTK's headers).
template <class F>
F gtk(const char* name) {
  auto f = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
  EXPECT_NE(f, nullptr) << name;
  return f;
}

struct GList {
  void* data;
  GList* next;
  GList* prev;
};

using DesktopFaceTest = apptest::MainFrameTest;

TEST_F(DesktopFaceTest, TheWindowHasTheProgramsIconInSeveralSizes) {
  const auto iconList = gtk<GList* (*)(void*)>("gtk_window_get_icon_list");
  const auto width = gtk<int (*)(void*)>("gdk_pixbuf_get_width");
  const auto freeList = gtk<void (*)(GList*)>("g_list_free");
  ASSERT_TRUE(iconList && width && freeList);
  // The toolkit hands the icons to the window once the window manager has it.
  pumpEvents(3000, [&] {
    GList* list = iconList(frame_->GetHandle());
    freeList(list);
    return list != nullptr;
  });
  GList* icons = iconList(frame_->GetHandle());
  std::vector<int> sizes;
  for (GList* i = icons; i; i = i->next) sizes.push_back(width(i->data));
  freeList(icons);
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

// The About box shows the program's icon (not the toolkit's "image missing"),
// its version, what it is for, its copyright and its licence.
TEST_F(DesktopFaceTest, TheAboutBoxIsFilledAsADesktopProgramsIs) {
  const auto toplevels = gtk<GList* (*)()>("gtk_window_list_toplevels");
  const auto isA = gtk<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
  const auto aboutType = gtk<unsigned long (*)()>("gtk_about_dialog_get_type");
  const auto logo = gtk<void* (*)(void*)>("gtk_about_dialog_get_logo");
  const auto width = gtk<int (*)(void*)>("gdk_pixbuf_get_width");
  const auto freeList = gtk<void (*)(GList*)>("g_list_free");
  using Text = const char* (*)(void*);
  const auto name = gtk<Text>("gtk_about_dialog_get_program_name");
  const auto version = gtk<Text>("gtk_about_dialog_get_version");
  const auto comments = gtk<Text>("gtk_about_dialog_get_comments");
  const auto copyright = gtk<Text>("gtk_about_dialog_get_copyright");
  const auto licence = gtk<Text>("gtk_about_dialog_get_license");
  const auto hide = gtk<void (*)(void*)>("gtk_widget_hide");
  ASSERT_TRUE(toplevels && isA && aboutType && logo && width && freeList && name && version && comments && copyright &&
              licence && hide);

  wxCommandEvent about(wxEVT_MENU, ID_ABOUT);
  frame_->ProcessWindowEvent(about);
  void* dialog = nullptr;
  pumpEvents(3000, [&] {
    GList* windows = toplevels();
    for (GList* w = windows; w && !dialog; w = w->next)
      if (isA(w->data, aboutType())) dialog = w->data;
    freeList(windows);
    return dialog != nullptr;
  });
  ASSERT_NE(dialog, nullptr) << "no About box";
  pumpEvents(200);
  ASSERT_NE(logo(dialog), nullptr) << "the box shows no icon of the program";
  EXPECT_GE(width(logo(dialog)), 64);
  EXPECT_STREQ(name(dialog), "Parlex");
  EXPECT_STREQ(version(dialog), PARLEX_VERSION);
  EXPECT_STRNE(comments(dialog) ? comments(dialog) : "", "");
  const std::string rights = copyright(dialog) ? copyright(dialog) : "";
  EXPECT_NE(rights.find("Velstra"), std::string::npos) << rights;
  EXPECT_NE(rights.find("Copyright"), std::string::npos) << rights;
  EXPECT_STRNE(licence(dialog) ? licence(dialog) : "", "");
  hide(dialog);
  pumpEvents(50);
}

}  // namespace
