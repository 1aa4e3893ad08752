// The launcher: builds the contents window from its description and runs it.
#include "app/unit1.h"
#include "toolkit/forms.h"

int main() {
  tk::RequireDerivedFormResource = true;
  tk::Application->Initialize();
  tk::Application->CreateForm(Form1);
  tk::Application->Run();
  return 0;
}
