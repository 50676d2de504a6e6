// The installer's one window: what will be installed, the installation type, the music folder,
// Install and Cancel.
#pragma once

#include "BrowseForFolderDialog.h"
#include "Form.h"

namespace quorvane {

// The application title: the main window's caption, the taskbar label, every error box's caption.
extern const char kApplicationTitle[];

class TfrmMain : public ui::Form {
 public:
  TfrmMain();

  ui::Image& Image2;
  ui::Bevel& Bevel1;
  ui::Bevel& Bevel2;
  ui::Label& Label2;
  ui::Label& Label3;
  ui::Label& Label1;
  ui::GroupBox& GroupBox2;
  ui::RadioButton& rbtnStandard;
  ui::Label& Label4;
  ui::RadioButton& rbtnPortable;
  ui::Label& Label5;
  ui::GroupBox& GroupBox1;
  ui::Edit& EditDirectory;
  ui::Button& btnBrowse;
  ui::Label& Label6;
  ui::Button& Button1;
  ui::Button& Button2;
  ui::BrowseForFolderDialog JvBrowseForFolderDialog;

  void FormCreate();
  void btnBrowseClick();
  void Button1Click();
  void Button2Click();

 private:
  bool installing_ = false;
  bool installed_ = false;
};

extern TfrmMain* frmMain;

}  // namespace quorvane
