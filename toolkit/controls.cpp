/*
 * Implements the visual controls as a tree of parent links, kept apart from ownership, through
 * which position, colour, font, visibility and repaint requests are resolved. Painting runs down
 * the tree with rectangles already in form coordinates; hit testing runs down it in reverse child
 * order, so the control painted last is found first. Setters for captions, colours and bevels
 * store the value and then ask the form for a repaint. Shared text helpers strip '&' marks for
 * labels and buttons and break lines for panels, in both cases yielding valid UTF-8.
 */
#include "toolkit/controls.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "toolkit/forms.h"
#include "toolkit/platform.h"
#include "toolkit/resources.h"
#include "toolkit/utf.h"

namespace tk {

// --- TControl ---

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  // Has to precede SetParent(nullptr): once detached, ParentForm can no longer reach the form.
  // When the control is itself a form, its TForm part is already gone here and the cast gives
  // null.
  if (TForm* form = ParentForm()) form->ForgetControl(this);
  SetParent(nullptr);
}

// Changes the link and both child lists together. The control goes to the end of the new parent's
// list and so on top of its siblings; setting the same parent again keeps its place.
void TControl::SetParent(TWinControl* parent) {
  if (parent_ == parent) return;
  if (parent_ != nullptr) std::erase(parent_->controls_, this);
  parent_ = parent;
  if (parent_ != nullptr) parent_->controls_.push_back(this);
}

TForm* TControl::ParentForm() {
  TControl* control = this;
  while (control->parent_ != nullptr) control = control->parent_;
  // The root of the chain need not be a form, as while controls are still being put together; the
  // result is then null and callers must test it.
  return dynamic_cast<TForm*>(control);
}

void TControl::SetLeft(int left) { bounds_.left = left; }
void TControl::SetTop(int top) { bounds_.top = top; }
void TControl::SetWidth(int width) { bounds_.width = width; }
void TControl::SetHeight(int height) { bounds_.height = height; }

// Adds the offsets of the containers between this control and the root, but not the root's own. A
// control at (5, 6) in a panel at (10, 20) on a form gives (15, 26), wherever the form stands.
// Without a parent the origin is (0, 0) and only the size is kept.
TRect TControl::FormRect() const {
  TRect rect = bounds_;
  for (const TControl* p = parent_; p != nullptr && p->parent_ != nullptr; p = p->parent_) {
    rect.left += p->bounds_.left;
    rect.top += p->bounds_.top;
  }
  if (parent_ == nullptr) rect.left = rect.top = 0;
  return rect;
}

void TControl::SetCaption(std::string caption) {
  if (caption_ == caption) return;
  caption_ = std::move(caption);
  Invalidate();
}

void TControl::SetColor(TColor color) {
  color_ = color;
  // Without this EffectiveColor would go on climbing to the parent and the new colour would not
  // show.
  parent_color_ = false;
  Invalidate();
}

void TControl::SetParentColor(bool parent_color) {
  parent_color_ = parent_color;
  Invalidate();
}

void TControl::SetParentFont(bool parent_font) {
  parent_font_ = parent_font;
  Invalidate();
}

TRgb TControl::EffectiveColor() const {
  const TControl* control = this;
  while (control->parent_color_ && control->parent_ != nullptr) control = control->parent_;
  return ColorToRgb(control->color_);
}

// Takes the font of the nearest control that does not inherit, or of the root. On a control with a
// parent, a font changed through Font() shows only after SetParentFont(false).
const TFont& TControl::EffectiveFont() const {
  const TControl* control = this;
  while (control->parent_font_ && control->parent_ != nullptr) control = control->parent_;
  return control->font_;
}

void TControl::Click() {
  // An empty std::function throws when called, so a control without a handler is skipped.
  if (OnClick) OnClick(this);
}

void TControl::Paint(TCanvas& canvas, const TRect& where) {
  (void)canvas;
  (void)where;
}

void TControl::MouseUp(bool inside) {
  if (inside) Click();
}

void TControl::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Invalidate();
}

// The form test comes before the flag test, so a form's own visible_ is not consulted. A chain
// that ends without a form counts as showing if each control in it is visible.
bool TControl::Showing() const {
  for (const TControl* control = this; control != nullptr; control = control->parent_) {
    if (dynamic_cast<const TForm*>(control) != nullptr) return true;
    if (!control->visible_) return false;
  }
  return true;
}

void TControl::Invalidate() {
  if (TForm* form = ParentForm()) form->InvalidateWindow();
}

// --- TWinControl ---

TWinControl::~TWinControl() {
  // Children belong to their owner, not to this container, and may outlive it. With the link
  // cleared, their own destructors do not reach back into controls_.
  for (TControl* control : controls_) control->parent_ = nullptr;
}

// Walks the children from the topmost down, shifting the point into each container's coordinates:
// (30, 25) over a panel at (10, 20) is asked of it as (20, 5). A container none of whose children
// is hit answers for itself; null means no child is there.
TControl* TWinControl::ControlAt(int x, int y) {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* control = *it;
    const TRect& r = control->BoundsRect();
    if (!control->Visible() || !r.Contains(x, y)) continue;
    if (auto* container = dynamic_cast<TWinControl*>(control)) {
      if (TControl* inner = container->ControlAt(x - r.left, y - r.top)) return inner;
    }
    return control;
  }
  return nullptr;
}

void TWinControl::Paint(TCanvas& canvas, const TRect& where) {
  for (TControl* control : controls_) {
    if (!control->Visible()) continue;
    const TRect& r = control->BoundsRect();
    control->Paint(canvas, {where.left + r.left, where.top + r.top, r.width, r.height});
  }
}

// --- text ---

namespace {

struct Mnemonic {
  std::string text;                           // the caption without its '&' markers, as valid UTF-8
  std::size_t underline = std::string::npos;  // byte offset of the marked letter
  std::size_t underline_length = 0;
};

// Turns "&Close" into "Close" with the mark at byte 0, and "A&&B" into "A&B" with no mark. Only
// the first marked letter is underlined, though later markers are dropped too. A lone '&' at the
// very end stays as text.
Mnemonic StripAccelerator(std::string_view caption) {
  Mnemonic m;
  for (std::size_t i = 0; i < caption.size();) {
    if (caption[i] == '&' && i + 1 < caption.size()) {
      ++i;
      if (caption[i] != '&' && m.underline == std::string::npos) m.underline = m.text.size();
    }
    const std::size_t start = m.text.size();
    AppendUtf8(m.text, DecodeUtf8(caption, i));
    // Measured after appending, since the letter may take several bytes: a Cyrillic one takes 2.
    if (m.underline == start) m.underline_length = m.text.size() - start;
  }
  return m;
}

// Draws a caption with its accelerator letter underlined.
void DrawMnemonic(TCanvas& canvas, const TFont& font, TRgb color, int x, int baseline,
                  const Mnemonic& m, const TRect& clip) {
  canvas.TextOut(font, color, x, baseline, m.text, clip);
  if (m.underline == std::string::npos) return;
  const std::string_view text = m.text;
  // The underline starts where the text before the marked letter ends, so that text is measured in
  // the same font.
  const int start = x + canvas.TextWidth(font, text.substr(0, m.underline));
  const int width = canvas.TextWidth(font, text.substr(m.underline, m.underline_length));
  canvas.FillRect({start, baseline + 1, width, 1}, color);
}

}  // namespace

// Works by fixed distances in Unicode: U+0410 becomes U+0430 (+32), while U+0401 becomes U+0451
// (+80).
char32_t FoldCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;  // А..Я
  if (c >= 0x400 && c <= 0x40F) return c + 80;  // Ѐ..Џ
  return c;
}

std::string ShownCaption(std::string_view caption) { return StripAccelerator(caption).text; }

// Reads markers as StripAccelerator does, so the key matches the underlined letter: "R&&D &Save"
// skips the pair and gives 's'. A final '&' marks nothing.
char32_t AcceleratorOf(std::string_view caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    return FoldCase(DecodeUtf8(caption, j));
  }
  return 0;
}

std::vector<std::string> BreakLines(TCanvas& canvas, const TFont& font, std::string_view text,
                                    int width) {
  // The slices below view this copy, so it must live as long as the loop; measured and returned
  // text is then the same repaired text.
  const std::string valid = ValidUtf8(text);
  text = valid;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find_first_of("\r\n", start);
    std::string_view paragraph =
        text.substr(start, end == std::string_view::npos ? end : end - start);
    std::string line;
    std::size_t pos = 0;
    // Fills lines greedily. At 10 pixels a character and a width of 60, "one two three" gives
    // "one", "two", "three", since "one two" needs 70. A word wider than the limit is not split
    // but gets a line of its own. Spaces at the start of a paragraph drop out.
    while (width > 0 && pos < paragraph.size()) {
      std::size_t space = paragraph.find(' ', pos);
      std::string_view word =
          paragraph.substr(pos, space == std::string_view::npos ? space : space - pos);
      std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
      if (!line.empty() && canvas.TextWidth(font, candidate) > width) {
        lines.push_back(std::move(line));
        line = std::string(word);
      } else {
        line = std::move(candidate);
      }
      if (space == std::string_view::npos) break;
      pos = space + 1;
    }
    // Without a width the loop above is skipped and the paragraph keeps its spaces as they are.
    if (width <= 0) line = std::string(paragraph);
    // Runs for each paragraph, even an empty one, so the result has at least one line; "a\n" gives
    // "a" and an empty line.
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    // "\r\n" counts as one break, but "\r\r" as two, with an empty line between.
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

// --- TPanel ---

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {}

void TPanel::SetBevelOuter(TBevelCut bevel) {
  if (bevel_outer_ == bevel) return;
  // Read before the assignment, so that only a move into or out of bvLowered is reported; bvRaised
  // to bvNone just repaints.
  const bool was_lowered = bevel_outer_ == bvLowered;
  bevel_outer_ = bevel;
  Invalidate();
  // A lowered tile reads as pressed.
  if (was_lowered != (bevel == bvLowered)) {
    if (TForm* form = ParentForm()) form->AccessibleStateChanged(this);
  }
}

void TPanel::SetBevelInner(TBevelCut bevel) {
  if (bevel_inner_ == bevel) return;
  bevel_inner_ = bevel;
  Invalidate();
}

void TPanel::SetBevelWidth(int width) {
  bevel_width_ = std::max(width, 1);
  Invalidate();
}

void TPanel::SetWordwrap(bool wordwrap) {
  wordwrap_ = wordwrap;
  Invalidate();
}

void TPanel::SetAlignment(TAlignment alignment) {
  alignment_ = alignment;
  Invalidate();
}

namespace {

// A bevel `width` pixels wide just inside `r`; returns the rectangle inside it.
TRect Bevel(TCanvas& canvas, TRect r, TBevelCut cut, int width) {
  // bvNone takes no room, whereas bvSpace draws nothing but still insets the result by the width.
  if (cut == bvNone) return r;
  if (cut != bvSpace) {
    const TRgb light = ColorToRgb(clBtnHighlight);
    const TRgb dark = ColorToRgb(clBtnShadow);
    // Light falls from the top left: a raised edge is bright there and dark opposite, a lowered
    // one the reverse.
    const TRgb top_left = cut == bvRaised ? light : dark;
    const TRgb bottom_right = cut == bvRaised ? dark : light;
    for (int i = 0; i < width; ++i) {
      const int l = r.left + i;
      const int t = r.top + i;
      const int w = r.width - 2 * i;
      const int h = r.height - 2 * i;
      // On a panel too small for its bevel the rings close up before the width is used, and the
      // rest are left out.
      if (w <= 0 || h <= 0) break;
      canvas.FillRect({l, t, w, 1}, top_left);
      canvas.FillRect({l, t, 1, h}, top_left);
      canvas.FillRect({l, t + h - 1, w, 1}, bottom_right);
      canvas.FillRect({l + w - 1, t, 1, h}, bottom_right);
    }
  }
  return {r.left + width, r.top + width, r.width - 2 * width, r.height - 2 * width};
}

}  // namespace

// Must inset by the same amounts as Bevel, since Paint draws with one and places text with the
// other. Both bevels at width 2 take 4 pixels from each side, so 100 by 40 leaves 92 by 32.
TRect TPanel::TextArea(const TRect& where) const {
  const int inset =
      (bevel_outer_ != bvNone ? bevel_width_ : 0) + (bevel_inner_ != bvNone ? bevel_width_ : 0);
  return {where.left + inset, where.top + inset, where.width - 2 * inset, where.height - 2 * inset};
}

std::vector<std::string> TPanel::CaptionLines(TCanvas& canvas, const TRect& area) const {
  // A width of 0 turns off breaking between words; line breaks in the caption still split it.
  return BreakLines(canvas, EffectiveFont(), Caption(), wordwrap_ ? area.width : 0);
}

void TPanel::Paint(TCanvas& canvas, const TRect& where) {
  canvas.FillRect(where, EffectiveColor());
  // The inner call runs first: it draws the outer bevel and returns the rectangle the inner bevel
  // is drawn in.
  Bevel(canvas, Bevel(canvas, where, bevel_outer_, bevel_width_), bevel_inner_, bevel_width_);
  const TRect inner = TextArea(where);

  const TFont& font = EffectiveFont();
  const TFontMetrics metrics = canvas.Metrics(font);
  const std::vector<std::string> lines = CaptionLines(canvas, inner);
  // The caption's height may pass an int's range; the lines outside the panel are not drawn.
  const std::int64_t line_height = metrics.Height();
  // Centres the block of lines: two lines of 20 in an area of height 100 start 30 below its top. A
  // block taller than the area starts above it and loses lines at both ends.
  std::int64_t top =
      inner.top + (inner.height - line_height * static_cast<std::int64_t>(lines.size())) / 2;
  const TRgb color = ColorToRgb(font.color, clWindowText);
  for (const std::string& line : lines) {
    // Keeps lines that show even in part, and so also keeps top near the panel before it is
    // narrowed to int.
    if (top + line_height > inner.top && top < inner.Bottom()) {
      const int text_width = canvas.TextWidth(font, line);
      int x = inner.left;
      if (alignment_ == taCenter) x += (inner.width - text_width) / 2;
      if (alignment_ == taRightJustify) x += inner.width - text_width;
      canvas.TextOut(font, color, x, static_cast<int>(top) + metrics.ascent, line, inner);
    }
    top += line_height;
  }
  // Children come last so that they lie over the panel's face and caption.
  TWinControl::Paint(canvas, where);
}

// --- TLabel ---

void TLabel::SetTransparent(bool transparent) {
  transparent_ = transparent;
  Invalidate();
}

// Draws the caption as a single line; unlike a panel's, it does not go through BreakLines.
void TLabel::Paint(TCanvas& canvas, const TRect& where) {
  const TFont& font = EffectiveFont();
  const Mnemonic caption = StripAccelerator(Caption());
  // A label is as large as its text, which a substitute face may make wider.
  const TFontMetrics metrics = canvas.Metrics(font);
  const TRect area{where.left, where.top,
                   std::max(where.width, canvas.TextWidth(font, caption.text)),
                   std::max(where.height, metrics.Height())};
  if (!transparent_) canvas.FillRect(area, EffectiveColor());
  DrawMnemonic(canvas, font, ColorToRgb(font.color, clWindowText), area.left,
               area.top + metrics.ascent, caption, area);
}

// --- TImage ---

void TImage::SetPicture(TPicture picture) {
  picture_ = std::move(picture);
  Invalidate();
}

void TImage::Paint(TCanvas& canvas, const TRect& where) {
  if (picture_.bitmap.Width() > 0) canvas.Draw(where.left, where.top, picture_.bitmap, where);
}

// --- TBitBtn ---

namespace {
constexpr int kGlyphSpacing = 4;
constexpr std::string_view kCloseGlyph = "BTN_CLOSE";
}  // namespace

TBitBtn::TBitBtn(TComponent* owner) : TWinControl(owner) { SetTabStop(true); }

void TBitBtn::SetKind(TBitBtnKind kind) {
  kind_ = kind;
  glyph_ = TBitmap{};
  glyph_pending_ = kind == bkClose;
  // Only looks the resource up, so a missing glyph fails when the kind is set; decoding waits for
  // Glyph().
  if (glyph_pending_ && platform::FindResource(kCloseGlyph).empty())
    throw std::runtime_error("resource " + std::string(kCloseGlyph) + " not found");
  if (kind == bkClose) modal_result_ = mrClose;
  Invalidate();
}

// On a form, a bkClose button closes it and OnClick does not run. Without a form it falls through
// to the ordinary click.
void TBitBtn::Click() {
  if (kind_ == bkClose) {
    if (TForm* form = ParentForm()) {
      form->Close();
      return;
    }
  }
  TControl::Click();
}

void TBitBtn::SetPressed(bool pressed) {
  // Tracking may repeat the same state; stopping here avoids needless repaints and reports to the
  // form.
  if (pressed_ == pressed) return;
  pressed_ = pressed;
  Invalidate();
  if (TForm* form = ParentForm()) form->AccessibleStateChanged(this);
}

void TBitBtn::MouseDown() { SetPressed(true); }
// Dragging off the button raises it and dragging back presses it again, matching whether a release
// there would click.
void TBitBtn::MouseTrack(bool inside) { SetPressed(inside); }

void TBitBtn::MouseUp(bool inside) {
  // The button comes up before the click, so OnClick or Close runs with it already raised.
  SetPressed(false);
  TControl::MouseUp(inside);
}

// Decodes once and keeps the bitmap. The flag is cleared after loading, so if loading throws, the
// next call tries again.
const TBitmap& TBitBtn::Glyph() const {
  if (glyph_pending_) {
    glyph_ = LoadPngResource(kCloseGlyph);
    glyph_pending_ = false;
  }
  return glyph_;
}

void TBitBtn::Paint(TCanvas& canvas, const TRect& where) {
  const TBitmap& glyph = Glyph();
  TForm* form = ParentForm();
  const TRgb face_text =
      canvas.ButtonFace(where, pressed_, form != nullptr && form->ActiveControl() == this);
  const TFont& font = EffectiveFont();
  const Mnemonic caption = StripAccelerator(Caption());
  const TFontMetrics metrics = canvas.Metrics(font);
  const int text_width = canvas.TextWidth(font, caption.text);
  const int glyph_width = glyph.Width() > 0 ? glyph.Width() + kGlyphSpacing : 0;
  const int shift = pressed_ ? 1 : 0;
  // Centres glyph, gap and text as one block. In a width of 100, a 16-pixel glyph and 40 pixels of
  // text take 60, so the glyph starts at 20 and the text at 40. A pressed button moves both by one
  // pixel right and down.
  const int left = where.left + (where.width - glyph_width - text_width) / 2 + shift;
  const int middle = where.top + where.height / 2 + shift;
  if (glyph.Width() > 0) canvas.Draw(left, middle - glyph.Height() / 2, glyph, where);
  // A caption in a stored colour keeps it; otherwise it takes the face's text colour, which
  // the desktop chose to go with the face it drew.
  const bool stored = !IsSystemColor(font.color) && font.color != clDefault && font.color != clNone;
  DrawMnemonic(canvas, font, stored ? ColorToRgb(font.color) : face_text, left + glyph_width,
               middle - metrics.Height() / 2 + metrics.ascent, caption, where);
}

}  // namespace tk
