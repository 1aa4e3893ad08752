// Controls: the visual components a form is built of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/classes.h"
#include "toolkit/graphics.h"

namespace tk {

class TForm;
class TWinControl;

enum TBevelCut : std::uint8_t { bvNone, bvLowered, bvRaised, bvSpace };
enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TBitBtnKind : std::uint8_t {
  bkCustom,
  bkOK,
  bkCancel,
  bkHelp,
  bkYes,
  bkNo,
  bkClose,
  bkAbort,
  bkRetry,
  bkIgnore,
  bkAll,
  bkNoToAll,
  bkYesToAll
};
using TModalResult = int;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrClose = 11;

class TControl : public TComponent {
 public:
  explicit TControl(TComponent* owner);
  ~TControl() override;

  TWinControl* Parent() const { return parent_; }
  void SetParent(TWinControl* parent);
  // The form this control is on, or the control itself when it is a form.
  TForm* ParentForm();

  // Position within the parent's client area.
  const TRect& BoundsRect() const { return bounds_; }
  void SetLeft(int left);
  void SetTop(int top);
  void SetWidth(int width);
  void SetHeight(int height);
  // Position within the form's client area.
  TRect FormRect() const;

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool ParentColor() const { return parent_color_; }
  void SetParentColor(bool parent_color);
  TFont& Font() { return font_; }
  bool ParentFont() const { return parent_font_; }
  void SetParentFont(bool parent_font);
  // Colour and font after inheritance from the parents.
  TRgb EffectiveColor() const;
  const TFont& EffectiveFont() const;

  // A hidden control (Visible = False) is not drawn, not hit, not reached by the keyboard and
  // not in the accessible tree, nor is anything it holds. A form's own flag is left out:
  // whether a form is shown is TForm::Visible.
  bool Visible() const { return visible_; }
  void SetVisible(bool visible);
  // Visible, and so is every control that holds it up to the form.
  bool Showing() const;

  int TabOrder() const { return tab_order_; }
  void SetTabOrder(int tab_order) { tab_order_ = tab_order; }
  bool TabStop() const { return tab_stop_; }
  void SetTabStop(bool tab_stop) { tab_stop_ = tab_stop; }

  TNotifyEvent OnClick;
  virtual void Click();

  // What a screen reader is told beyond what the control's kind gives: a name instead of the
  // caption (empty: the caption), what a click opens, and whether a label heads what follows.
  const std::string& AccessibleName() const { return accessible_name_; }
  void SetAccessibleName(std::string name) { accessible_name_ = std::move(name); }
  const std::string& AccessibleDescription() const { return accessible_description_; }
  void SetAccessibleDescription(std::string text) { accessible_description_ = std::move(text); }
  bool AccessibleHeading() const { return accessible_heading_; }
  void SetAccessibleHeading(bool heading) { accessible_heading_ = heading; }

  // Paints the control; `where` is its rectangle in the form's client area.
  virtual void Paint(TCanvas& canvas, const TRect& where);
  // Pointer input while this control has the mouse captured.
  virtual void MouseDown() {}
  virtual void MouseTrack(bool inside) { (void)inside; }
  virtual void MouseUp(bool inside);

  // Asks for a repaint at the next paint.
  void Invalidate();

 private:
  friend class TWinControl;
  TWinControl* parent_ = nullptr;
  TRect bounds_;
  std::string caption_;
  TColor color_ = clDefault;
  bool parent_color_ = true;
  TFont font_;
  bool parent_font_ = true;
  int tab_order_ = -1;
  bool visible_ = true;
  bool tab_stop_ = false;
  std::string accessible_name_;
  std::string accessible_description_;
  bool accessible_heading_ = false;
};

class TWinControl : public TControl {
 public:
  using TControl::TControl;
  ~TWinControl() override;

  // Child controls in creation order, which is also their stacking order.
  const std::vector<TControl*>& Controls() const { return controls_; }
  // The topmost child (at any depth) under a point of this control's client area.
  TControl* ControlAt(int x, int y);
  void Paint(TCanvas& canvas, const TRect& where) override;

 private:
  friend class TControl;
  std::vector<TControl*> controls_;
};

class TPanel : public TWinControl {
 public:
  explicit TPanel(TComponent* owner);
  std::string_view ClassName() const override { return "TPanel"; }

  TBevelCut BevelOuter() const { return bevel_outer_; }
  void SetBevelOuter(TBevelCut bevel);
  TBevelCut BevelInner() const { return bevel_inner_; }
  void SetBevelInner(TBevelCut bevel);
  int BevelWidth() const { return bevel_width_; }
  void SetBevelWidth(int width);
  bool Wordwrap() const { return wordwrap_; }
  void SetWordwrap(bool wordwrap);
  void SetAlignment(TAlignment alignment);

  // Where the caption goes in `where`: inside the bevels. Its lines there, as Paint draws them.
  TRect TextArea(const TRect& where) const;
  std::vector<std::string> CaptionLines(TCanvas& canvas, const TRect& area) const;

  void Paint(TCanvas& canvas, const TRect& where) override;

 private:
  TBevelCut bevel_outer_ = bvRaised;
  TBevelCut bevel_inner_ = bvNone;
  int bevel_width_ = 1;
  bool wordwrap_ = false;
  TAlignment alignment_ = taCenter;
};

class TLabel : public TControl {
 public:
  using TControl::TControl;
  std::string_view ClassName() const override { return "TLabel"; }

  void SetTransparent(bool transparent);
  void Paint(TCanvas& canvas, const TRect& where) override;

 private:
  bool transparent_ = true;
};

class TImage : public TControl {
 public:
  using TControl::TControl;
  std::string_view ClassName() const override { return "TImage"; }

  const TPicture& Picture() const { return picture_; }
  void SetPicture(TPicture picture);
  void Paint(TCanvas& canvas, const TRect& where) override;

 private:
  TPicture picture_;
};

class TBitBtn : public TWinControl {
 public:
  explicit TBitBtn(TComponent* owner);
  std::string_view ClassName() const override { return "TBitBtn"; }

  TBitBtnKind Kind() const { return kind_; }
  void SetKind(TBitBtnKind kind);
  TModalResult ModalResult() const { return modal_result_; }
  void SetModalResult(TModalResult result) { modal_result_ = result; }
  // The kind's stock glyph, decoded at its first use (the first paint, once the window is up).
  const TBitmap& Glyph() const;
  bool Pressed() const { return pressed_; }

  void Click() override;
  void Paint(TCanvas& canvas, const TRect& where) override;
  void MouseDown() override;
  void MouseTrack(bool inside) override;
  void MouseUp(bool inside) override;

 private:
  void SetPressed(bool pressed);

  TBitBtnKind kind_ = bkCustom;
  TModalResult modal_result_ = mrNone;
  mutable TBitmap glyph_;
  mutable bool glyph_pending_ = false;
  bool pressed_ = false;
};

// The letter after a single '&' in a caption (lower case), or 0.
char32_t AcceleratorOf(std::string_view caption);
// A caption as it reads: without its '&' markers ("&&" stays one '&'), as valid UTF-8.
std::string ShownCaption(std::string_view caption);
// Lower-cases Latin and Cyrillic letters; other characters stay.
char32_t FoldCase(char32_t c);

// Breaks text into lines at carriage returns (and line feeds) and, when
// `width` > 0, between words so that each line fits `width` pixels. The lines
// are valid UTF-8: an ill-formed sequence in `text` becomes U+FFFD.
std::vector<std::string> BreakLines(TCanvas& canvas, const TFont& font, std::string_view text,
                                    int width);

}  // namespace tk
