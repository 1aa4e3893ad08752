#include "toolkit/picture_cache.h"

#include <utility>

namespace tk {

TPictureCache::TPictureCache(Uploader upload) : upload_(std::move(upload)) {}

TPictureCache::~TPictureCache() = default;

const TBitmapUpload& TPictureCache::Get(const TBitmap& bitmap) {
  // A bitmap is known by its address while it keeps its generation: one changed in place,
  // or a new one at a freed bitmap's address, has another.
  Entry& entry = entries_[&bitmap];
  if (entry.upload == nullptr || entry.generation != bitmap.Generation()) {
    std::unique_ptr<TBitmapUpload> upload = upload_(bitmap);
    entry.upload = std::move(upload);  // frees the stale copy
    entry.generation = bitmap.Generation();
  }
  return *entry.upload;
}

void TPictureCache::Clear() { entries_.clear(); }

}  // namespace tk
