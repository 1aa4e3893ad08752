/*
 * Turns a form into a small web page: ContentsPage builds the HTML text, and CoverPng encodes the
 * picture that the page refers to. Both get the picture from Cover, so the size and alt text in
 * the page belong to the same image whose pixels are encoded. Colours, fonts and sizes are read
 * from the form's controls, while link targets and tile captions come from the caller's list.
 * Nothing is written to disk here; the caller has to store the PNG under kCoverFile beside the
 * page for the link to work.
 */
#include "tools/page.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <stdexcept>

#include "toolkit/accessible.h"
#include "toolkit/controls.h"

namespace page {

namespace {

// Double quotes are replaced too, so the result fits inside a double-quoted attribute as well as
// in text. Apostrophes stay as they are, so it must not go into a single-quoted one.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Caption lines ('\r' between them, as the tiles draw them) as HTML lines.
std::string Lines(const std::string& caption) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = caption.find('\r', start);
    // Each piece is escaped before the break is added, so the tag stays markup. On the last piece
    // end is npos, and substr cuts the huge length to what remains. "A\rB" gives "A<br>B".
    out += Escaped(caption.substr(start, end - start));
    if (end == std::string::npos) return out;
    out += "<br>";
    start = end + 1;
  }
}

std::string Hex(tk::TRgb color) {
  // Exactly '#', six digits and the terminating zero.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", color.r, color.g, color.b);
  return text;
}

// The CSS of a control's font and colours.
std::string Style(const tk::TControl& control, bool with_background) {
  const tk::TFont& font = control.EffectiveFont();
  // The declarations end without a semicolon, so a caller that adds more must start with one, as
  // the tiles do with min-height.
  std::string css = "color:" + Hex(tk::ColorToRgb(font.color, tk::clWindowText)) +
                    ";font-size:" + std::to_string(font.PixelSize()) + "px";
  if ((font.style & tk::fsBold) != 0) css += ";font-weight:bold";
  if ((font.style & tk::fsItalic) != 0) css += ";font-style:italic";
  if (with_background) css += ";background:" + Hex(control.EffectiveColor());
  return css;
}

template <typename Control>
std::vector<const Control*> InReadingOrder(const tk::TForm& form) {
  std::vector<const Control*> found;
  for (const tk::TComponent* component : form.Components()) {
    const auto* control = dynamic_cast<const Control*>(component);
    if (control != nullptr && control->Showing()) found.push_back(control);
  }
  // Top decides before left, by exact pixels: a control at top 10, left 200 precedes one at top
  // 11, left 0. Controls at the same position keep the form's component order.
  std::stable_sort(found.begin(), found.end(), [](const Control* a, const Control* b) {
    const tk::TRect ra = a->FormRect();
    const tk::TRect rb = b->FormRect();
    return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
  });
  return found;
}

// Only the first showing image in reading order counts; if its bitmap is empty this throws, even
// when a later image has one. The reference points into the form, so the form must outlive its
// use.
const tk::TImage& Cover(const tk::TForm& form) {
  const std::vector<const tk::TImage*> images = InReadingOrder<tk::TImage>(form);
  if (images.empty() || images.front()->Picture().bitmap.Width() <= 0)
    throw std::runtime_error("the window has no picture for the page's cover");
  return *images.front();
}

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// With a null flush function libpng would fall back to its own, which treats the io pointer as a
// FILE*; here that pointer is a vector.
void FlushNothing(png_structp /*png*/) {}

// The bitmap as 8-bit RGB, or RGBA where it is not opaque, with straight (not premultiplied)
// colours.
void WritePng(png_structp png, png_infop info, const tk::TBitmap& bitmap,
              std::vector<std::uint8_t>& out) {
  const bool alpha = !bitmap.Opaque();
  const int width = bitmap.Width();
  const int channels = alpha ? 4 : 3;
  std::vector<png_byte> row(static_cast<std::size_t>(width) * channels);
  png_set_write_fn(png, &out, AppendBytes, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(bitmap.Height()), 8,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = bitmap.Pixels()[static_cast<std::size_t>(y) * width + x];
      const std::uint32_t a = p >> 24;
      // Undoes the premultiplication: v = 64 with a = 128 gives 64 * 255 / 128 = 127. The minimum
      // caps a channel larger than its alpha, and a = 0 is handled apart to avoid dividing by
      // zero.
      const auto straight = [a](std::uint32_t v) {
        return static_cast<png_byte>(a == 0 ? 0 : std::min(255U, v * 255 / a));
      };
      png_byte* at = &row[static_cast<std::size_t>(x) * channels];
      at[0] = straight((p >> 16) & 0xFF);
      at[1] = straight((p >> 8) & 0xFF);
      at[2] = straight(p & 0xFF);
      if (alpha) at[3] = static_cast<png_byte>(a);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
}

}  // namespace

std::string PercentEncoded(const std::string& path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    // Unsigned, so that bytes above 0x7F give digit indexes from 0 to 15 where char is signed. A
    // UTF-8 letter becomes one escape per byte, such as %D0%90.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                       (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                       c == '~' || c == '/';
    if (plain) {
      out += c;
    } else {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    }
  }
  return out;
}

std::string ContentsPage(const tk::TForm& form, const std::vector<Tile>& tiles) {
  const tk::TImage& cover = Cover(form);
  const tk::TRect cover_rect = cover.FormRect();
  const std::vector<tk::TAccessibleItem> items = form.AccessibleItems();
  const std::size_t cover_item = form.AccessibleIndexOf(&cover);
  // An index past the items or an empty name falls back to the window's caption.
  const std::string alt = cover_item < items.size() && !items[cover_item].name.empty()
                              ? items[cover_item].name
                              : form.Caption();
  // The widest tile sets the width of the nav column. Every tile needs a non-null control, here
  // and in the list below.
  int tile_width = 0;
  for (const Tile& tile : tiles)
    tile_width = std::max(tile_width, tile.control->BoundsRect().width);

  std::string html =
      "<!DOCTYPE html>\n"
      "<html lang=\"ru\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>" +
      Escaped(form.Caption()) +
      "</title>\n"
      "<style>\n"
      "body{margin:0;padding:16px;background:" +
      Hex(form.EffectiveColor()) +
      ";font-family:\"Segoe UI\",\"Open Sans\",sans-serif}\n"
      "main{display:flex;flex-wrap:wrap;gap:8px;justify-content:center;align-items:flex-start}\n"
      "img{display:block;max-width:100%;height:auto}\n"
      "nav{width:" +
      std::to_string(tile_width) +
      "px;max-width:100%}\n"
      "h1{margin:0 0 12px}\n"
      "ul{list-style:none;margin:0;padding:0}\n"
      "li{margin:0 0 8px}\n"
      "a{display:flex;align-items:center;justify-content:center;box-sizing:border-box;"
      "padding:4px 8px;text-align:center;text-decoration:none;border:2px outset #ffffff}\n"
      "a:active{border-style:inset}\n"
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<main>\n";
  // The size is the control's on the form, not the bitmap's, so the browser may scale the picture.
  html += "<img src=\"" + std::string(kCoverFile) + "\" width=\"" +
          std::to_string(cover_rect.width) + "\" height=\"" + std::to_string(cover_rect.height) +
          "\" alt=\"" + Escaped(alt) + "\">\n";
  html += "<nav>\n";
  // The first label in reading order becomes the heading, the later ones paragraphs.
  bool heading = true;
  for (const tk::TLabel* label : InReadingOrder<tk::TLabel>(form)) {
    const char* tag = heading ? "h1" : "p";
    html += std::string("<") + tag + " style=\"" + Style(*label, false) + "\">" +
            Lines(label->Caption()) + "</" + tag + ">\n";
    heading = false;
  }
  html += "<ul>\n";
  for (const Tile& tile : tiles) {
    // A web address is not encoded, since that would turn its ':' into %3A. Both kinds are still
    // escaped below, for an '&' in a query.
    const std::string href = tile.document ? PercentEncoded(tile.target) : tile.target;
    html += "<li><a href=\"" + Escaped(href) + "\" style=\"" + Style(*tile.control, true) +
            ";min-height:" + std::to_string(tile.control->BoundsRect().height) + "px\">" +
            Lines(tile.caption) + "</a></li>\n";
  }
  html += "</ul>\n</nav>\n</main>\n</body>\n</html>\n";
  return html;
}

std::vector<std::uint8_t> CoverPng(const tk::TForm& form) {
  // Cover may throw, so it runs before any libpng structure exists that would need freeing.
  const tk::TBitmap& bitmap = Cover(form).Picture().bitmap;
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Covers both failures: info is also null when png could not be created, and the destroy call
  // accepts that.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("cannot start a PNG");
  }
  // libpng reports its errors by longjmp: everything that changes after this point lives in
  // WritePng, so nothing here is left half-changed by the jump.
  if (setjmp(png_jmpbuf(png))) {  // NOLINT(cert-err52-cpp)
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("cannot write the cover as PNG");
  }
  WritePng(png, info, bitmap, out);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace page
