// Mainform: the main window's layout and its four event handlers. This file is UTF-8; the
// compiler turns every text into CP1251 (-fexec-charset=CP1251).
#include "Mainform.h"

#include <stdexcept>

#include "Application.h"
#include "Credit.h"
#include "FileNames.h"
#include "Installation.h"
#include "WindowInstallationHost.h"

namespace quorvane {

const char kApplicationTitle[] = "Установка - Quorvane";

TfrmMain* frmMain = nullptr;

namespace {

using ui::Kind;
using ui::kBold;
using ui::kChecked;
using ui::kDisabled;
using ui::kNoTab;
using ui::kTransparent;
using ui::kWordWrap;

const ui::FormDef kForm = {
    "TfrmMain", kApplicationTitle,
    497, 361,              // client area
    "MS Sans Serif", -11,  // 8 points at 96 pixels per inch
    "MAINICON",
    96,                    // the layout's pixels per inch: scaled to the screen's at creation
};

const char kLabel1Text[] =
    "Данный скрипт автоматически перекодирует всю вашу музыку из MP3 в Ogg Vorbis -q0, уменьшив "
    "объем файлов в 2-4 раза за счет сравнительно небольшой потери качества. Для работы скрипта "
    "достаточно запустить файл quorv_ogg.bat в каталоге с музыкой.";

// The window as the form designer would hold it. Positions are relative to the parent's client
// area; Image2 and Bevel1 sit at the top, Bevel2 at the bottom, all full width. Rows are created
// and painted in this order, so the banner lies under Label2 and Label3.
constexpr ui::ComponentDef kLayout[] = {
// kind              name             parent       left  top width height  flags                 tab     text
  {Kind::Image,       "Image2",        nullptr,       0,   0,  497,   57,  0,                    kNoTab, ""},
  {Kind::Bevel,       "Bevel1",        nullptr,       0,  57,  497,    2,  0,                    kNoTab, ""},
  {Kind::Bevel,       "Bevel2",        nullptr,       0, 314,  497,   47,  0,                    kNoTab, ""},
  {Kind::Label,       "Label2",        nullptr,     106,  12,  271,   13,  kBold | kTransparent, kNoTab, "Quorvane v1.6 [07.12.2007]"},
  {Kind::Label,       "Label3",        nullptr,     127,  29,  345,   13,  kTransparent,         kNoTab, "Скрипт для автоматического перекодирования из MP3 в Ogg Vorbis"},
  {Kind::Label,       "Label1",        nullptr,      24,  72,  449,   41,  kWordWrap,            kNoTab, kLabel1Text},
  {Kind::GroupBox,    "GroupBox2",     nullptr,      24, 128,  449,  113,  0,                    2,      "Тип установки"},
  {Kind::RadioButton, "rbtnStandard",  "GroupBox2",  15,  24,  426,   17,  kBold | kChecked,     0,      "Обычная, для запуска на этом компьютере"},
  {Kind::Label,       "Label4",        "GroupBox2",  36,  42,  405,   13,  kWordWrap,            kNoTab, "Системные файлы будут установлены в каталог Windows."},
  {Kind::RadioButton, "rbtnPortable",  "GroupBox2",  15,  65,  426,   17,  kBold,                1,      "Переноснимая, для запуска на других компьютерах"},
  {Kind::Label,       "Label5",        "GroupBox2",  36,  83,  405,   13,  kWordWrap,            kNoTab, "Все файлы будут установлены в выбранный каталог."},
  {Kind::GroupBox,    "GroupBox1",     nullptr,      24, 248,  449,   49,  0,                    3,      "Каталог с музыкой"},
  {Kind::Edit,        "EditDirectory", "GroupBox1",  16,  17,  329,   21,  0,                    0,      "c:\\"},
  {Kind::Button,      "btnBrowse",     "GroupBox1", 356,  15,   75,   23,  0,                    1,      "Обзор..."},
  {Kind::Label,       "Label6",        nullptr,      16, 307,  210,   13,  kDisabled,            kNoTab, QUORVANE_CREDIT},
  {Kind::Button,      "Button1",       nullptr,     324, 327,   75,   23,  0,                    0,      "Установить"},
  {Kind::Button,      "Button2",       nullptr,     410, 327,   75,   23,  0,                    1,      "Отмена"},
};

static_assert(ui::ParentsComeFirst(kLayout), "a component's parent must be a group box on an earlier row");

// The banner picture, stored as JPEG in the program's resources.
void LoadBanner(ui::Image& image) {
  HINSTANCE instance = ui::application.Instance();
  HRSRC resource = FindResourceA(instance, "BANNER", reinterpret_cast<LPCSTR>(RT_RCDATA));
  HGLOBAL loaded = resource ? LoadResource(instance, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) throw std::runtime_error("В программе нет рисунка заставки");
  image.LoadJpeg(static_cast<const unsigned char*>(bytes), SizeofResource(instance, resource));
}

}  // namespace

TfrmMain::TfrmMain()
    : ui::Form(kForm, kLayout, sizeof kLayout / sizeof kLayout[0]),
      QUORVANE_COMPONENT(kLayout, ui::Image, Image2),
      QUORVANE_COMPONENT(kLayout, ui::Bevel, Bevel1),
      QUORVANE_COMPONENT(kLayout, ui::Bevel, Bevel2),
      QUORVANE_COMPONENT(kLayout, ui::Label, Label2),
      QUORVANE_COMPONENT(kLayout, ui::Label, Label3),
      QUORVANE_COMPONENT(kLayout, ui::Label, Label1),
      QUORVANE_COMPONENT(kLayout, ui::GroupBox, GroupBox2),
      QUORVANE_COMPONENT(kLayout, ui::RadioButton, rbtnStandard),
      QUORVANE_COMPONENT(kLayout, ui::Label, Label4),
      QUORVANE_COMPONENT(kLayout, ui::RadioButton, rbtnPortable),
      QUORVANE_COMPONENT(kLayout, ui::Label, Label5),
      QUORVANE_COMPONENT(kLayout, ui::GroupBox, GroupBox1),
      QUORVANE_COMPONENT(kLayout, ui::Edit, EditDirectory),
      QUORVANE_COMPONENT(kLayout, ui::Button, btnBrowse),
      QUORVANE_COMPONENT(kLayout, ui::Label, Label6),
      QUORVANE_COMPONENT(kLayout, ui::Button, Button1),
      QUORVANE_COMPONENT(kLayout, ui::Button, Button2) {
  LoadBanner(Image2);

  // The folder picker: the shell's dialog in its new style with an edit box. Only file-system
  // folders can be confirmed: a virtual folder has no path to install into.
  JvBrowseForFolderDialog.Options = ui::BrowseForFolderDialog::odStatusAvailable |
                                    ui::BrowseForFolderDialog::odEditBox |
                                    ui::BrowseForFolderDialog::odNewDialogStyle |
                                    ui::BrowseForFolderDialog::odOnlyDirectory;
  JvBrowseForFolderDialog.StatusText = "Выберите каталог для установки скрипта";

  OnCreate = [this] { FormCreate(); };
  btnBrowse.OnClick = [this] { btnBrowseClick(); };
  Button1.OnClick = [this] { Button1Click(); };
  Button2.OnClick = [this] { Button2Click(); };
}

void TfrmMain::FormCreate() { EditDirectory.SetText(ui::ExtractFileDir(ui::ProgramFileName())); }

void TfrmMain::btnBrowseClick() {
  JvBrowseForFolderDialog.Directory = EditDirectory.Text();
  if (JvBrowseForFolderDialog.Execute(Handle())) EditDirectory.SetText(JvBrowseForFolderDialog.Directory);
}

void TfrmMain::Button1Click() {
  // While install.bat runs, the window keeps handling its messages, so a second click (a double
  // click, or a click queued before the window was disabled) arrives here during the first
  // installation; after a completed one the window is about to close. Either way: nothing to do.
  if (installing_ || installed_) return;
  installing_ = true;
  static const WindowInstallationHost host;
  bool installed = false;
  try {
    installed = PerformInstallation(EditDirectory.Text(),
                                    rbtnStandard.Checked() ? InstallMode::Standard : InstallMode::Portable, Handle(), host);
  } catch (...) {
    installing_ = false;
    throw;
  }
  installing_ = false;
  // After a "No" to one of its questions nothing was installed: the user may choose again.
  installed_ = installed;
}

void TfrmMain::Button2Click() { Close(); }

}  // namespace quorvane
