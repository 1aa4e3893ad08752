// Writes a one-page PDF with a title, for the demo collection:
//   mkpdf OUTPUT.pdf TITLE
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkpdf OUTPUT.pdf TITLE\n");
    return 2;
  }
  const std::string output = argv[1];
  const std::string title = argv[2];
  const std::string temporary = output + ".tmp";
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
  if (status != CAIRO_STATUS_SUCCESS || std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "mkpdf: %s: %s\n", output.c_str(), cairo_status_to_string(status));
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
