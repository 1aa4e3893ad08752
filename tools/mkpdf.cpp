// Makes the demo collection: a one-page PDF with a title for every document of a list (one
// path a line, relative to DIR, as formcheck writes it), titled with its file name, and
// removes the other PDFs from their folders, so that a renamed document leaves no old copy.
//   mkpdf LIST DIR
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool WritePdf(const fs::path& output, const std::string& title) {
  const fs::path temporary = fs::path(output) += ".tmp";
  cairo_surface_t* surface = cairo_pdf_surface_create(temporary.c_str(), 595, 842);  // A4, points
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "mkpdf");
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "Open Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 28);
  cairo_set_source_rgb(cr, 0.1, 0.15, 0.4);
  cairo_move_to(cr, 60, 120);
  cairo_show_text(cr, title.c_str());
  cairo_select_font_face(cr, "Open Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 14);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  cairo_move_to(cr, 60, 160);
  cairo_show_text(cr, "Демонстрационный документ сборника.");
  cairo_show_page(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  std::error_code error;
  if (status == CAIRO_STATUS_SUCCESS) fs::rename(temporary, output, error);
  if (status != CAIRO_STATUS_SUCCESS || error) {
    std::fprintf(
        stderr, "mkpdf: %s: %s\n", output.c_str(),
        status != CAIRO_STATUS_SUCCESS ? cairo_status_to_string(status) : error.message().c_str());
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkpdf LIST DIR\n");
    return 2;
  }
  std::ifstream list(argv[1]);
  if (!list) {
    std::fprintf(stderr, "mkpdf: cannot read %s\n", argv[1]);
    return 1;
  }
  const fs::path dir = argv[2];
  std::set<fs::path> made;
  for (std::string line; std::getline(list, line);) {
    if (line.empty()) continue;
    const fs::path pdf = dir / line;
    std::error_code error;
    fs::create_directories(pdf.parent_path(), error);
    if (error) {
      std::fprintf(stderr, "mkpdf: %s: %s\n", pdf.parent_path().c_str(), error.message().c_str());
      return 1;
    }
    if (!WritePdf(pdf, pdf.stem().string())) return 1;
    made.insert(pdf);
  }
  std::set<fs::path> folders;
  for (const fs::path& pdf : made) folders.insert(pdf.parent_path());
  for (const fs::path& folder : folders) {
    for (const fs::directory_entry& file : fs::directory_iterator(folder)) {
      if (file.path().extension() == ".pdf" && !made.contains(file.path())) fs::remove(file.path());
    }
  }
  return 0;
}
