// The contents window.
#pragma once

#include "toolkit/forms.h"

class TForm1 : public tk::TForm {
 public:
  using tk::TForm::TForm;
  std::string_view ClassName() const override { return "TForm1"; }
  const tk::TPublished& Published() const override;

  tk::TBitBtn* BitBtn1 = nullptr;
  tk::TImage* Image1 = nullptr;
  tk::TLabel* Label1 = nullptr;
  tk::TPanel* Panel1 = nullptr;
  tk::TPanel* Panel2 = nullptr;
  tk::TPanel* Panel3 = nullptr;
  tk::TPanel* Panel4 = nullptr;
  tk::TPanel* Panel5 = nullptr;
  tk::TPanel* Panel6 = nullptr;

  void FormCreate(tk::TObject* sender);
  void Panel1Click(tk::TObject* sender);
  void Panel2Click(tk::TObject* sender);
  void Panel3Click(tk::TObject* sender);
  void Panel4Click(tk::TObject* sender);
  void Panel5Click(tk::TObject* sender);
  void Panel6Click(tk::TObject* sender);

 private:
  // Opens the catalogue's entry of the tile in `tile_field`.
  void OpenEntry(tk::TPanel* TForm1::*tile_field);
};

extern TForm1* Form1;
