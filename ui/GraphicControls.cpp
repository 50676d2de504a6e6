#include "GraphicControls.h"

#include "Form.h"
#include "Jpeg.h"

namespace ui {
namespace {

void Fill(HDC dc, const RECT& rect, int colour) { FillRect(dc, &rect, GetSysColorBrush(colour)); }

}  // namespace

// A one-line label is as large as its text. A wrapped label keeps its width and grows downward
// when its text needs more lines than the layout gave it: the font on this screen may run wider
// than the one the layout was made with (another face under the same name, or a bitmap font's
// sizes, which do not follow the pixels per inch exactly).
Label::Label(const ComponentDef& def, Form& form, WinControl* parent)
    : GraphicControl(def, form, parent), caption_(def.text ? def.text : "") {
  winapi::WindowDC screen(nullptr);
  winapi::SelectedObject font(screen.Get(), Font());
  const bool wrap = (flags_ & kWordWrap) != 0;
  RECT text{0, 0, wrap ? bounds_.right - bounds_.left : 0, 0};
  DrawTextA(screen.Get(), caption_.c_str(), -1, &text,
            DT_CALCRECT | DT_EXPANDTABS | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
  if (!wrap) bounds_.right = bounds_.left + text.right;
  if (!wrap || text.bottom > bounds_.bottom - bounds_.top) bounds_.bottom = bounds_.top + text.bottom;
}

HFONT Label::Font() const { return form_.Font(flags_ & kBold); }

void Label::Paint(HDC dc) const {
  winapi::SelectedObject font(dc, Font());
  RECT box = bounds_;
  const UINT format = DT_EXPANDTABS | DT_LEFT | DT_NOCLIP | ((flags_ & kWordWrap) ? DT_WORDBREAK : DT_SINGLELINE);
  if (!(flags_ & kTransparent)) Fill(dc, box, COLOR_BTNFACE);
  SetBkMode(dc, TRANSPARENT);
  if (flags_ & kDisabled) {
    // Greyed the way Windows greys text: a highlight copy one pixel down-right under the shadow.
    RECT shifted = box;
    OffsetRect(&shifted, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextA(dc, caption_.c_str(), -1, &shifted, format);
    SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
  } else {
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  }
  DrawTextA(dc, caption_.c_str(), -1, &box, format);
}

// ---------------------------------------------------------------------------------------------
void Bevel::Paint(HDC dc) const {
  const RECT& b = bounds_;
  Fill(dc, RECT{b.left, b.top, b.right, b.top + 1}, COLOR_BTNSHADOW);
  Fill(dc, RECT{b.left, b.top + 1, b.right, b.top + 2}, COLOR_BTNHIGHLIGHT);
}

// ---------------------------------------------------------------------------------------------
void Image::LoadJpeg(const unsigned char* data, std::size_t size) {
  const DecodedPicture picture = DecodeJpeg(data, size, form_.PixelsPerInch(), form_.LayoutPixelsPerInch());
  bitmap_ = CreatePictureBitmap(picture);
  pictureWidth_ = picture.width;
  pictureHeight_ = picture.height;
  // Sized to the picture at the form's scale, as the layout's AutoSize says.
  bounds_.right = bounds_.left + form_.Scale(picture.naturalWidth);
  bounds_.bottom = bounds_.top + form_.Scale(picture.naturalHeight);
}

void Image::Paint(HDC dc) const {
  if (!bitmap_) return;
  winapi::MemoryDC memory(dc);
  winapi::SelectedObject selected(memory.Get(), bitmap_.Get());
  const int width = bounds_.right - bounds_.left, height = bounds_.bottom - bounds_.top;
  // Decoded in whole eighths, the picture may come out a pixel larger than its box, which is cut
  // off; only at a scale that eighths do not meet is it resampled to the box.
  const bool decodedToSize = pictureWidth_ >= width && pictureWidth_ - width <= 1 && pictureHeight_ >= height &&
                             pictureHeight_ - height <= 1;
  if (decodedToSize) {
    BitBlt(dc, bounds_.left, bounds_.top, width, height, memory.Get(), 0, 0, SRCCOPY);
    return;
  }
  const int oldMode = SetStretchBltMode(dc, HALFTONE);
  POINT oldOrigin;
  SetBrushOrgEx(dc, 0, 0, &oldOrigin);
  StretchBlt(dc, bounds_.left, bounds_.top, width, height, memory.Get(), 0, 0, pictureWidth_, pictureHeight_,
             SRCCOPY);
  SetBrushOrgEx(dc, oldOrigin.x, oldOrigin.y, nullptr);
  SetStretchBltMode(dc, oldMode);
}

}  // namespace ui
