// The main window at the screen's pixels per inch, built in the test's own process (its fonts and
// painted labels can only be read here). tests/gui/run_dpi.sh runs this program once per row of
// kScreens, with Wine's LogPixels set to that row's value, and names the row in
// QUORVANE_EXPECT_DPI.
//
// Every position, size and the font scale by DPI/96 (edges rounded as MulDiv rounds), and every
// text still fits its box, measured with the control's own font.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Application.h"
#include "Mainform.h"

namespace {

struct Box {
  const char* name;
  RECT rect;  // in the parent's client area
};

struct Screen {
  int dpi;
  SIZE client;
  int fontHeight;
  std::vector<Box> boxes;
};

// Written out by hand from the layout at 96 pixels per inch: left and top, right and bottom
// edges each times DPI/96, halves rounded away from zero. (Labels take the size of their text in
// the screen's font; they are checked below.)
const Screen kScreens[] = {
    {96, {497, 361}, -11,
     {{"Image2", {0, 0, 497, 57}},          {"GroupBox2", {24, 128, 473, 241}},
      {"rbtnStandard", {15, 24, 441, 41}},  {"rbtnPortable", {15, 65, 441, 82}},
      {"GroupBox1", {24, 248, 473, 297}},   {"EditDirectory", {16, 17, 345, 38}},
      {"btnBrowse", {356, 15, 431, 38}},    {"Bevel2", {0, 314, 497, 361}},
      {"Button1", {324, 327, 399, 350}},    {"Button2", {410, 327, 485, 350}}}},
    {120, {621, 451}, -14,
     {{"Image2", {0, 0, 621, 71}},          {"GroupBox2", {30, 160, 591, 301}},
      {"rbtnStandard", {19, 30, 551, 51}},  {"rbtnPortable", {19, 81, 551, 103}},
      {"GroupBox1", {30, 310, 591, 371}},   {"EditDirectory", {20, 21, 431, 48}},
      {"btnBrowse", {445, 19, 539, 48}},    {"Bevel2", {0, 393, 621, 451}},
      {"Button1", {405, 409, 499, 438}},    {"Button2", {513, 409, 606, 438}}}},
    {144, {746, 542}, -17,
     {{"Image2", {0, 0, 746, 86}},          {"GroupBox2", {36, 192, 710, 362}},
      {"rbtnStandard", {23, 36, 662, 62}},  {"rbtnPortable", {23, 98, 662, 123}},
      {"GroupBox1", {36, 372, 710, 446}},   {"EditDirectory", {24, 26, 518, 57}},
      {"btnBrowse", {534, 23, 647, 57}},    {"Bevel2", {0, 471, 746, 542}},
      {"Button1", {486, 491, 599, 525}},    {"Button2", {615, 491, 728, 525}}}},
};

const Screen* ExpectedScreen() {
  const char* value = std::getenv("QUORVANE_EXPECT_DPI");
  const int dpi = value ? std::atoi(value) : 96;
  for (const Screen& screen : kScreens)
    if (screen.dpi == dpi) return &screen;
  return nullptr;
}

std::string Describe(const RECT& r) {
  char text[64];
  std::snprintf(text, sizeof text, "%ld,%ld-%ld,%ld", r.left, r.top, r.right, r.bottom);
  return text;
}

// The box of a component on the screen: a window's place in its parent, or a painted one's bounds.
RECT PlaceOf(const ui::Component& component) {
  const auto* control = dynamic_cast<const ui::WinControl*>(&component);
  if (!control) return component.BoundsRect();
  RECT rect;
  GetWindowRect(control->Handle(), &rect);
  MapWindowPoints(nullptr, GetParent(control->Handle()), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// The size `text` takes in `font`: on one line, or wrapped within `width` when width > 0.
SIZE TextSize(HFONT font, const std::string& text, int width = 0) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  RECT box{0, 0, width, 0};
  DrawTextA(dc, text.c_str(), -1, &box, DT_CALCRECT | DT_EXPANDTABS | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return SIZE{box.right - box.left, box.bottom - box.top};
}

HFONT FontOf(HWND window) { return reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)); }

class ScaledWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ui::application.Initialize();
    ui::application.SetTitle(quorvane::kApplicationTitle);
  }
  void SetUp() override {
    screen_ = ExpectedScreen();
    ASSERT_NE(screen_, nullptr) << "QUORVANE_EXPECT_DPI names no row of the table";
    // The registry change reached this process: otherwise the rows below prove nothing.
    ASSERT_EQ(ui::ScreenPixelsPerInch(), screen_->dpi);
    form_.reset(new quorvane::TfrmMain);
  }
  const Screen* screen_ = nullptr;
  std::unique_ptr<quorvane::TfrmMain> form_;
};

TEST_F(ScaledWindow, ClientAreaAndFontScaleWithTheScreen) {
  RECT client;
  GetClientRect(form_->Handle(), &client);
  EXPECT_EQ(client.right, screen_->client.cx);
  EXPECT_EQ(client.bottom, screen_->client.cy);
  for (bool bold : {false, true}) {
    LOGFONTA font{};
    GetObjectA(form_->Font(bold), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, screen_->fontHeight) << (bold ? "bold" : "regular");
  }
  EXPECT_EQ(FontOf(form_->rbtnStandard.Handle()), form_->Font(true));
  EXPECT_EQ(FontOf(form_->Button1.Handle()), form_->Font(false));
}

TEST_F(ScaledWindow, ComponentsSitInTheirScaledBoxes) {
  for (const Box& box : screen_->boxes) {
    const RECT place = PlaceOf(form_->Find<ui::Component>(box.name));
    EXPECT_TRUE(EqualRect(&place, &box.rect))
        << box.name << " at " << Describe(place) << ", expected " << Describe(box.rect);
  }
}

TEST_F(ScaledWindow, EveryComponentLiesInsideItsParent) {
  for (const ui::Component* component : form_->Components()) {
    const RECT place = PlaceOf(*component);
    RECT parent;
    GetClientRect(component->Parent() ? component->Parent()->Handle() : form_->Handle(), &parent);
    RECT inside;
    IntersectRect(&inside, &place, &parent);
    EXPECT_TRUE(EqualRect(&inside, &place)) << component->Name() << " at " << Describe(place)
                                            << " leaves its parent's " << Describe(parent);
  }
}

// A label's text may need more room than the layout gave it (the font on the screen need not be
// the one the layout was made with); it must still not run into a control or another label. Only
// the banner and the bevels lie under labels by design.
TEST_F(ScaledWindow, NoLabelRunsIntoAnotherComponent) {
  const auto components = form_->Components();
  for (const ui::Component* component : components) {
    if (!dynamic_cast<const ui::Label*>(component)) continue;
    const RECT label = PlaceOf(*component);
    for (const ui::Component* other : components) {
      if (other == component || other->Parent() != component->Parent()) continue;
      if (dynamic_cast<const ui::Image*>(other) || dynamic_cast<const ui::Bevel*>(other)) continue;
      const RECT place = PlaceOf(*other);
      RECT common;
      EXPECT_FALSE(IntersectRect(&common, &label, &place))
          << component->Name() << " at " << Describe(label) << " runs into " << other->Name() << " at "
          << Describe(place);
    }
  }
}

TEST_F(ScaledWindow, EveryTextFitsItsBox) {
  const int checkWidth = GetSystemMetrics(SM_CXMENUCHECK);
  for (const ui::Component* component : form_->Components()) {
    SCOPED_TRACE(component->Name());
    const RECT place = PlaceOf(*component);
    const int width = place.right - place.left, height = place.bottom - place.top;
    if (const auto* label = dynamic_cast<const ui::Label*>(component)) {
      if (label->Caption().empty()) continue;
      const SIZE text = TextSize(label->Font(), label->Caption(), label->WordWrap() ? width : 0);
      EXPECT_LE(text.cx, width);
      EXPECT_LE(text.cy, height);
    } else if (const auto* button = dynamic_cast<const ui::Button*>(component)) {
      const SIZE text = TextSize(FontOf(button->Handle()), button->Text());
      // The button's frame and focus rectangle take a few pixels on each side.
      EXPECT_LE(text.cx + 2 * GetSystemMetrics(SM_CXEDGE) + 4, width);
      EXPECT_LE(text.cy + 2 * GetSystemMetrics(SM_CYEDGE) + 2, height);
    } else if (const auto* radio = dynamic_cast<const ui::RadioButton*>(component)) {
      const SIZE text = TextSize(FontOf(radio->Handle()), radio->Text());
      EXPECT_LE(checkWidth + text.cx + 4, width);
      EXPECT_LE(text.cy, height);
    } else if (const auto* group = dynamic_cast<const ui::GroupBox*>(component)) {
      const SIZE text = TextSize(FontOf(group->Handle()), group->Text());
      EXPECT_LE(form_->Scale(8) + text.cx, width);
    } else if (const auto* edit = dynamic_cast<const ui::Edit*>(component)) {
      RECT client;
      GetClientRect(edit->Handle(), &client);
      EXPECT_LE(TextSize(FontOf(edit->Handle()), "Wy").cy, client.bottom);
    }
  }
}

// The banner is decoded at the screen's scale and fills the top across the whole width: its top
// right corner shows the pale blue ground, not the form's face.
TEST_F(ScaledWindow, BannerFillsTheScaledWidth) {
  form_->Show();
  UpdateWindow(form_->Handle());
  HDC dc = GetDC(form_->Handle());
  const RECT banner = form_->Image2.BoundsRect();
  const COLORREF corner = GetPixel(dc, banner.right - 2, banner.top + 2);
  const COLORREF belowBevel = GetPixel(dc, banner.right - 2, banner.bottom + 4);
  ReleaseDC(form_->Handle(), dc);
  EXPECT_GT(GetBValue(corner), 200);
  EXPECT_GE(GetBValue(corner), GetRValue(corner));
  EXPECT_NE(corner, belowBevel);
}

}  // namespace
