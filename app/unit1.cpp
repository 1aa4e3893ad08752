#include "app/unit1.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include "app/conference.h"
#include "toolkit/desktop.h"

TForm1* Form1 = nullptr;

namespace {

enum class TTargetKind { kDocument, kWebAddress };

// One contents entry: its tile, the caption set at creation (empty: the stored one stays), and
// what a click opens.
struct TEntry {
  TTargetKind kind;
  tk::TPanel* TForm1::*tile;
  std::string_view caption;
  std::string_view target;  // a file in the collection folder, or an address
};

constexpr std::string_view kCollectionFolder = "collection";

// The catalogue: app/catalogue.tsv, made into rows by the build (cmake/catalogue.cmake).
constexpr TEntry kCatalogue[] = {
#include "app/catalogue.inc"
};

// What a screen reader says a tile opens: the document's type and file name, or the address.
std::string TargetDescription(const TEntry& entry) {
  const std::string target(entry.target);
  if (entry.kind == TTargetKind::kWebAddress) return "Сайт конференции " + target;
  std::string type;
  if (const std::size_t dot = target.rfind('.'); dot != std::string::npos) {
    for (const char c : target.substr(dot + 1)) {
      type += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  return "Документ " + (type.empty() ? std::string() : type + " ") + "«" + target + "»";
}

}  // namespace

const tk::TPublished& TForm1::Published() const {
  static const tk::TPublished table = {
      tk::PublishedField("BitBtn1", &TForm1::BitBtn1),
      tk::PublishedField("Image1", &TForm1::Image1),
      tk::PublishedField("Label1", &TForm1::Label1),
      tk::PublishedField("Panel1", &TForm1::Panel1),
      tk::PublishedField("Panel2", &TForm1::Panel2),
      tk::PublishedField("Panel3", &TForm1::Panel3),
      tk::PublishedField("Panel4", &TForm1::Panel4),
      tk::PublishedField("Panel5", &TForm1::Panel5),
      tk::PublishedField("Panel6", &TForm1::Panel6),
      tk::PublishedMethod("FormCreate", &TForm1::FormCreate),
      tk::PublishedMethod("Panel1Click", &TForm1::Panel1Click),
      tk::PublishedMethod("Panel2Click", &TForm1::Panel2Click),
      tk::PublishedMethod("Panel3Click", &TForm1::Panel3Click),
      tk::PublishedMethod("Panel4Click", &TForm1::Panel4Click),
      tk::PublishedMethod("Panel5Click", &TForm1::Panel5Click),
      tk::PublishedMethod("Panel6Click", &TForm1::Panel6Click),
  };
  return table;
}

void TForm1::FormCreate(tk::TObject* /*sender*/) {
  for (const TEntry& entry : kCatalogue) {
    tk::TPanel* tile = this->*entry.tile;
    if (!entry.caption.empty()) tile->SetCaption(std::string(entry.caption));
    tile->SetAccessibleDescription(TargetDescription(entry));
  }
  // For a screen reader: the cover is named as such, and the heading heads the tiles.
  Image1->SetAccessibleName("Обложка сборника «" + Caption() + "»");
  Label1->SetAccessibleHeading(true);
}

// The pressed look while the entry's target is handed to the desktop; the
// result is not examined. A tile without an entry opens nothing (the build's check refuses it).
void TForm1::OpenEntry(tk::TPanel* TForm1::*tile_field) {
  const auto* entry = std::find_if(std::begin(kCatalogue), std::end(kCatalogue),
                                   [&](const TEntry& e) { return e.tile == tile_field; });
  if (entry == std::end(kCatalogue)) return;
  tk::TPanel* tile = this->*tile_field;
  tile->SetBevelOuter(tk::bvLowered);
  if (entry->kind == TTargetKind::kDocument) {
    tk::OpenDocument(std::string(kCollectionFolder) + tk::PathDelim() + std::string(entry->target));
  } else {
    tk::OpenURL(entry->target);
  }
  tile->SetBevelOuter(tk::bvRaised);
}

void TForm1::Panel1Click(tk::TObject* /*sender*/) { OpenEntry(&TForm1::Panel1); }
void TForm1::Panel2Click(tk::TObject* /*sender*/) { OpenEntry(&TForm1::Panel2); }
void TForm1::Panel3Click(tk::TObject* /*sender*/) { OpenEntry(&TForm1::Panel3); }
void TForm1::Panel4Click(tk::TObject* /*sender*/) { OpenEntry(&TForm1::Panel4); }
void TForm1::Panel5Click(tk::TObject* /*sender*/) { OpenEntry(&TForm1::Panel5); }
void TForm1::Panel6Click(tk::TObject* /*sender*/) { OpenEntry(&TForm1::Panel6); }
