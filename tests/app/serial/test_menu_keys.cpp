// The menu commands' keys pressed for real (the X server's test extension, as
// a keyboard would), with the focus in a text input, in the time field and on
// a button: each key reaches its command wherever the focus is, and the keys
// that open the menus still open them.

#include "app/MainFrameFixture.h"
#include "app/MyTimeCtrl.h"

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

namespace {

using testsupport::pumpEvents;

struct Key {
  int code;
  int modifiers;
  const char* name;
};

// The keys of the menu commands, as their labels give them.
struct CommandKey {
  Key key;
  int id;
};
const CommandKey kCommandKeys[] = {
    {{'e', wxMOD_ALT, "Alt+E"}, ID_EXPORT_TO_EXCEL}, {{'x', wxMOD_ALT, "Alt+X"}, ID_QUIT},
    {{'n', wxMOD_ALT, "Alt+N"}, ID_PHYSICIAN_NUMBER}, {{'c', wxMOD_ALT, "Alt+C"}, ID_CHANGE_NAME},
    {{'b', wxMOD_ALT, "Alt+B"}, ID_BACKGROUND_COLOUR}, {{'f', wxMOD_ALT, "Alt+F"}, ID_FONT_COLOUR},
    {{'a', wxMOD_CONTROL, "Ctrl+A"}, ID_ABOUT},
};

class MenuKeysTest : public apptest::MainFrameTest {
 protected:
  void SetUp() override {
    MainFrameTest::SetUp();
    // The commands are only counted here: none of them runs.
    for (const CommandKey& c : kCommandKeys)
      frame_->Bind(wxEVT_MENU, [this](wxCommandEvent& event) { commands_.push_back(event.GetId()); }, c.id);
    frame_->Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& event) {
      wxMenuBar* bar = frame_->GetMenuBar();
      for (size_t i = 0; i < bar->GetMenuCount(); ++i)
        if (bar->GetMenu(i) == event.GetMenu()) opened_.push_back(bar->GetMenuLabelText(i).utf8_string());
      event.Skip();
    });
    frame_->showNameInput();  // a text input and a button
    time_ = new MyTimeCtrl(frame_->inputPanel, wxID_ANY, "05:30:00 PM");
    frame_->inputSizer->Add(time_, 0, wxEXPAND);
    frame_->inputPanel->Layout();
    frame_->Raise();
    ASSERT_TRUE(pumpEvents(5000, [&] { return frame_->IsActive(); })) << "the window does not get the focus";
  }

  // Puts the focus on `window` and waits until it has it.
  void focus(wxWindow* window) {
    if (!frame_->IsActive()) frame_->Raise();
    window->SetFocus();
    ASSERT_TRUE(pumpEvents(3000, [&] { return frame_->IsActive() && wxWindow::FindFocus() == window; }))
        << "the focus does not reach " << window->GetName();
  }

  // Presses the key as a keyboard would and lets the window handle it; waits
  // up to `ms` for something to happen.
  void press(const Key& key, int ms = 1500) {
    wxUIActionSimulator keyboard;
    keyboard.Char(key.code, key.modifiers);
    const std::size_t before = commands_.size() + opened_.size();
    pumpEvents(ms, [&] { return commands_.size() + opened_.size() > before; });
    pumpEvents(100);
  }

  // Closes an open menu.
  void closeMenu() {
    wxUIActionSimulator keyboard;
    keyboard.Char(WXK_ESCAPE);
    pumpEvents(300);
  }

  void commandKeysReachTheirCommands(wxWindow* target) {
    for (const CommandKey& c : kCommandKeys) {
      focus(target);
      commands_.clear();
      opened_.clear();
      press(c.key);
      EXPECT_EQ(commands_, std::vector<int>{c.id}) << c.key.name << " with the focus on " << target->GetName();
      EXPECT_TRUE(opened_.empty()) << c.key.name << " opened the menu " << opened_.front();
      if (!opened_.empty()) closeMenu();
    }
  }

  void menuKeysOpenTheMenus(wxWindow* target) {
    const struct {
      Key key;
      const char* menu;
    } keys[] = {{{WXK_F10, wxMOD_NONE, "F10"}, "File"}, {{'s', wxMOD_ALT, "Alt+S"}, "Settings"},
                {{'h', wxMOD_ALT, "Alt+H"}, "Help"}};
    for (const auto& k : keys) {
      focus(target);
      commands_.clear();
      opened_.clear();
      press(k.key);
      EXPECT_EQ(opened_, std::vector<std::string>{k.menu}) << k.key.name << " with the focus on " << target->GetName();
      EXPECT_TRUE(commands_.empty()) << k.key.name;
      closeMenu();
    }
  }

  MyTimeCtrl* time_ = nullptr;
  std::vector<int> commands_;
  std::vector<std::string> opened_;
};

TEST_F(MenuKeysTest, InATextInput) {
  wxWindow* input = testsupport::findChild(frame_->inputPanel, "NAME_INPUT");
  ASSERT_NE(input, nullptr);
  commandKeysReachTheirCommands(input);
  menuKeysOpenTheMenus(input);
}

TEST_F(MenuKeysTest, InTheTimeField) {
  for (long field : {0L, 3L}) {  // the hours, the minutes
    SCOPED_TRACE(field == 0 ? "hours" : "minutes");
    focus(time_->text);
    time_->text->SetSelection(field, field + 2);
    commandKeysReachTheirCommands(time_->text);
    menuKeysOpenTheMenus(time_->text);
    EXPECT_EQ(time_->getValue(), "05:30:00 PM") << "no key edited the time";
  }
}

TEST_F(MenuKeysTest, OnAButton) {
  wxWindow* button = testsupport::findChild(frame_->inputPanel, "SUBMIT_BUTTON");
  ASSERT_NE(button, nullptr);
  commandKeysReachTheirCommands(button);
  menuKeysOpenTheMenus(button);
}

}  // namespace
