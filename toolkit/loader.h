// Builds a form from its streamed description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tk {

class TForm;
class TImage;

// A picture of a description whose PNG data is checked (CheckPng) but not yet decoded.
struct TUndecodedPicture {
  TImage* image;
  std::vector<std::uint8_t> png;
  std::string path;  // where the description holds it, for the error
  std::size_t offset;
};

struct ValueRange {
  int min;
  int max;
};

// What a description's sizes and positions may be. Painting adds positions up the nesting
// (kMaxNesting levels at most) and bevels from both sides: within these, nothing overflows.
inline constexpr ValueRange kPositionRange{-32768, 32767};  // Left, Top
inline constexpr ValueRange kSizeRange{0, 32767};  // Width, Height, ClientWidth, ClientHeight
inline constexpr ValueRange kFontHeightRange{-512, 512};  // Font.Height, in pixels
inline constexpr ValueRange kBevelWidthRange{0, 255};     // BevelWidth

// Reads the stream, creates the components it describes (owned by the form),
// sets their properties, binds component references and handlers through the
// form's published table. Throws StreamError at the first fault, which
// includes a value outside its range above, two components of one name, a
// published field without its component or a published handler bound to no
// event, and a form's Width and ClientWidth (or Height and ClientHeight) that
// differ. Pictures are decoded as they are read, or with `undecoded` only checked and left
// there for DecodePicture.
void LoadForm(TForm& form, std::span<const std::uint8_t> stream,
              std::vector<TUndecodedPicture>* undecoded = nullptr);

// Decodes the picture into its image. Throws the StreamError LoadForm would have thrown for a
// damaged one.
void DecodePicture(const TUndecodedPicture& picture);

}  // namespace tk
