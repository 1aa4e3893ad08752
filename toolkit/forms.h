// Forms, the application object and the published names a description binds to.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "toolkit/accessible.h"
#include "toolkit/controls.h"
#include "toolkit/loader.h"

namespace tk {

namespace platform {
class NativeWindow;
}

enum TBorderStyle : std::uint8_t {
  bsNone,
  bsSingle,
  bsSizeable,
  bsDialog,
  bsToolWindow,
  bsSizeToolWin
};
enum TBorderIcon : std::uint8_t { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
using TBorderIcons = std::uint8_t;

// One published name of a form class: a component reference or a handler.
struct TPublishedEntry {
  std::string_view name;
  // Fields: stores the component in the field; false when its class does not fit.
  std::function<bool(TForm& form, TComponent& component)> bind_field;
  // Methods: the handler bound to a form instance.
  std::function<TNotifyEvent(TForm& form)> bind_method;
};
using TPublished = std::vector<TPublishedEntry>;

template <class Form, class Component>
TPublishedEntry PublishedField(std::string_view name, Component* Form::*field) {
  return {name,
          [field](TForm& form, TComponent& component) {
            auto* typed = dynamic_cast<Component*>(&component);
            if (typed == nullptr) return false;
            static_cast<Form&>(form).*field = typed;
            return true;
          },
          {}};
}

template <class Form>
TPublishedEntry PublishedMethod(std::string_view name, void (Form::*method)(TObject*)) {
  return {name, {}, [method](TForm& form) -> TNotifyEvent {
            auto* self = &static_cast<Form&>(form);
            return [self, method](TObject* sender) { (self->*method)(sender); };
          }};
}

struct TMouseEvent {
  enum Action : std::uint8_t { kDown, kMove, kUp };
  Action action = kDown;
  int x = 0;  // client coordinates, left button
  int y = 0;
};

struct TKeyEvent {
  enum Key : std::uint8_t { kOther, kTab, kReturn, kSpace, kEscape };
  Key key = kOther;
  char32_t ch = 0;  // the character the key types, if any
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
};

// Where a window's frame goes so that it can be reached in `work_area`: moved left and/or up
// (or right and/or down) just enough to lie inside it. A frame wider or taller than the work
// area starts at its left or top edge, so that the title bar and its buttons stay on it and the
// right or bottom is cut.
TRect ReachableFrame(const TRect& frame, const TRect& work_area);

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;
  std::string_view ClassName() const override { return "TForm"; }

  // The published names of the class, in declaration order.
  virtual const TPublished& Published() const;

  TBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TBorderStyle style) { border_style_ = style; }
  TBorderIcons BorderIcons() const { return border_icons_; }
  void SetBorderIcons(TBorderIcons icons) { border_icons_ = icons; }
  const TIcon& Icon() const { return icon_; }
  void SetIcon(TIcon icon) { icon_ = std::move(icon); }
  TControl* ActiveControl() const { return active_control_; }

  TNotifyEvent OnCreate;

  void Show();
  void Close();
  bool Visible() const { return visible_; }

  // Called by the backend's window.
  void DispatchPaint(TCanvas& canvas);
  void DispatchMouse(const TMouseEvent& event);
  void DispatchKey(const TKeyEvent& event);
  void DispatchClose();
  // The window lost the mouse to another window or to the system while a button was held.
  void DispatchCaptureLost();
  void InvalidateWindow();

  // For screen readers, built when asked: the form itself first, then its controls in reading
  // order (top to bottom, then left to right).
  std::vector<TAccessibleItem> AccessibleItems() const;
  // Runs the default action of item `index` of AccessibleItems as a click would; false when the
  // item has none. Backends call it from their own loop, never inside a platform callback.
  bool DoAccessibleAction(std::size_t index);
  // The index in AccessibleItems of a control (the form: 0), or kNoAccessibleItem.
  std::size_t AccessibleIndexOf(const TControl* control) const;
  // A control's state as AccessibleItems reports it changed (pressed, released).
  void AccessibleStateChanged(const TControl* control);

 private:
  friend class TApplication;
  friend class TControl;
  std::vector<TControl*> TabStops() const;
  std::vector<TControl*> AccessibleControls() const;
  // Drops the focus and the mouse capture of a control being destroyed.
  void ForgetControl(const TControl* control);

  TBorderStyle border_style_ = bsSizeable;
  TBorderIcons border_icons_ = biSystemMenu | biMinimize | biMaximize;
  TIcon icon_;
  TControl* active_control_ = nullptr;
  TControl* captured_ = nullptr;
  bool visible_ = false;
  // Left by the description for the first Show, which decodes them once the window is on its
  // way to the screen.
  std::vector<TUndecodedPicture> undecoded_pictures_;
  std::unique_ptr<platform::NativeWindow> window_;
};

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* owner);
  ~TApplication() override;
  std::string_view ClassName() const override { return "TApplication"; }

  void Initialize();

  // Allocates the form, sets `reference` before constructing it, fills it from
  // its description, fires OnCreate, and makes the first form the main form.
  template <class Form>
  void CreateForm(Form*& reference) {
    try {
      void* memory = ::operator new(sizeof(Form));
      reference = static_cast<Form*>(memory);
      try {
        new (memory) Form(this);
      } catch (...) {
        ::operator delete(memory);
        reference = nullptr;
        throw;
      }
      FinishCreateForm(*reference);
    } catch (const std::exception& error) {
      HandleException(error);
    }
  }

  void Run();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  TForm* MainForm() const { return main_form_; }
  const TIcon& Icon() const { return icon_; }

  // Reports an error that start-up cannot recover from and ends the process.
  [[noreturn]] void HandleException(const std::exception& error);
  // Reports the error as one line, titled with the window's caption where it is shown apart.
  void ShowException(const std::exception& error);

 private:
  void FinishCreateForm(TForm& form);
  std::string ErrorTitle() const;

  TForm* main_form_ = nullptr;
  TForm* creating_ = nullptr;  // the form being loaded from its description
  TIcon icon_;
  bool initialized_ = false;
  bool terminated_ = false;
};

extern TApplication* const Application;
// When true, every form class but TForm itself needs a stored description.
extern bool RequireDerivedFormResource;

}  // namespace tk
