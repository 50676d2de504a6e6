// The components their parent paints: labels, bevel lines and pictures.
#pragma once

#include <cstddef>
#include <string>

#include "Component.h"
#include "Handles.h"

namespace ui {

// A one-line label is as large as its text; a wrapped one keeps its width (see the constructor).
class Label : public GraphicControl {
 public:
  static constexpr Kind kKind = Kind::Label;
  Label(const ComponentDef& def, Form& form, WinControl* parent);
  void Paint(HDC dc) const override;
  const std::string& Caption() const { return caption_; }
  bool WordWrap() const { return (flags_ & kWordWrap) != 0; }
  HFONT Font() const;  // the form's font, or its bold variant

 private:
  std::string caption_;
};

// A line under or over a part of the form, as a lowered bevel's top edge: shadow, then highlight.
class Bevel : public GraphicControl {
 public:
  static constexpr Kind kKind = Kind::Bevel;
  using GraphicControl::GraphicControl;
  void Paint(HDC dc) const override;
};

// A picture as large as its own size at the form's scale. The JPEG is decoded at that scale (see
// DecodeJpeg), so it stays sharp.
class Image : public GraphicControl {
 public:
  static constexpr Kind kKind = Kind::Image;
  using GraphicControl::GraphicControl;
  void LoadJpeg(const unsigned char* data, std::size_t size);
  void Paint(HDC dc) const override;

 private:
  winapi::BitmapHandle bitmap_;
  int pictureWidth_ = 0, pictureHeight_ = 0;
};

}  // namespace ui
