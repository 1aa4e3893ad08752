#include "app/unit1.h"

TForm1* Form1 = nullptr;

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

void TForm1::FormCreate(tk::TObject* /*sender*/) {}

void TForm1::Panel1Click(tk::TObject* /*sender*/) {}
void TForm1::Panel2Click(tk::TObject* /*sender*/) {}
void TForm1::Panel3Click(tk::TObject* /*sender*/) {}
void TForm1::Panel4Click(tk::TObject* /*sender*/) {}
void TForm1::Panel5Click(tk::TObject* /*sender*/) {}
void TForm1::Panel6Click(tk::TObject* /*sender*/) {}
