/*
 * Takes a form from its stored description to the screen: FinishCreateForm loads it, Show gives it
 * a native window, and Run handles platform messages until the application is terminated. Paint,
 * mouse and key events come in through the Dispatch methods, which share two raw pointers: the
 * focused control and the one holding the mouse. Screen readers get a flat list rebuilt on each
 * request, where item 0 is the form and item i is entry i - 1 of AccessibleControls, and the index
 * functions depend on that offset. Exceptions caught at start-up or in the loop are shown and end
 * the process.
 */
#include "toolkit/forms.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "toolkit/loader.h"
#include "toolkit/platform.h"
#include "toolkit/resources.h"

namespace tk {

namespace {
// Static storage: the destructor runs after main returns and also on the std::exit in
// HandleException, so both ways out finalize the platform.
TApplication application_object(nullptr);
}  // namespace

TApplication* const Application = &application_object;
bool RequireDerivedFormResource = false;

// --- TForm ---

TForm::TForm(TComponent* owner) : TWinControl(owner) { SetColor(clBtnFace); }

TForm::~TForm() {
  // Controls go first, while the form they paint on is still whole.
  active_control_ = captured_ = nullptr;
  DestroyComponents();
  // Reset by hand so that the native window, which was created with this form, goes before the
  // rest of the form is taken apart.
  window_.reset();
}

const TPublished& TForm::Published() const {
  // Static because a reference to it is returned. A form class that does not override this
  // publishes no names.
  static const TPublished kNone;
  return kNone;
}

std::vector<TControl*> TForm::TabStops() const {
  std::vector<TControl*> stops;
  for (TComponent* component : Components()) {
    auto* control = dynamic_cast<TControl*>(component);
    if (control != nullptr && control->TabStop() && control->Showing()) stops.push_back(control);
  }
  // Stable, so controls with equal TabOrder keep the order of Components: orders 2, 0, 0 give the
  // second, the third, then the first.
  std::stable_sort(stops.begin(), stops.end(), [](const TControl* a, const TControl* b) {
    return a->TabOrder() < b->TabOrder();
  });
  return stops;
}

// Compares addresses only and never looks inside the control, so it also works for one already
// partly destroyed.
void TForm::ForgetControl(const TControl* control) {
  if (active_control_ == control) active_control_ = nullptr;
  if (captured_ == control) captured_ = nullptr;
}

void TForm::Show() {
  if (visible_) return;
  if (active_control_ == nullptr) {
    const std::vector<TControl*> stops = TabStops();
    if (!stops.empty()) active_control_ = stops.front();
  }
  // Made on the first Show and kept by Close, which only hides it, so a later Show reuses the same
  // window.
  if (!window_) window_ = platform::CreateNativeWindow(*this);
  visible_ = true;
  window_->Show();
  // While the window manager frames the window and the server exposes it, before the first
  // paint.
  for (const TUndecodedPicture& picture : undecoded_pictures_) DecodePicture(picture);
  // Emptied so that showing the form again does not decode the pictures a second time.
  undecoded_pictures_.clear();
}

void TForm::Close() {
  if (visible_) {
    visible_ = false;
    window_->Hide();
  }
  // Outside the test above, so closing the main form ends the application even if it was not
  // visible. Terminate only sets a flag; Run leaves its loop once the current message is done.
  if (Application->MainForm() == this) Application->Terminate();
}

void TForm::InvalidateWindow() {
  if (window_) window_->Invalidate();
}

void TForm::DispatchPaint(TCanvas& canvas) {
  const TRect client{0, 0, BoundsRect().width, BoundsRect().height};
  // The background goes first because the controls painted next lie on top of it.
  canvas.FillRect(client, EffectiveColor());
  TWinControl::Paint(canvas, client);
}

// The control under the press holds the mouse until release, so moves and the release go to it
// wherever the pointer is; it is told only whether the pointer is inside. A press that hits no
// control leaves captured_ null, and what follows is ignored.
void TForm::DispatchMouse(const TMouseEvent& event) {
  switch (event.action) {
    case TMouseEvent::kDown:
      captured_ = ControlAt(event.x, event.y);
      if (captured_ != nullptr) captured_->MouseDown();
      break;
    case TMouseEvent::kMove:
      if (captured_ != nullptr)
        captured_->MouseTrack(captured_->FormRect().Contains(event.x, event.y));
      break;
    case TMouseEvent::kUp:
      // The capture is cleared before MouseUp runs, so a capture loss arriving during that call
      // finds nothing held and cannot release the control twice.
      if (TControl* control = std::exchange(captured_, nullptr)) {
        control->MouseUp(control->FormRect().Contains(event.x, event.y));
      }
      break;
  }
}

void TForm::DispatchKey(const TKeyEvent& event) {
  // Alt with a character is used up here whether or not a button matches, so it never reaches the
  // switch below. The comparison needs AcceleratorOf to give its letter folded the same way as
  // FoldCase does.
  if (event.alt && event.ch != 0) {
    const char32_t letter = FoldCase(event.ch);
    for (TComponent* component : Components()) {
      auto* control = dynamic_cast<TControl*>(component);
      if (control != nullptr && control->Showing() && AcceleratorOf(control->Caption()) == letter &&
          dynamic_cast<TBitBtn*>(control) != nullptr) {
        control->Click();
        // The first match wins. Leaving at once also matters because the click's handler may have
        // changed the component list being walked.
        return;
      }
    }
    return;
  }
  switch (event.key) {
    case TKeyEvent::kTab: {
      const std::vector<TControl*> stops = TabStops();
      if (stops.empty()) break;
      auto it = std::find(stops.begin(), stops.end(), active_control_);
      const std::ptrdiff_t n = std::ssize(stops);
      const std::ptrdiff_t at = it == stops.end() ? -1 : it - stops.begin();
      // Steps with wrap-around. With n = 3, Tab from 2 gives (2 + 1 + 3) % 3 = 0 and Shift+Tab
      // from 0 gives (0 + 2 + 3) % 3 = 2. When the focus is on no stop, at is -1 and Tab reaches
      // 0. Adding n keeps the sum from going negative, as in -1 + 0 + 1 with a single stop and
      // Shift.
      active_control_ = stops[static_cast<std::size_t>((at + (event.shift ? n - 1 : 1) + n) % n)];
      InvalidateWindow();
      break;
    }
    case TKeyEvent::kSpace:
    case TKeyEvent::kReturn:
      // The cast of a null active_control_ is null too, so without a focus the key does nothing.
      if (dynamic_cast<TBitBtn*>(active_control_) != nullptr) active_control_->Click();
      break;
    case TKeyEvent::kEscape:
    case TKeyEvent::kOther: break;
  }
}

void TForm::DispatchClose() { Close(); }

// --- accessibility ---

namespace {

// Runs of line breaks read as one space.
std::string OneLine(std::string_view text) {
  std::string line;
  // Remembers whether the last character was a break, so "A\r\n\r\nB" becomes "A B". A break at
  // either end of the text also leaves one space.
  bool in_break = false;
  for (const char c : text) {
    const bool is_break = c == '\r' || c == '\n';
    if (is_break && !in_break) line += ' ';
    if (!is_break) line += c;
    in_break = is_break;
  }
  return line;
}

void CollectControls(const TWinControl& parent, std::vector<TControl*>& into) {
  for (TControl* control : parent.Controls()) {
    // Skipping a hidden group skips everything inside it, since the recursion below is not
    // reached.
    if (!control->Visible()) continue;
    into.push_back(control);
    if (const auto* group = dynamic_cast<const TWinControl*>(control)) {
      CollectControls(*group, into);
    }
  }
}

}  // namespace

std::vector<TControl*> TForm::AccessibleControls() const {
  std::vector<TControl*> controls;
  CollectControls(*this, controls);
  std::vector<std::pair<TRect, TControl*>> placed;
  placed.reserve(controls.size());
  for (TControl* control : controls) placed.emplace_back(control->FormRect(), control);
  // Stable, and CollectControls puts a group before its children, so a group still precedes a
  // child that shares its top-left corner. Tops must be equal to count as one row: a control at
  // top 11 follows every control at top 10.
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
    if (a.first.top != b.first.top) return a.first.top < b.first.top;
    return a.first.left < b.first.left;
  });
  std::vector<TControl*> ordered;
  ordered.reserve(placed.size());
  for (const auto& entry : placed) ordered.push_back(entry.second);
  return ordered;
}

std::vector<TAccessibleItem> TForm::AccessibleItems() const {
  std::vector<TAccessibleItem> items;
  items.push_back({TAccessibleRole::kWindow,
                   Caption(),
                   0,
                   {0, 0, BoundsRect().width, BoundsRect().height},
                   {},
                   {}});
  for (const TControl* control : AccessibleControls()) {
    TAccessibleItem item;
    item.bounds = control->FormRect();
    // The first cast that fits decides the role. An image is given the form's caption as its name,
    // which its own AccessibleName replaces further down.
    if (dynamic_cast<const TImage*>(control) != nullptr) {
      item.role = TAccessibleRole::kGraphic;
      item.name = Caption();
    } else if (dynamic_cast<const TLabel*>(control) != nullptr) {
      item.role =
          control->AccessibleHeading() ? TAccessibleRole::kHeading : TAccessibleRole::kStaticText;
      item.name = OneLine(ShownCaption(control->Caption()));
    } else if (const auto* button = dynamic_cast<const TBitBtn*>(control)) {
      item.role = TAccessibleRole::kPushButton;
      item.name = OneLine(ShownCaption(control->Caption()));
      item.default_action = kPressActionName;
      if (button->Pressed()) item.states |= asPressed;
    } else if (const auto* panel = dynamic_cast<const TPanel*>(control)) {
      item.name = OneLine(control->Caption());
      // A panel counts as a button only when it has a click handler. The default action set here
      // is what lets DoAccessibleAction click it.
      if (control->OnClick) {
        item.role = TAccessibleRole::kPushButton;
        item.default_action = kPressActionName;
      } else {
        item.role = TAccessibleRole::kGrouping;
      }
      if (panel->BevelOuter() == bvLowered) item.states |= asPressed;
    } else {
      item.role = TAccessibleRole::kGrouping;
      item.name = OneLine(control->Caption());
    }
    // Comes after the role branches so that an explicit name overrides whatever they chose.
    if (!control->AccessibleName().empty()) item.name = control->AccessibleName();
    item.description = control->AccessibleDescription();
    if (control->TabStop()) item.states |= asFocusable;
    if (control == active_control_) item.states |= asFocused;
    items.push_back(std::move(item));
  }
  return items;
}

std::size_t TForm::AccessibleIndexOf(const TControl* control) const {
  if (control == this) return 0;
  const std::vector<TControl*> controls = AccessibleControls();
  const auto it = std::find(controls.begin(), controls.end(), control);
  if (it == controls.end()) return kNoAccessibleItem;
  // One is added because the form takes index 0. Hidden controls are not in the list and give
  // kNoAccessibleItem.
  return static_cast<std::size_t>(it - controls.begin()) + 1;
}

bool TForm::DoAccessibleAction(std::size_t index) {
  if (index == 0) return false;
  const std::vector<TControl*> controls = AccessibleControls();
  // With 4 controls the valid indices are 1 to 4, so index 4 passes and means controls[3].
  if (index > controls.size()) return false;
  const std::vector<TAccessibleItem> items = AccessibleItems();
  if (items[index].default_action.empty()) return false;
  controls[index - 1]->Click();
  return true;
}

void TForm::AccessibleStateChanged(const TControl* control) {
  if (!window_) return;
  const std::size_t index = AccessibleIndexOf(control);
  if (index != kNoAccessibleItem) window_->AccessibleStateChanged(index);
}

namespace {

// The start of a span of `length` that fits the span `area_start`, `area_length`, as near to
// `start` as it can be; the area's start when it cannot fit.
int FitSpan(int start, int length, int area_start, int area_length) {
  // Must come before the clamp, whose upper bound would otherwise fall below its lower one, which
  // std::clamp does not allow.
  if (length >= area_length) return area_start;
  // Start 900 and length 300 in an area from 0 to 1000 clamp to 0..700 and give 700.
  return std::clamp(start, area_start, area_start + area_length - length);
}

}  // namespace

// The size is never changed, only the position: a 400 by 300 frame at (-50, 20) in a 1280 by 690
// area at (0, 30) moves to (0, 30).
TRect ReachableFrame(const TRect& frame, const TRect& work_area) {
  return {FitSpan(frame.left, frame.width, work_area.left, work_area.width),
          FitSpan(frame.top, frame.height, work_area.top, work_area.height), frame.width,
          frame.height};
}

// The held control lets go as if released outside: drawn up again, and no click.
void TForm::DispatchCaptureLost() {
  // A kUp that still arrives afterwards finds nothing captured and is ignored.
  if (TControl* control = std::exchange(captured_, nullptr)) control->MouseUp(false);
}

// --- TApplication ---

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}

TApplication::~TApplication() {
  // Owned components go before Finalize because forms among them hold native windows.
  DestroyComponents();
  if (initialized_) platform::Finalize();
}

void TApplication::Initialize() {
  try {
    platform::Initialize();
    // Set before the icon is read, so that if decoding fails the destructor still finalizes the
    // platform.
    initialized_ = true;
    const std::span<const std::uint8_t> icon = platform::FindResource("MAINICON");
    if (!icon.empty()) icon_.bitmap = DecodeIcon(icon);
  } catch (const std::exception& error) {
    HandleException(error);
  }
}

void TApplication::FinishCreateForm(TForm& form) {
  // A form's description is the resource named by its class name in capitals (TForm1:
  // TFORM1); the builds link it in under that name (CMakeLists.txt, resources/launcher.rc).
  std::string resource(form.ClassName());
  // The parameter is unsigned char because std::toupper is undefined for negative values other
  // than EOF.
  std::transform(resource.begin(), resource.end(), resource.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const std::span<const std::uint8_t> stream = platform::FindResource(resource);
  // Left set when the description fails: an error's title is the caption read so far.
  creating_ = &form;
  if (!stream.empty()) {
    LoadForm(form, stream, &form.undecoded_pictures_);
  } else if (RequireDerivedFormResource && form.ClassName() != "TForm") {
    throw std::runtime_error("resource " + resource + " not found: class " +
                             std::string(form.ClassName()) + " has no stored description");
  }
  // Fired after loading, so the handler sees the form as its description left it. The main form is
  // set only afterwards, so MainForm is still null while the first form's handler runs.
  if (form.OnCreate) form.OnCreate(&form);
  creating_ = nullptr;
  if (main_form_ == nullptr) main_form_ = &form;
}

void TApplication::Run() {
  if (main_form_ == nullptr) return;
  try {
    main_form_->Show();
    // Closing the main form terminates (TForm::Close); so does the end of the platform's loop.
    while (!terminated_) {
      if (!platform::HandleMessage()) Terminate();
    }
  } catch (const std::exception& error) {
    HandleException(error);
  }
}

void TApplication::HandleException(const std::exception& error) {
  ShowException(error);
  std::exit(1);
}

void TApplication::ShowException(const std::exception& error) {
  // One line whatever the message quotes from a damaged stream.
  std::string message;
  for (const char c : std::string_view(error.what())) {
    // Unsigned, so that UTF-8 bytes from 0x80 up pass through unchanged instead of comparing as
    // negative. A line feed becomes the four characters \x0A, which with the terminator fill
    // escape exactly.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      message += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
      message += escape;
    }
  }
  platform::ShowError(ErrorTitle(), platform::ProgramName() + ": " + message);
}

// The main form's caption, else that of the form being created if it got one, else the
// program's name.
std::string TApplication::ErrorTitle() const {
  for (const TForm* form : {main_form_, creating_}) {
    if (form != nullptr && !form->Caption().empty()) return form->Caption();
  }
  return platform::ProgramName();
}

}  // namespace tk
