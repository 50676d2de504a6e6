// The main window built in the test's own process, where its fonts, icon and tab order can be
// read directly (another process cannot read our GDI objects). This file is UTF-8, compiled to
// CP1251 like the window layer's texts.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Application.h"
#include "BatchScripts.h"
#include "Jpeg.h"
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

// The expected folder comes from the build (QUORVANE_TEST_PROGRAM_DIR), not from the functions
// the form uses.
TEST_F(MainWindow, FormCreateShowsTheProgramsOwnFolder) {
  const char* expected = std::getenv("QUORVANE_TEST_PROGRAM_DIR");
  ASSERT_NE(expected, nullptr) << "QUORVANE_TEST_PROGRAM_DIR is not set";
  form.FormCreate();
  EXPECT_EQ(form.EditDirectory.Text(), expected);
}

}  // namespace

namespace {

// A small form that records what reaches Windows' default handling.
const ui::FormDef kRecordingForm = {"TRecordingForm", "", 120, 40, "MS Sans Serif", -11, nullptr, 96};
const ui::ComponentDef kRecordingLayout[] = {
    {ui::Kind::Button, "Button1", nullptr, 8, 8, 75, 23, 0, 0, "OK"},
};

class RecordingForm : public ui::Form {
 public:
  RecordingForm() : ui::Form(kRecordingForm, kRecordingLayout, 1) {}
  std::vector<UINT> defaulted;

 protected:
  LRESULT DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam) override {
    defaulted.push_back(message);
    return ui::Form::DefaultHandler(message, wParam, lParam);
  }
};

// Windows frees what it keeps for a window when WM_NCDESTROY reaches its default handling; the
// form lets go of its window only after that.
TEST(FormWindow, EndsWithWmNcDestroyReachingTheDefaultHandler) {
  ui::application.Initialize();
  RecordingForm form;
  HWND window = form.Handle();
  ASSERT_NE(window, nullptr);
  form.Close();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(form.Handle(), nullptr);
  EXPECT_NE(std::find(form.defaulted.begin(), form.defaulted.end(), static_cast<UINT>(WM_NCDESTROY)),
            form.defaulted.end());
}

// The window layer's own errors reach the user's error box like every other text: in Russian.
TEST(WindowLayerErrors, AreWordedInRussian) {
  const unsigned char notJpeg[] = "this is not a picture at all";
  struct Case {
    const char* what;
    std::function<void()> fail;
    std::string startsWith;
  } cases[] = {
      {"empty picture", [&] { ui::DecodeJpeg(notJpeg, 0); }, "Рисунок JPEG пуст"},
      {"no JPEG", [&] { ui::DecodeJpeg(notJpeg, sizeof notJpeg); }, "Ошибка в рисунке JPEG: "},
      {"missing component", [] { quorvane::TfrmMain form; form.Find<ui::Label>("LabelX"); },
       "В окне нет элемента LabelX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.fail();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(error.what()).substr(0, c.startsWith.size()), c.startsWith) << error.what();
    }
  }
}

}  // namespace
