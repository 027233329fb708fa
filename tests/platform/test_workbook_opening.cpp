// A written workbook is opened with the desktop's program for workbooks; when
// the desktop has none (a stock Debian without an office suite), the patient
// is told where the file was saved.
//
// Each case runs in a process of its own whose desktop is made of folders of
// the test (its programs and its choice of default programs), so that nothing
// of this machine's desktop counts: the desktop's lists are read once per
// process.

#include "platform/Automation.h"
#include "platform/Spreadsheet.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <wx/defs.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace au = platform::automation;
namespace fs = std::filesystem;
using au::Variant;

namespace {

const char* const kWorkbookType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The folder of one case, which holds the desktop's folders and is the
// working directory: made by the test's process, which points the desktop's
// variables at it, and found again by the process the case runs in (which runs
// the test from its start).
class CaseDesktop {
 public:
  CaseDesktop() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new process reads the desktop anew
    if (const char* dir = std::getenv(kVariable)) {
      root_ = dir;
    } else {
      temp_.emplace();
      root_ = temp_->path();
      const std::string r = root_.string();
      set(kVariable, r);
      set("XDG_DATA_HOME", r + "/data");
      set("XDG_DATA_DIRS", r + "/data");
      set("XDG_CONFIG_HOME", r + "/config");
      set("XDG_CONFIG_DIRS", r + "/config-dirs");
    }
    for (const char* folder : {"data/applications", "config", "config-dirs"}) fs::create_directories(root_ / folder);
    cwd_.emplace(root_);
  }
  ~CaseDesktop() {
    cwd_.reset();
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }

  std::string file(const std::string& name) const { return (root_ / name).string(); }

  // A program of the desktop, the default one for workbooks.
  void installViewer(const std::string& program) const {
    testsupport::writeFile(file("data/applications/sheet-viewer.desktop"),
                           "[Desktop Entry]\nType=Application\nName=Sheet viewer\nExec=" + program +
                               " %f\nMimeType=" + kWorkbookType + ";\n");
    testsupport::writeFile(file("config/mimeapps.list"),
                           std::string("[Default Applications]\n") + kWorkbookType + "=sheet-viewer.desktop\n");
  }

 private:
  static constexpr const char* kVariable = "PARLEX_TEST_DESKTOP";

  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    setenv(name, value.c_str(), 1);
  }

  std::optional<testsupport::TempDir> temp_;
  fs::path root_;
  std::optional<testsupport::ScopedCwd> cwd_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Exports one workbook as the program does (its Visible put writes and opens
// it) and returns the file written.
std::string exportWorkbook(std::vector<testsupport::MessageBoxRecorder::Box>& boxes) {
  unsetenv("PARLEX_EXPORT_NO_OPEN");
  testsupport::MessageBoxRecorder recorder;
  std::shared_ptr<au::Dispatch> app = platform::spreadsheet::createApplication();
  au::DispId id = au::DISPID_UNKNOWN;
  au::DispParams none;
  Variant books;
  app->getIDsOfNames(u"Workbooks", id);
  app->invoke(id, au::DISPATCH_PROPERTYGET, none, &books);
  Variant book;
  books.pdispVal->getIDsOfNames(u"Add", id);
  books.pdispVal->invoke(id, au::DISPATCH_PROPERTYGET, none, &book);
  au::DispParams visible;
  visible.args.push_back(Variant::i4(1));
  visible.namedArgs.push_back(au::DISPID_PROPERTYPUT);
  app->getIDsOfNames(u"Visible", id);
  if (au::failed(app->invoke(id, au::DISPATCH_PROPERTYPUT, visible, nullptr))) std::cerr << "Visible failed\n";
  boxes = recorder.boxes();
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator("Exports")) files.push_back(fs::absolute(e.path()));
  return files.size() == 1 ? files[0].string() : "";
}

// Ends the case's process: 0 when `ok`, else 1 after saying why.
[[noreturn]] void endCase(bool ok, const std::string& why) {
  if (!ok) std::cerr << why << std::endl;
  std::_Exit(ok ? 0 : 1);
}

TEST(WorkbookOpening, WithoutAProgramForWorkbooksTheBoxSaysWhereTheFileIs) {
  CaseDesktop desktop;
  EXPECT_EXIT(
      {
        std::vector<testsupport::MessageBoxRecorder::Box> boxes;
        const std::string file = exportWorkbook(boxes);
        const std::string expected =
            "The workbook was saved as \"" + file + "\", but no program to open it was found.";
        endCase(!file.empty() && boxes.size() == 1 && boxes[0].message == expected &&
                    boxes[0].style == (wxOK | wxICON_INFORMATION),
                boxes.empty() ? "no box was shown" : "box: " + boxes[0].message);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(WorkbookOpening, AProgramThatCannotBeStartedIsNoProgram) {
  CaseDesktop desktop;
  desktop.installViewer(desktop.file("no-such-viewer"));
  EXPECT_EXIT(
      {
        std::vector<testsupport::MessageBoxRecorder::Box> boxes;
        const std::string file = exportWorkbook(boxes);
        endCase(!file.empty() && boxes.size() == 1 &&
                    boxes[0].message.rfind("The workbook was saved as \"" + file + "\"", 0) == 0,
                boxes.empty() ? "no box was shown" : "box: " + boxes[0].message);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(WorkbookOpening, TheDesktopsProgramForWorkbooksOpensTheFile) {
  CaseDesktop desktop;
  const std::string viewer = desktop.file("viewer");
  const std::string opened = desktop.file("opened.txt");
  // It writes the file it is given, under a name of its own first.
  testsupport::writeProgram(viewer, "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + ".part'\nmv '" + opened +
                                        ".part' '" + opened + "'\n");
  desktop.installViewer(viewer);
  EXPECT_EXIT(
      {
        std::vector<testsupport::MessageBoxRecorder::Box> boxes;
        const std::string file = exportWorkbook(boxes);
        for (int i = 0; i < 3000 && !fs::exists(opened); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        endCase(boxes.empty() && !file.empty() && testsupport::readFile(opened) == file,
                boxes.empty() ? "opened: \"" + testsupport::readFile(opened) + "\" instead of " + file
                              : "box: " + boxes[0].message);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
