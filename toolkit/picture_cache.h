// The copies of bitmaps a backend keeps on the display, and when to make them again.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "toolkit/graphics.h"

namespace tk {

// One bitmap's copy on the display (an XRender picture, a GDI bitmap); destroying it frees
// the copy.
class TBitmapUpload {
 public:
  virtual ~TBitmapUpload() = default;
};

// The copy of each bitmap drawn: made on its first draw, made again (and the stale one freed)
// once the bitmap holds pixels of another generation, as after a new picture in its place.
class TPictureCache {
 public:
  // The backend's part: copies the bitmap's pixels to the display.
  using Uploader = std::function<std::unique_ptr<TBitmapUpload>(const TBitmap& bitmap)>;

  explicit TPictureCache(Uploader upload);
  TPictureCache(const TPictureCache&) = delete;
  TPictureCache& operator=(const TPictureCache&) = delete;
  ~TPictureCache();

  // The copy of the bitmap's pixels as they are now.
  const TBitmapUpload& Get(const TBitmap& bitmap);
  // Frees every copy.
  void Clear();

 private:
  struct Entry {
    std::uint64_t generation = 0;
    std::unique_ptr<TBitmapUpload> upload;
  };

  Uploader upload_;
  std::map<const TBitmap*, Entry> entries_;
};

}  // namespace tk
