// The main window built in the test's own process, where its fonts, icon and tab order can be
// read directly (another process cannot read our GDI objects).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Application.h"
#include "BatchScripts.h"
#include "FileNames.h"
#include "Mainform.h"

namespace {

class MainWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ui::application.Initialize();
    ui::application.SetTitle(quorvane::kApplicationTitle);
  }
  quorvane::TfrmMain form;
};

LOGFONTA FontOf(HWND window) {
  LOGFONTA font{};
  HFONT handle = reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0));
  EXPECT_NE(handle, nullptr);
  if (handle) GetObjectA(handle, sizeof font, &font);
  return font;
}

TEST_F(MainWindow, ControlsCarryTheFormFontAndTheRadioButtonsItsBoldVariant) {
  struct Case { ui::WinControl* control; bool bold; } cases[] = {
      {&form.GroupBox2, false},  {&form.rbtnStandard, true}, {&form.rbtnPortable, true},
      {&form.GroupBox1, false},  {&form.EditDirectory, false}, {&form.btnBrowse, false},
      {&form.Button1, false},    {&form.Button2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control->Name());
    const LOGFONTA font = FontOf(c.control->Handle());
    EXPECT_STREQ(font.lfFaceName, "MS Sans Serif");
    EXPECT_EQ(font.lfHeight, -11);
    EXPECT_EQ(font.lfWeight, c.bold ? FW_BOLD : FW_NORMAL);
    EXPECT_FALSE(font.lfItalic);
  }
}

TEST_F(MainWindow, HasTheIconAndTheClassOfItsForm) {
  char className[64] = {};
  GetClassNameA(form.Handle(), className, sizeof className);
  EXPECT_STREQ(className, "TfrmMain");
  HICON icon = reinterpret_cast<HICON>(GetClassLongPtrA(form.Handle(), GCLP_HICON));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP colour{};
  GetObjectA(info.hbmColor, sizeof colour, &colour);
  EXPECT_EQ(colour.bmWidth, 32);
  EXPECT_EQ(colour.bmHeight, 32);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  EXPECT_NE(GetClassLongPtrA(form.Handle(), GCLP_HICONSM), 0u);
}

TEST_F(MainWindow, TabOrderVisitsTheCheckedRadioButtonOnly) {
  auto names = [&] {
    std::vector<std::string> list;
    for (ui::WinControl* control : form.TabOrderList()) list.push_back(control->Name());
    return list;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"Button1", "Button2", "rbtnStandard", "EditDirectory", "btnBrowse"}));
  SendMessageA(form.rbtnPortable.Handle(), BM_CLICK, 0, 0);
  EXPECT_TRUE(form.rbtnPortable.Checked());
  EXPECT_FALSE(form.rbtnStandard.Checked());
  EXPECT_EQ(names(), (std::vector<std::string>{"Button1", "Button2", "rbtnPortable", "EditDirectory", "btnBrowse"}));
}

TEST_F(MainWindow, BannerFillsTheTopAndLabelsKeepTheirPlaces) {
  const RECT banner = form.Image2.BoundsRect();
  EXPECT_EQ(banner.left, 0);
  EXPECT_EQ(banner.top, 0);
  EXPECT_EQ(banner.right, 497);
  EXPECT_EQ(banner.bottom, 57);
  EXPECT_EQ(form.Label4.Parent(), &form.GroupBox2);
  EXPECT_EQ(form.Label5.Parent(), &form.GroupBox2);
  EXPECT_EQ(form.Label6.Parent(), nullptr);
  EXPECT_EQ(form.Label2.Caption(), "Quorvane v1.6 [07.12.2007]");
}

// The greyed credit line is the program's own text, the one quorv_ogg.bat prints too.
TEST_F(MainWindow, CreditLineIsTheScriptsCreditWithoutAnAddress) {
  EXPECT_EQ(form.Label6.Caption(), quorvane::kMakerCreditText);
  EXPECT_EQ(form.Label6.Caption().find('@'), std::string::npos);
}

TEST_F(MainWindow, FormCreateShowsTheProgramsOwnFolder) {
  form.FormCreate();
  EXPECT_EQ(form.EditDirectory.Text(), ui::ExtractFileDir(ui::ProgramFileName()));
}

}  // namespace
