// The toolkit core on the test backend: ownership, building a form from its
// description, start-up, input and painting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/conference.h"
#include "app/unit1.h"
#include "tests/unit/broken_descriptions.h"
#include "tests/unit/fake_platform.h"
#include "tests/unit/tree_builders.h"
#include "toolkit/accessible.h"
#include "toolkit/formats/png.h"
#include "toolkit/forms.h"
#include "toolkit/loader.h"
#include "toolkit/picture_cache.h"
#include "toolkit/platform.h"
#include "toolkit/resources.h"
#include "toolkit/stream.h"
#include "toolkit/textform.h"
#include "toolkit/utf.h"
#include "tools/png_rows.h"

namespace tk {

// Readable failures for the toolkit's plain structs.
void PrintTo(const TRect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.width << ", " << r.height << "}";
}
// The channels are widened to int because an 8-bit value would be streamed as a character: a red
// of 65 would print as the letter A.
void PrintTo(const TRgb& c, std::ostream* os) {
  *os << "(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ")";
}

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads for the toolkit's types
// stand in namespace tk itself and not in the unnamed namespace below. The rows declared inside
// that unnamed namespace have their own overloads there for the same reason.
void PrintTo(const TAccessibleItem& item, std::ostream* os) {
  *os << "{role " << static_cast<int>(item.role) << ", \"" << item.name << "\", states "
      << int{item.states} << ", ";
  PrintTo(item.bounds, os);
  *os << ", \"" << item.default_action << "\"}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

// The arguments are left, top, width and height, in the order of TRect's own fields: the last two
// are sizes, not the right and bottom edges.
MATCHER_P4(RectIs, left, top, width, height, "") {
  return arg.left == left && arg.top == top && arg.width == width && arg.height == height;
}

// SOURCE_DIR and ICON_DIR are string macros the build has to define. These strings are initialised
// in the order they stand in the file, and kTile2Item and kForm1Title further down read files
// through them while they are initialised, so the paths must stay above both.
const std::string kSourceDir = SOURCE_DIR;
const std::string kAppDir = kSourceDir + "/app/";
const std::string kIconDir = ICON_DIR "/";  // the icons the build made from resources/icon.png

// The tiles' own colour, then the three that the form's face and the bevels are expected to have
// while the test backend's system colours are untouched. DesktopSchemeTest replaces the system
// colours and brings its own constants.
constexpr TRgb kTileColor{255, 255, 128};
constexpr TRgb kFaceColor{240, 240, 240};
constexpr TRgb kWhite{255, 255, 255};
constexpr TRgb kShadow{160, 160, 160};

// A missing file throws with its path instead of giving empty bytes that would fail somewhere
// later. Some calls happen while constants are initialised before main; there the exception cannot
// be caught and ends the test program.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the low byte first and drops whatever lies above 32 bits: 40 becomes the bytes 28 00 00
// 00 in hexadecimal. The hand-made icon and picture lengths below are built from it.
Bytes Le32(std::size_t value) {
  Bytes out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return out;
}

Bytes Cat(std::initializer_list<Bytes> pieces) {
  Bytes out;
  for (const Bytes& piece : pieces) out.insert(out.end(), piece.begin(), piece.end());
  return out;
}

// One length byte, then the text without a terminator: "TJPEGImage" gives 10 and its ten letters.
// The length is cut to eight bits, so the text must not be longer than 255 bytes.
Bytes ShortString(std::string_view text) {
  Bytes out(text.size() + 1);
  out[0] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), out.begin() + 1);
  return out;
}

// Files the descriptions refer to: `extra` by name, the rest relative to app/ as the real
// description writes them, or among the made icons, as lfmc finds them.
FileLoader Files(std::map<std::string, Bytes> extra = {}) {
  // The map is moved into the closure, so the returned loader owns its files and may outlive the
  // caller's map.
  return [extra = std::move(extra)](const std::string& path) {
    // The lookup goes from the test's own files to app/ and then to the made icons. The icon
    // folder is tried when app/ lacks the file, and a name found nowhere falls through to app/, so
    // that the exception names the path a description would normally mean.
    if (const auto it = extra.find(path); it != extra.end()) return it->second;
    if (!std::filesystem::exists(kAppDir + path) && std::filesystem::exists(kIconDir + path))
      return ReadFile(kIconDir + path);
    return ReadFile(kAppDir + path);
  };
}

Bytes Compile(std::string_view text, const FileLoader& files = Files()) {
  // Files named in the text are read while it is parsed and end up inside the stream. A damaged
  // picture is therefore merely embedded here, and the fault shows when a form is loaded from the
  // bytes.
  return WriteComponentStream(ParseTextForm(text, files));
}

// The real description as the toolkit's text reader gives it.
const ComponentNode& Form1Source() {
  // Parsed at the first call and kept for the rest of the run. Being local to the function, it is
  // ready even for the constants that are initialised from it before main, as long as they stand
  // below kAppDir.
  static const ComponentNode tree = [] {
    const Bytes text = ReadFile(kAppDir + "unit1.lfm");
    return ParseTextForm(std::string(text.begin(), text.end()), Files());
  }();
  return tree;
}

// Property `property` of component `name` ("Form1" for the form) as the description stores it.
std::optional<Value> SourceValue(std::string_view name, std::string_view property) {
  const ComponentNode& form = Form1Source();
  const ComponentNode* node = &form;
  if (name != form.name) {
    // Just the form's direct children are searched. An unknown component is a mistake in the test
    // and throws, while a property that is not stored is a normal answer and gives nullopt,
    // because a description may leave a property out.
    const auto it = std::find_if(form.children.begin(), form.children.end(),
                                 [&](const ComponentNode& c) { return c.name == name; });
    if (it == form.children.end()) throw std::runtime_error("no component " + std::string(name));
    node = &*it;
  }
  const auto it = std::find_if(node->properties.begin(), node->properties.end(),
                               [&](const Property& p) { return p.name == property; });
  if (it == node->properties.end()) return std::nullopt;
  return it->value;
}

int SourceInt(std::string_view name, std::string_view property) {
  const std::optional<Value> value = SourceValue(name, property);
  // Both a property that is not stored and one of another type end here, so a test cannot go on
  // with a made-up 0. The value is then narrowed to int, which suits the positions and sizes it is
  // used for.
  if (!value || !value->IsInteger()) {
    throw std::runtime_error(std::string(name) + " stores no integer " + std::string(property));
  }
  return static_cast<int>(value->integer);
}

// A text property as UTF-8; empty when not stored.
std::string SourceText(std::string_view name, std::string_view property) {
  const std::optional<Value> value = SourceValue(name, property);
  if (!value) return "";
  return value->IsString() ? value->text : Utf16ToUtf8(value->wide);
}

TRect SourceBounds(std::string_view name) {
  return {SourceInt(name, "Left"), SourceInt(name, "Top"), SourceInt(name, "Width"),
          SourceInt(name, "Height")};
}

bool SourceVisible(std::string_view name) {
  const std::optional<Value> value = SourceValue(name, "Visible");
  // Visible is written down to hide a control, so a component without the property counts as
  // shown; of the stored values just kFalse hides it.
  return !value || value->type != ValueType::kFalse;
}

// The shipped cover's size and bytes per row, from its header.
struct PngHeader {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
};
PngHeader CoverHeader() {
  const Bytes png = ReadFile(kSourceDir + "/resources/cover.png");
  // The 8-byte signature, the first chunk's length and type (4 bytes each) and IHDR's 13 bytes
  // make 29. Within them the width starts at 16, the height at 20, the bit depth is at 24 and the
  // colour type at 25.
  if (png.size() < 29) throw std::runtime_error("resources/cover.png has no header");
  const auto be32 = [&](std::size_t at) {
    return static_cast<int>(std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 |
                            std::uint32_t{png[at + 2]} << 8 | std::uint32_t{png[at + 3]});
  };
  const int depth = png[24];
  const int type = png[25];
  // Samples per pixel by PNG colour type: 3 for RGB, 4 for RGBA, 2 for grey with alpha, otherwise
  // 1 (grey or a palette index). The row length below rounds bits up to whole bytes: 402 pixels of
  // 8-bit RGB are 9648 bits, which makes 1206 bytes.
  const int channels = type == 2 ? 3 : type == 6 ? 4 : type == 4 ? 2 : 1;
  const int width = be32(16);
  return {width, be32(20),
          (static_cast<std::size_t>(width) * static_cast<std::size_t>(channels * depth) + 7) / 8};
}

struct CatalogueRow {
  std::string tile;
  std::string caption;  // its '|' a line break; empty: the stored caption stays
  std::string target;
};

std::vector<CatalogueRow> CatalogueRows() {
  // The tests read the catalogue with this small parser and not with CompileCatalogue, so the
  // expected values do not depend on the code that makes the program's table. It drops a byte
  // order mark, a CR at the end of a line, empty lines and comments, and reads the file anew at
  // each call.
  const Bytes bytes = ReadFile(kAppDir + "catalogue.tsv");
  std::string text(bytes.begin(), bytes.end());
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::vector<CatalogueRow> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab1 = line.find('\t');
    // Without any tab, tab1 is npos and tab1 + 1 wraps round to 0, so this second search starts at
    // the beginning and finds nothing either. The one test of tab2 below therefore catches lines
    // with no tab as well as lines with one.
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) throw std::runtime_error("not a catalogue line: " + line);
    rows.push_back(
        {line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)});
  }
  return rows;
}

// Whether the catalogue has a row for tile `name`: a tile without one opens nothing.
bool Catalogued(std::string_view name) {
  const std::vector<CatalogueRow> rows = CatalogueRows();
  return std::any_of(rows.begin(), rows.end(),
                     [&](const CatalogueRow& r) { return r.tile == name; });
}

// What a click on the row's tile hands to the desktop.
std::string Opens(const CatalogueRow& row, char separator = '/') {
  // The marker stands for the conference's address, and an https address is handed on as it is.
  // Anything else is a document in the collection folder: "a.pdf" becomes "collection/a.pdf". The
  // separator matters for documents alone.
  if (row.target == "@CONFERENCE_URL@") return kConferenceUrl;
  if (row.target.starts_with("https://")) return row.target;
  return std::string("collection") + separator + row.target;
}

const Bytes& Form1Stream() {
  // Compiled at the first call and shared by reference, since the stream carries the whole cover
  // picture and most fixtures below load it again for each test.
  static const Bytes stream = [] {
    const Bytes text = ReadFile(kAppDir + "unit1.lfm");
    return Compile(std::string(text.begin(), text.end()));
  }();
  return stream;
}

// --- a form class of the tests' own ---

class TTestForm;
// The global pointer that Application->CreateForm fills in, as a program has one for each of its
// forms. It must be declared before the class, whose constructor reads it. Tests set it in a child
// process, so in the parent it stays null.
TTestForm* TestForm = nullptr;

class TTestForm : public TForm {
 public:
  // The member initialiser copies the global while the object is still being built. The copy
  // equals the form's own address if CreateForm set the reference before it ran the constructor,
  // which is what the start-up test checks.
  explicit TTestForm(TComponent* owner) : TForm(owner), reference_in_constructor(TestForm) {}
  std::string_view ClassName() const override { return "TTestForm"; }
  const TPublished& Published() const override;

  // Null until the loader binds them by name. A form made without a description keeps them null.
  TPanel* Panel1 = nullptr;
  TLabel* Label1 = nullptr;
  TImage* Image1 = nullptr;
  TBitBtn* Button1 = nullptr;

  void FormCreate(TObject* sender);
  void Panel1Click(TObject* /*sender*/) { ++panel1_clicks; }

  // What CreateForm's reference held while the constructor ran.
  TTestForm* reference_in_constructor;
  // What FormCreate saw.
  struct {
    int calls = 0;
    TObject* sender = nullptr;
    TPanel* panel = nullptr;
    std::string panel_caption;
    std::string form_caption;
    TForm* main_form = nullptr;
  } on_create;
  int panel1_clicks = 0;
};

const TPublished& TTestForm::Published() const {
  // The table ties names used in a description to members of the class. It holds member pointers
  // and no object, so one static table serves every TTestForm. The loader insists that each field
  // listed here has a component and each handler is bound to some event, so an entry added here
  // must also appear in kTestFormText and CompleteFormWith.
  static const TPublished table = {
      PublishedField("Panel1", &TTestForm::Panel1),
      PublishedField("Label1", &TTestForm::Label1),
      PublishedField("Image1", &TTestForm::Image1),
      PublishedField("Button1", &TTestForm::Button1),
      PublishedMethod("FormCreate", &TTestForm::FormCreate),
      PublishedMethod("Panel1Click", &TTestForm::Panel1Click),
  };
  return table;
}

// Records what was already in place when the event fired, so that the test can judge the order of
// the start after the fact.
void TTestForm::FormCreate(TObject* sender) {
  ++on_create.calls;
  on_create.sender = sender;
  on_create.panel = Panel1;
  // The guard turns an event fired before the fields are bound into a failed expectation in the
  // test instead of a crash here.
  if (Panel1 != nullptr) on_create.panel_caption = Panel1->Caption();
  on_create.form_caption = Caption();
  on_create.main_form = Application->MainForm();
}

// A description that meets all of TTestForm's table: four components for the four fields and both
// handlers bound. Tests that change the parsed tree count on its order: Caption is the form's
// first property, Panel1 the first child and Left the first property of Panel1.
constexpr std::string_view kTestFormText = R"(object TestForm1: TTestForm
  Caption = 'Проверка'
  OnCreate = FormCreate
  object Panel1: TPanel
    Left = 8
    Top = 8
    Width = 120
    Height = 40
    Caption = 'Один'
    OnClick = Panel1Click
  end
  object Label1: TLabel
  end
  object Image1: TImage
  end
  object Button1: TBitBtn
  end
end
)";

// Test names from the rows' names.
template <class Row>
std::string RowName(const ::testing::TestParamInfo<Row>& row) {
  // GoogleTest accepts letters, digits and underscores in a parameter's name and wants each name
  // once per suite, so the name fields of the tables that use this hold words such as "PastBoth"
  // and no spaces.
  return std::string(row.param.name);
}

// Ends a child process: prints its failures where the parent shows them.
[[noreturn]] void ExitWithTestResult() {
  // A failed expectation in the child is recorded in the child's copy of GoogleTest and does not
  // reach the parent's result. Writing the failed parts to standard error makes the parent show
  // them, because a death test prints that output when the exit status is not the one it wants.
  const ::testing::TestResult& result =
      *::testing::UnitTest::GetInstance()->current_test_info()->result();
  for (int i = 0; i < result.total_part_count(); ++i) {
    const ::testing::TestPartResult& part = result.GetTestPartResult(i);
    if (!part.failed()) continue;
    std::fprintf(stderr, "%s:%d: %s\n", part.file_name() != nullptr ? part.file_name() : "?",
                 part.line_number(), part.message());
  }
  // HasFailure covers both EXPECT and ASSERT failures. Status 0 is what InChildProcess takes for
  // success.
  std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

// The application object keeps its main form and its terminated flag for the
// life of the process, so tests that set them run in a child process of their
// own, which passes when it exits with 0.
template <class Body>
void InChildProcess(Body body) {
  // The body is a callable of its own because ASSERT macros return from the function around them:
  // inside it they end the body alone, and ExitWithTestResult still runs and reports. The empty
  // pattern matches any error output, so the exit status decides.
  EXPECT_EXIT(
      {
        body();
        ExitWithTestResult();
      },
      ::testing::ExitedWithCode(0), "");
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test backend keeps resources, queued actions and opened targets for the whole process,
    // so each test starts by emptying them.
    fake::ClearResources();
    fake::ClearActions();
    fake::ClearOpened();
    // The Exit button's Kind makes it load its glyph from this resource, and without it any
    // description with Kind = bkClose is refused. It must therefore be registered before a form is
    // loaded.
    fake::SetResource("BTN_CLOSE", ReadFile(kSourceDir + "/resources/btn_close.png"));
  }
  void TearDown() override {
    fake::ClearResources();
    fake::ClearActions();
  }
};

// --- ownership ---

// Logs its name when destroyed.
class TProbe : public TComponent {
 public:
  // The log is held by reference and written to by the destructor, so a test has to declare it
  // before the probes and let it live longer.
  TProbe(TComponent* owner, std::string name, std::vector<std::string>& log)
      : TComponent(owner), log_(log) {
    SetName(std::move(name));
  }
  // This body runs before the base class's destructor, which is the part that destroys the owned
  // components. That is why an owner's name is logged ahead of the names of what it owns.
  ~TProbe() override { log_.push_back(Name()); }
  std::string_view ClassName() const override { return "TProbe"; }

 private:
  std::vector<std::string>& log_;
};

TEST(Ownership, OwnerDestroysWhatItOwnsLastCreatedFirst) {
  std::vector<std::string> log;
  auto* owner = new TProbe(nullptr, "owner", log);
  auto* a = new TProbe(owner, "a", log);
  new TProbe(a, "a.1", log);
  auto* b = new TProbe(owner, "b", log);
  new TProbe(owner, "c", log);
  // "a.1" is not counted here, as it belongs to "a".
  EXPECT_EQ(owner->Components().size(), 3U);
  EXPECT_EQ(owner->FindComponent("b"), b);
  EXPECT_EQ(owner->FindComponent("a.1"), nullptr);  // only what it owns itself
  delete owner;
  // The owner logs itself first, then its components go in the reverse of their creation: c, b, a.
  // When "a" goes it takes "a.1" along, so that name follows directly.
  EXPECT_THAT(log, ElementsAre("owner", "c", "b", "a", "a.1"));
}

TEST(Ownership, ComponentDeletedOnItsOwnLeavesItsOwner) {
  std::vector<std::string> log;
  {
    // On the stack, so that the closing brace destroys the owner and what it still owns. "b" was
    // deleted by hand before that; if the owner had kept its pointer, it would be destroyed a
    // second time.
    TProbe owner(nullptr, "owner", log);
    auto* a = new TProbe(&owner, "a", log);
    auto* b = new TProbe(&owner, "b", log);
    auto* c = new TProbe(&owner, "c", log);
    delete b;
    EXPECT_THAT(owner.Components(), ElementsAre(a, c));
    EXPECT_EQ(owner.FindComponent("b"), nullptr);
  }
  EXPECT_THAT(log, ElementsAre("b", "owner", "c", "a"));
}

TEST(Ownership, ControlsLeaveTheirParent) {
  TForm form(nullptr);
  auto* panel = new TPanel(&form);
  // Owner and parent are separate relations: the owner decides how long a control lives, the
  // parent in which control it sits. Both labels are owned by the form, and only their parent
  // changes below.
  panel->SetParent(&form);
  auto* first = new TLabel(&form);
  first->SetParent(panel);
  auto* second = new TLabel(&form);
  second->SetParent(panel);
  EXPECT_THAT(panel->Controls(), ElementsAre(first, second));

  second->SetParent(&form);
  EXPECT_THAT(panel->Controls(), ElementsAre(first));
  EXPECT_THAT(form.Controls(), ElementsAre(panel, second));

  // Deleting a control has to take it out of two lists at once, its parent's Controls and its
  // owner's Components; a pointer left in either would be used after the control is gone.
  delete first;
  EXPECT_TRUE(panel->Controls().empty());
  EXPECT_THAT(form.Components(), ElementsAre(panel, second));
}

TEST(Ownership, ParentDestroyedBeforeItsChild) {
  TForm form(nullptr);
  auto* label = new TLabel(&form);  // created first, so destroyed after the panel
  auto* panel = new TPanel(&form);
  panel->SetParent(&form);
  label->SetParent(panel);
  delete panel;
  // The panel held the label without owning it, so its end must clear the label's parent and leave
  // the label alive. The label goes later with the form, and must not reach for the panel then.
  EXPECT_EQ(label->Parent(), nullptr);
  EXPECT_THAT(form.Components(), ElementsAre(label));
  EXPECT_THAT(form.Controls(), ElementsAre());
}

TEST_F(CoreTest, ShownFormWithChildrenIsDestroyedCleanly) {
  // The form is destroyed in an awkward state: shown, with a tile holding the mouse, and after
  // painting on a canvas that is still alive when the form goes.
  auto form = std::make_unique<TForm1>(nullptr);
  LoadForm(*form, Form1Stream());
  form->Show();
  form->DispatchMouse({TMouseEvent::kDown, 496, 85});  // Panel1 holds the mouse
  fake::Canvas canvas;
  form->DispatchPaint(canvas);
  form.reset();
  SUCCEED();  // the sanitizers judge this one
}

// --- the real description ---

class Form1Test : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The base SetUp comes first because it registers the glyph this load needs. The tests that
    // want what the form's OnCreate does, such as the catalogue's captions, call it themselves.
    LoadForm(form_, Form1Stream());
  }

  std::vector<TPanel*> Panels() const {
    // In the order of the fields' numbers, which is not the order on the screen or in the
    // description. ContentsTest matches bevels and targets by the position in this list.
    return {form_.Panel1, form_.Panel2, form_.Panel3, form_.Panel4, form_.Panel5, form_.Panel6};
  }

  TForm1 form_{nullptr};
};

TEST_F(Form1Test, EveryFieldIsBoundToItsComponent) {
  const struct {
    std::string_view name;
    std::string_view class_name;
    TControl* field;
  } fields[] = {
      {"BitBtn1", "TBitBtn", form_.BitBtn1}, {"Image1", "TImage", form_.Image1},
      {"Label1", "TLabel", form_.Label1},    {"Panel1", "TPanel", form_.Panel1},
      {"Panel2", "TPanel", form_.Panel2},    {"Panel3", "TPanel", form_.Panel3},
      {"Panel4", "TPanel", form_.Panel4},    {"Panel5", "TPanel", form_.Panel5},
      {"Panel6", "TPanel", form_.Panel6},
  };
  for (const auto& f : fields) {
    SCOPED_TRACE(f.name);
    ASSERT_NE(f.field, nullptr);
    EXPECT_EQ(f.field->Name(), f.name);
    EXPECT_EQ(f.field->ClassName(), f.class_name);
    EXPECT_EQ(form_.FindComponent(f.name), f.field);
    EXPECT_EQ(f.field->Owner(), &form_);
    EXPECT_EQ(f.field->Parent(), &form_);
  }
}

TEST_F(Form1Test, ComponentsAreCreatedAndStackedInDescriptionOrder) {
  // The order of the description is kept both for ownership, and so for destruction, and for
  // stacking, and so for painting. The painting tests lean on it when they take the first drawn
  // picture for the cover and the second for the button's glyph.
  const std::vector<std::string> expected = {"Image1",  "Panel1", "Panel2", "Panel3", "Label1",
                                             "BitBtn1", "Panel5", "Panel6", "Panel4"};
  std::vector<std::string> owned;
  for (const TComponent* c : form_.Components()) owned.push_back(c->Name());
  std::vector<std::string> stacked;
  for (const TControl* c : form_.Controls()) stacked.push_back(c->Name());
  EXPECT_EQ(owned, expected);
  EXPECT_EQ(stacked, expected);
}

struct FontRow {
  std::string_view name;
  int height;
  TFontStyles style;
  TColor color;
};
// The heights keep the sign they are stored with; PixelSize() drops it, as a later test shows with
// -512 and 512, which both give 512 pixels.
constexpr FontRow kTileFont{"Segoe UI", -16, 0, clBlack};
constexpr FontRow kHeadingFont{"Segoe UI", -19, fsBold, clMaroon};
constexpr FontRow kFormFont{"default", 0, 0, clWindowText};  // inherited from the form

// Bounds and captions come from the description itself.
struct ControlRow {
  std::string_view name;
  TRgb color;
  // -1 is what the image and the label report, as they have no place in the tab order.
  int tab_order;
  FontRow font;
};

TEST_F(Form1Test, ControlsHaveTheirDescribedProperties) {
  const ControlRow rows[] = {
      {"Image1", kFaceColor, -1, kFormFont},    {"Panel1", kTileColor, 0, kTileFont},
      {"Panel2", kTileColor, 1, kTileFont},     {"Panel3", kTileColor, 2, kTileFont},
      {"Label1", kFaceColor, -1, kHeadingFont}, {"BitBtn1", kFaceColor, 3, kFormFont},
      {"Panel5", kFaceColor, 4, kFormFont},     {"Panel6", {128, 255, 255}, 5, kFormFont},
      {"Panel4", kTileColor, 6, kTileFont},
  };
  for (const ControlRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A missing component and one that is not a control both come out as null here, and the ASSERT
    // ends the test before the pointer is used.
    const auto* control = dynamic_cast<TControl*>(form_.FindComponent(row.name));
    ASSERT_NE(control, nullptr);
    const TRect bounds = SourceBounds(row.name);
    EXPECT_THAT(control->BoundsRect(),
                RectIs(bounds.left, bounds.top, bounds.width, bounds.height));
    EXPECT_EQ(control->Caption(), SourceText(row.name, "Caption"));
    EXPECT_EQ(control->EffectiveColor(), row.color);
    const TFont& font = control->EffectiveFont();
    EXPECT_EQ(font.name, row.font.name);
    // The name "default" stays in font.name as it was inherited, and Face() gives the real face
    // for it, so both kinds of font end up with the same face.
    EXPECT_EQ(font.Face(), "Segoe UI");
    EXPECT_EQ(font.height, row.font.height);
    EXPECT_EQ(font.style, row.font.style);
    EXPECT_EQ(font.color, row.font.color);
    // Character set, pitch and quality are stored with the tiles' and the heading's fonts, so they
    // are checked there and not on the font inherited from the form.
    if (row.font.name != "default") {
      EXPECT_EQ(font.charset, RUSSIAN_CHARSET);
      EXPECT_EQ(font.pitch, fpVariable);
      EXPECT_EQ(font.quality, fqDraft);
    }
    EXPECT_EQ(control->TabOrder(), row.tab_order);
    EXPECT_EQ(control->TabStop(), control == form_.BitBtn1);  // the only tab stop
  }
}

TEST_F(Form1Test, TilesHaveThickRaisedBevels) {
  for (const TPanel* panel : Panels()) {
    SCOPED_TRACE(panel->Name());
    EXPECT_EQ(panel->BevelWidth(), 3);
    EXPECT_EQ(panel->BevelOuter(), bvRaised);
    EXPECT_EQ(panel->BevelInner(), bvNone);
    // The four large tiles wrap their captions; the two short ones do not.
    EXPECT_EQ(panel->Wordwrap(), panel->BoundsRect().height == 90);
  }
}

TEST_F(Form1Test, FormHasItsDescribedProperties) {
  EXPECT_EQ(form_.Name(), "Form1");
  EXPECT_EQ(form_.Caption(), SourceText("Form1", "Caption"));
  const TRect bounds = SourceBounds("Form1");
  EXPECT_THAT(form_.BoundsRect(), RectIs(bounds.left, bounds.top, bounds.width, bounds.height));
  EXPECT_EQ(form_.BorderStyle(), bsSingle);
  EXPECT_EQ(form_.BorderIcons(), biSystemMenu | biMinimize);
  EXPECT_EQ(form_.EffectiveColor(), kFaceColor);
  const TBitmap& icon = form_.Icon().bitmap;  // the largest of the made window.ico
  EXPECT_EQ(icon.Width(), 48);
  EXPECT_EQ(icon.Height(), 48);
  EXPECT_EQ(icon.Pixels().size(), 48U * 48U);
}

TEST_F(Form1Test, PicturesAreDecoded) {
  const TPicture& picture = form_.Image1->Picture();
  EXPECT_EQ(picture.graphic_class, "TPortableNetworkGraphic");
  const PngHeader cover = CoverHeader();
  EXPECT_EQ(picture.bitmap.Width(), cover.width);
  EXPECT_EQ(picture.bitmap.Height(), cover.height);
  EXPECT_EQ(picture.bitmap.Pixels().size(),
            static_cast<std::size_t>(cover.width) * static_cast<std::size_t>(cover.height));

  // Kind alone brings the modal result and the glyph; the glyph is the picture CoreTest::SetUp
  // registered as BTN_CLOSE.
  EXPECT_EQ(form_.BitBtn1->Kind(), bkClose);
  EXPECT_EQ(form_.BitBtn1->ModalResult(), 11);
  EXPECT_EQ(form_.BitBtn1->Glyph().Width(), 16);
  EXPECT_EQ(form_.BitBtn1->Glyph().Height(), 16);
}

// A one-row PNG made by libpng from `pixels` in its `format` (with `colormap` for a palette).
Bytes EncodePng(png_uint_32 format, png_uint_32 width, const Bytes& pixels, const Bytes& colormap) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.format = format;
  image.width = width;
  image.height = 1;
  // Four bytes make one palette entry, so the 8 bytes of the palette row below are 2 entries. For
  // the other formats the palette is empty and the count is 0.
  image.colormap_entries = static_cast<png_uint_32>(colormap.size() / 4);
  png_alloc_size_t size = 0;
  const void* map = colormap.empty() ? nullptr : colormap.data();
  // With no buffer this call merely works out the size, and the second call writes the file. Its
  // result is not looked at because a fault would show again in the second call, which throws with
  // libpng's message.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, map);
  Bytes png(size);
  if (png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, map) == 0)
    throw std::runtime_error(image.message);
  png.resize(size);
  return png;
}

TEST(DecodePng, PremultipliesAndMarksOnlyPicturesWithAlpha) {
  const struct {
    const char* name;
    png_uint_32 format;
    Bytes pixels;  // two, in `format`
    Bytes colormap;
    // One word per pixel with alpha in the top byte, then red, green and blue, each multiplied by
    // alpha. For 200, 100, 50 at alpha 128 that is (200 * 128 + 127) / 255 = 100, then 50 and 25,
    // which gives 0x80643219.
    std::vector<std::uint32_t> decoded;
    bool opaque;
  } rows[] = {
      {"RGB", PNG_FORMAT_RGB, {200, 100, 50, 0, 0, 0}, {}, {0xFFC86432, 0xFF000000}, true},
      {"RGBA",
       PNG_FORMAT_RGBA,
       {200, 100, 50, 255, 200, 100, 50, 128},
       {},
       {0xFFC86432, 0x80643219},
       false},
      {"palette with a transparent entry (tRNS)",
       PNG_FORMAT_RGBA_COLORMAP,
       {0, 1},
       {200, 100, 50, 255, 200, 100, 50, 0},
       {0xFFC86432, 0x00000000},
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TBitmap bitmap = platform::DecodePng(EncodePng(row.format, 2, row.pixels, row.colormap));
    EXPECT_EQ(bitmap.Pixels(), row.decoded);
    EXPECT_EQ(bitmap.Opaque(), row.opaque);
  }
}

std::uint32_t Be32At(const Bytes& b, std::size_t at) {
  // The bounds-checked at() makes a position past the end throw. The casts come before the shifts
  // because a promoted byte is a signed int, and shifting 0x80 or more by 24 would run into its
  // sign bit.
  return static_cast<std::uint32_t>(b.at(at)) << 24 |
         static_cast<std::uint32_t>(b.at(at + 1)) << 16 |
         static_cast<std::uint32_t>(b.at(at + 2)) << 8 | b.at(at + 3);
}

// A PNG chunk: length, type, data and its CRC.
Bytes Chunk(std::string_view type, const Bytes& data) {
  // The 12 bytes around the data are the length, the type and the CRC, 4 each. The type has to be
  // exactly four characters, as all of it is copied into a gap of that size.
  Bytes chunk(12 + data.size());
  const auto put = [&chunk](std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
      chunk[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  };
  put(0, static_cast<std::uint32_t>(data.size()));
  std::copy(type.begin(), type.end(), chunk.begin() + 4);
  std::copy(data.begin(), data.end(), chunk.begin() + 8);
  // The CRC covers the type and the data but not the length, so it starts at byte 4 and runs over
  // 4 + data.size() bytes. A chunk built here has a sound CRC whatever its data holds, which lets
  // tests damage the contents alone.
  put(8 + data.size(),
      static_cast<std::uint32_t>(crc32(0, &chunk[4], static_cast<uInt>(4 + data.size()))));
  return chunk;
}

// A PNG written row by row with libpng's full interface: any colour type, depth and interlacing,
// and a gAMA chunk when `gamma` (in 100000ths) is not 0. Samples are big-endian for 16 bits.
Bytes EncodeRows(int width, int height, int colour, int depth, int interlace, int gamma,
                 const Bytes& samples) {
  Bytes out;
  // No error callbacks are given and no jump target is set, so a libpng error ends the program.
  // The arguments therefore have to be a valid combination of colour type and depth.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng hands out the file in pieces, and each is appended to `out` through the pointer
  // registered here. `out` must stay in place until png_write_end has returned.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, std::size_t size) {
        auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
        bytes->insert(bytes->end(), data, data + size);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), depth,
               colour, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Set before png_write_info, which writes the chunks that come ahead of the pixels.
  if (gamma != 0) png_set_gAMA_fixed(png, info, gamma);
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  // The row length follows from the samples and is not worked out from the format: 7 x 5 pixels of
  // RGB are 105 bytes, so 21 a row. It also holds for packed rows, such as 3 bytes for 9 pixels of
  // 2 bits, provided the caller gives whole rows.
  const std::size_t stride = samples.size() / static_cast<std::size_t>(height);
  for (std::size_t y = 0; y < rows.size(); ++y)
    rows[y] = const_cast<png_bytep>(samples.data() + y * stride);
  png_write_info(png, info);
  // png_write_image takes the complete picture and makes the passes of an interlaced file itself,
  // so the same row pointers serve both kinds.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// libpng's simplified reading of `png`, premultiplied: what DecodePng gave before it read the
// usual pictures itself.
std::vector<std::uint32_t> SimplifiedDecode(const Bytes& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0)
    throw std::runtime_error(image.message);
  // The bytes come as blue, green, red, alpha. Read as one 32-bit word on a little-endian machine
  // they have alpha on top, which is the layout of TBitmap's pixels.
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0)
    throw std::runtime_error(image.message);
  for (std::uint32_t& p : pixels) {
    const std::uint32_t a = p >> 24;
    // Adding 127 before dividing by 255 rounds to the nearest value. A channel at alpha 255 stays
    // as it is, and at alpha 0 it becomes 0.
    const auto pre = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    p = (a << 24) | (pre((p >> 16) & 0xFF) << 16) | (pre((p >> 8) & 0xFF) << 8) | pre(p & 0xFF);
  }
  return pixels;
}

// DecodePng reads 8-bit RGB and RGBA in sRGB itself and leaves the rest to libpng's simplified
// interface: every kind gives that interface's pixels, and a damaged one its words.
TEST(DecodePng, GivesTheSimplifiedInterfacesPixelsForEveryKind) {
  constexpr int kWidth = 7;  // odd: rows of RGB are not a multiple of four bytes
  constexpr int kHeight = 5;
  const auto samples = [](int channels, int bytes_per_sample) {
    Bytes b(static_cast<std::size_t>(kWidth * kHeight * channels * bytes_per_sample));
    // A pattern that varies from byte to byte without a random source. The cast wraps at 256: byte
    // 7 is 7 * 37 + 1 = 260 and is stored as 4.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 37 + i / 5);
    return b;
  };
  const struct {
    const char* name;
    Bytes png;
  } kinds[] = {
      {"RGB",
       EncodeRows(kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, 0, samples(3, 1))},
      {"RGBA, every alpha", EncodeRows(kWidth, kHeight, PNG_COLOR_TYPE_RGB_ALPHA, 8,
                                       PNG_INTERLACE_NONE, 0, samples(4, 1))},
      {"RGB with sRGB's gamma", EncodeRows(kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8,
                                           PNG_INTERLACE_NONE, 45455, samples(3, 1))},
      {"RGB with a linear gamma", EncodeRows(kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8,
                                             PNG_INTERLACE_NONE, 100000, samples(3, 1))},
      {"RGB interlaced",
       EncodeRows(kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7, 0, samples(3, 1))},
      {"RGBA of 16 bits", EncodeRows(kWidth, kHeight, PNG_COLOR_TYPE_RGB_ALPHA, 16,
                                     PNG_INTERLACE_NONE, 0, samples(4, 2))},
      {"grey and alpha", EncodeRows(kWidth, kHeight, PNG_COLOR_TYPE_GRAY_ALPHA, 8,
                                    PNG_INTERLACE_NONE, 0, samples(2, 1))},
      {"the shipped cover", ReadFile(kSourceDir + "/resources/cover.png")},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const TBitmap bitmap = platform::DecodePng(kind.png);
    EXPECT_EQ(bitmap.Pixels(), SimplifiedDecode(kind.png));
    // Opaque() is checked against the decoded pixels themselves, so the table needs no column for
    // it and the cover may change freely.
    const bool opaque = std::all_of(bitmap.Pixels().begin(), bitmap.Pixels().end(),
                                    [](std::uint32_t p) { return p >> 24 == 0xFF; });
    EXPECT_EQ(bitmap.Opaque(), opaque);
  }

  // Damaged inside its compressed rows, behind a sound CRC: the row data cut short.
  Bytes cut = kinds[0].png;
  // Skips the signature and then steps from chunk to chunk: 12 bytes of frame plus the data
  // length. `idat` ends up at the length field. The loop has no test for the end of the file, as
  // the picture was just made here and holds an IDAT.
  std::size_t idat = 8;
  while (std::string(cut.begin() + static_cast<std::ptrdiff_t>(idat) + 4,
                     cut.begin() + static_cast<std::ptrdiff_t>(idat) + 8) != "IDAT")
    idat += 12 + Be32At(cut, idat);
  const std::uint32_t length = Be32At(cut, idat);
  // Half of the compressed data goes into a chunk built anew, with its own length and CRC. The
  // file's structure is sound, so the fault is met while the rows are inflated and not earlier.
  Bytes data(cut.begin() + static_cast<std::ptrdiff_t>(idat) + 8,
             cut.begin() + static_cast<std::ptrdiff_t>(idat + 8 + length / 2));
  Bytes damaged(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(idat));
  const Bytes chunk = Chunk("IDAT", data);
  damaged.insert(damaged.end(), chunk.begin(), chunk.end());
  damaged.insert(damaged.end(), cut.begin() + static_cast<std::ptrdiff_t>(idat + 12 + length),
                 cut.end());
  // The words are taken from libpng at run time and not written down, so they follow the library.
  // DecodePng is expected to put "bad PNG: " in front of them.
  std::string expected;
  try {
    SimplifiedDecode(damaged);
  } catch (const std::runtime_error& error) {
    expected = std::string("bad PNG: ") + error.what();
  }
  // If the damaged copy decoded without complaint, there would be nothing to compare, and the test
  // stops here.
  ASSERT_FALSE(expected.empty());
  try {
    platform::DecodePng(damaged);
    ADD_FAILURE() << "decoded a picture whose rows are cut short";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), expected);
  }
}

// The chunks of a PNG file: each type with its data.
std::vector<std::pair<std::string, Bytes>> Chunks(const Bytes& png) {
  std::vector<std::pair<std::string, Bytes>> chunks;
  // Starts behind the 8-byte signature and goes on while a whole empty chunk would still fit. The
  // data lengths are taken as they stand, so this is for well-formed files.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = Be32At(png, at);
    const auto data = png.begin() + static_cast<std::ptrdiff_t>(at + 8);
    chunks.emplace_back(std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4), data),
                        Bytes(data, data + length));
    at += 12 + length;
  }
  return chunks;
}

// lfmc stores pictures with their rows filtered and deflated anew: the same pixels, one IDAT, the
// other chunks as they were, every row's filter None, Sub or Up (cheap to undo); a file it
// cannot take stays as it is.
TEST(RecompressedRows, KeepsThePixelsAndTheOtherChunks) {
  constexpr int kWidth = 9;
  constexpr int kHeight = 6;
  constexpr std::size_t kPixels = std::size_t{kWidth} * kHeight;
  // Pixels in a row; the table multiplies it by the bytes of a pixel to get each stride, 3 for RGB
  // and 8 for RGBA of 16 bits. The 2-bit picture needs 9 * 2 = 18 bits, which take 3 bytes.
  constexpr std::size_t kRow = kWidth;
  const auto samples = [](std::size_t size) {
    Bytes b(size);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 53 + i / 7);
    return b;
  };
  Bytes with_gamma = EncodeRows(kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, 100000,
                                samples(kPixels * 3));
  const struct {
    const char* name;
    Bytes png;
    std::size_t stride;  // bytes a row, 0: left as it is
  } files[] = {
      {"RGB with a gAMA chunk", with_gamma, kRow * 3},
      {"RGBA of 16 bits",
       EncodeRows(kWidth, kHeight, PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE, 0,
                  samples(kPixels * 8)),
       kRow * 8},
      {"grey of 2 bits",
       EncodeRows(kWidth, kHeight, PNG_COLOR_TYPE_GRAY, 2, PNG_INTERLACE_NONE, 0,
                  samples(std::size_t{3} * kHeight)),
       3},
      {"the shipped cover", ReadFile(kSourceDir + "/resources/cover.png"), CoverHeader().stride},
      {"interlaced",
       EncodeRows(kWidth, kHeight, PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_ADAM7, 0,
                  samples(kPixels * 3)),
       0},
      {"cut short", Bytes(with_gamma.begin(), with_gamma.end() - 20), 0},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const Bytes out = tools::RecompressedRows(file.png);
    // Pictures marked with 0 must come back byte for byte, which is a stronger demand than equal
    // pixels and the one that fits a file that cannot be decoded.
    if (file.stride == 0) {
      EXPECT_EQ(out, file.png);
      continue;
    }
    EXPECT_EQ(SimplifiedDecode(out), SimplifiedDecode(file.png));
    std::vector<std::pair<std::string, Bytes>> before = Chunks(file.png);
    std::vector<std::pair<std::string, Bytes>> after = Chunks(out);
    ASSERT_EQ(
        std::count_if(after.begin(), after.end(), [](const auto& c) { return c.first == "IDAT"; }),
        1);
    const Bytes idat = std::find_if(after.begin(), after.end(), [](const auto& c) {
                         return c.first == "IDAT";
                       })->second;
    // With the IDAT chunks gone from both lists, the rest must be equal in type, data and order.
    // The gAMA chunk of the first picture is the one that would be missed.
    std::erase_if(before, [](const auto& c) { return c.first == "IDAT"; });
    std::erase_if(after, [](const auto& c) { return c.first == "IDAT"; });
    EXPECT_EQ(after, before);
    // uncompress needs a buffer that is large enough beforehand. Each row is its bytes plus one
    // filter byte, and 8192 rows is the greatest height CheckPng lets through. After the call
    // `size` holds the real length.
    uLongf size = static_cast<uLongf>((file.stride + 1) * 8192);
    Bytes rows(size);
    ASSERT_EQ(uncompress(rows.data(), &size, idat.data(), static_cast<uLong>(idat.size())), Z_OK);
    rows.resize(size);
    ASSERT_EQ(rows.size() % (file.stride + 1), 0U);
    // The first byte of each row names its filter: 0 is None, 1 Sub and 2 Up. The larger values,
    // Average and Paeth, are the ones this refuses.
    for (std::size_t at = 0; at < rows.size(); at += file.stride + 1) EXPECT_LE(rows[at], 2) << at;
  }
}

// A smooth picture stored with every row unfiltered, as some editors save it: the filters take
// its rows to differences that deflate to a fraction.
TEST(RecompressedRows, MakesAnUnfilteredGradientSmall) {
  constexpr std::uint32_t kSide = 96;
  Bytes rows;
  for (std::uint32_t y = 0; y < kSide; ++y) {
    rows.push_back(0);  // None
    for (std::uint32_t x = 0; x < kSide; ++x) {
      // One step to the right adds 2, 0 and 1 to the three channels wherever it is taken. The
      // differences to the pixel on the left are thus the same all over the picture, even where
      // the sum passes 255 and wraps, and equal bytes deflate very well.
      for (const std::uint32_t v : {x * 2 + y, y * 2, x + y * 3 / 2})
        rows.push_back(static_cast<std::uint8_t>(v));
    }
  }
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  Bytes deflated(size);
  // Level 9 makes the starting file as small as zlib gets the unfiltered rows, so a gain measured
  // below comes from the filters and not from a stronger setting.
  ASSERT_EQ(compress2(deflated.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9),
            Z_OK);
  deflated.resize(size);
  Bytes header;
  // Width and height, each with its high byte first as PNG wants them. The five bytes added after
  // the loop are the depth, the colour type and the compression, filter and interlace methods.
  for (const std::uint32_t v : {kSide, kSide}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      header.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  header.insert(header.end(), {8, PNG_COLOR_TYPE_RGB, 0, 0, 0});
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const Bytes& chunk : {Chunk("IHDR", header), Chunk("IDAT", deflated), Chunk("IEND", {})})
    png.insert(png.end(), chunk.begin(), chunk.end());
  const Bytes out = tools::RecompressedRows(png);
  EXPECT_EQ(SimplifiedDecode(out), SimplifiedDecode(png));
  // The new file must be smaller than a quarter of the old one; multiplying avoids the rounding of
  // a division.
  EXPECT_LT(out.size() * 4, png.size()) << out.size() << " of " << png.size();
}

// `png` with the chunk at `at` (its length field) replaced by one of `type` holding `data`.
Bytes WithChunk(Bytes png, std::size_t at, std::string_view type, const Bytes& data) {
  const auto start = png.begin() + static_cast<std::ptrdiff_t>(at);
  // The old chunk's length is read from the file while the erase's arguments are worked out, so
  // before anything moves. The caller has to pass the position of a length field, as ChunkAt gives
  // it.
  png.erase(start, start + 12 + Be32At(png, at));
  const Bytes chunk = Chunk(type, data);
  // Counted from begin() again, because the erase has made `start` invalid.
  png.insert(png.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
  return png;
}

// Where a PNG file's first chunk of `type` starts (its length field).
std::size_t ChunkAt(const Bytes& png, std::string_view type) {
  // The bound keeps the eight bytes of length and type inside the file, so a picture without the
  // chunk ends in the exception below and not in a read past the end.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    if (std::string_view(reinterpret_cast<const char*>(&png[at + 4]), 4) == type) return at;
    at += 12 + std::size_t{Be32At(png, at)};
  }
  throw std::runtime_error("no chunk " + std::string(type));
}

// The cover with its compressed data damaged (an invalid deflate block), every chunk's CRC
// sound: only the decode can tell.
Bytes CoverWithBadData() {
  Bytes png = ReadFile(kSourceDir + "/resources/cover.png");
  const std::size_t at = ChunkAt(png, "IDAT");
  // The first 64 bytes of the compressed data are enough, as the decoder stops at the third byte.
  // The chunk has to hold at least that many.
  Bytes data(png.begin() + static_cast<std::ptrdiff_t>(at + 8),
             png.begin() + static_cast<std::ptrdiff_t>(at + 8 + 64));
  data[2] = 0xFF;  // after the zlib header: a block of the reserved type
  return WithChunk(png, at, "IDAT", data);
}

// What the decode would find first, found from the file's structure alone; a decode's own
// faults pass.
TEST(CheckPng, RefusesWhatTheDecodeWouldRefuseFirst) {
  const Bytes good = EncodePng(PNG_FORMAT_RGB, 2, {200, 100, 50, 0, 0, 0}, {});
  const std::size_t ihdr = ChunkAt(good, "IHDR");
  const Bytes header(good.begin() + 16, good.begin() + 29);  // IHDR's 13 bytes
  // Overwrites header bytes from `at` on: width at 0, height at 4, depth at 8, colour type at 9,
  // interlace method at 12. WithChunk gives the chunk a fresh CRC, so the row fails on the changed
  // field and not on the checksum.
  const auto header_with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    Bytes h = header;
    std::copy(bytes.begin(), bytes.end(), h.begin() + static_cast<std::ptrdiff_t>(at));
    return WithChunk(good, ihdr, "IHDR", h);
  };
  Bytes bad_crc = good;
  bad_crc[ihdr + 12 + 13 - 1] ^= 1;  // IHDR's last data byte
  Bytes signature = good;
  signature[1] = 'Q';
  const Bytes before_iend(good.begin(),
                          good.begin() + static_cast<std::ptrdiff_t>(ChunkAt(good, "IEND")));
  const std::size_t idat_at = ChunkAt(good, "IDAT");
  Bytes without_idat = good;
  without_idat.erase(without_idat.begin() + static_cast<std::ptrdiff_t>(idat_at),
                     without_idat.begin() + static_cast<std::ptrdiff_t>(ChunkAt(good, "IEND")));
  Bytes chunk_past_end = good;
  // This is the highest of the four length bytes, so the chunk claims more than a gigabyte.
  chunk_past_end[idat_at] = 0x40;  // a length past the end
  // A sound tEXt chunk between the signature and IHDR: each chunk by itself is in order, and just
  // the sequence is at fault.
  Bytes text_first(good.begin(), good.begin() + 8);
  const Bytes text = Chunk("tEXt", {'a', 0, 'b'});
  text_first.insert(text_first.end(), text.begin(), text.end());
  text_first.insert(text_first.end(), good.begin() + 8, good.end());

  // The header rows sit right at the limits. {0, 0, 0x20, 0x01} is a height of 8193, the first one
  // above 8192; {4, 2} is depth 4 with colour type 2, where RGB allows 8 and 16; {8, 5} is a
  // colour type PNG does not have.
  const struct {
    const char* name;
    Bytes png;
    const char* error;  // empty: passes
  } rows[] = {
      {"sound", good, ""},
      {"sound, compressed data damaged", CoverWithBadData(), ""},
      {"signature", signature, "bad PNG: Not a PNG file"},
      {"too short for a chunk", Bytes(good.begin(), good.begin() + 12), "bad PNG: truncated chunk"},
      {"CRC", bad_crc, "bad PNG: IHDR chunk CRC error"},
      {"length past the end", chunk_past_end, "bad PNG: chunk past the end"},
      {"no IEND", before_iend, "bad PNG: truncated chunk"},
      {"no IDAT", without_idat, "bad PNG: no image data"},
      {"IHDR not first", text_first, "bad PNG: IHDR not first"},
      {"width 0", header_with(0, {0, 0, 0, 0}), "bad PNG: image size out of range"},
      {"height 8193", header_with(4, {0, 0, 0x20, 0x01}), "bad PNG: image size out of range"},
      {"RGB of 4 bits", header_with(8, {4, 2}), "bad PNG: bad colour type or bit depth"},
      {"colour type 5", header_with(8, {8, 5}), "bad PNG: bad colour type or bit depth"},
      {"interlace method 2", header_with(12, {2}),
       "bad PNG: unknown compression, filter or interlace method"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (std::string_view(row.error).empty()) {
      EXPECT_NO_THROW(formats::CheckPng(row.png));
    } else {
      try {
        formats::CheckPng(row.png);
        ADD_FAILURE() << "passed";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), row.error);
      }
    }
  }
}

// The window's square icons: every image of the file, in its order; a damaged later image is a
// fault of the whole file.
TEST(DecodeIcons, ReadsEveryImageInOrder) {
  const Bytes file = ReadFile(kIconDir + "window.ico");
  const std::vector<TBitmap> images = DecodeIcons(file);
  std::vector<std::pair<int, int>> sizes;
  for (const TBitmap& image : images) {
    sizes.emplace_back(image.Width(), image.Height());
    // The dimensions come from the image itself, so this checks that the pixels are complete and
    // leaves the sizes to the comparison after the loop.
    EXPECT_EQ(image.Pixels().size(), static_cast<std::size_t>(image.Width() * image.Height()));
    EXPECT_FALSE(image.Opaque()) << image.Width() << " px: its padding is transparent";
    EXPECT_EQ(image.Pixels().front() >> 24, 0U) << image.Width() << " px: the top-left corner";
  }
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{16, 16}, {24, 24}, {32, 32}, {48, 48}}));

  Bytes far = file;
  // The file starts with 6 bytes of header, followed by 16 bytes for each image. Bytes 12 to 15 of
  // an entry are its offset with the low byte first, so 15 is the highest one. The first image
  // stays sound, which shows that later ones are checked too.
  far[6 + 16 + 15] = 0x7F;  // the second image's offset, far past the end
  EXPECT_THAT([&] { DecodeIcons(far); },
              ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("image past the end")));
  Bytes none = file;
  // The low byte of the image count in the header; the high byte next to it is 0 already.
  none[4] = 0;  // no images
  EXPECT_THAT([&] { DecodeIcons(none); },
              ::testing::ThrowsMessage<std::runtime_error>(HasSubstr("no images")));
}

TEST_F(Form1Test, HandlersAreBound) {
  ASSERT_TRUE(form_.OnCreate);
  form_.OnCreate(&form_);
  // Each tile's handler hands its own target to the desktop.
  for (TPanel* panel : Panels()) {
    SCOPED_TRACE(panel->Name());
    ASSERT_TRUE(panel->OnClick);
    const std::size_t before = fake::Opened().size();
    panel->Click();
    // A tile without a row in the catalogue still has a handler, but its click must hand nothing
    // to the desktop.
    EXPECT_EQ(fake::Opened().size(), before + (Catalogued(panel->Name()) ? 1 : 0));
  }
  // A set drops repeats, so equal sizes mean that no two rows led to the same target.
  const std::set<std::string> targets(fake::Opened().begin(), fake::Opened().end());
  EXPECT_EQ(targets.size(), CatalogueRows().size());
  EXPECT_FALSE(form_.Image1->OnClick);
  EXPECT_FALSE(form_.Label1->OnClick);
  EXPECT_FALSE(form_.BitBtn1->OnClick);
}

// --- what a screen reader is told ---

// The shown tiles from the top.
std::vector<std::string> ShownTiles() {
  std::vector<std::string> tiles;
  for (const char* tile : {"Panel1", "Panel2", "Panel3", "Panel4", "Panel5", "Panel6"}) {
    if (SourceVisible(tile)) tiles.emplace_back(tile);
  }
  // The numbers in the names do not follow the places on the window, so the tiles are put in order
  // by their top edges, the order in which a screen reader is to meet them.
  std::sort(tiles.begin(), tiles.end(), [](const std::string& a, const std::string& b) {
    return SourceInt(a, "Top") < SourceInt(b, "Top");
  });
  return tiles;
}

// Panel2's item: after the window, the cover, the heading and the tiles above it.
const std::size_t kTile2Item = [] {
  // This constant reads the description while it is initialised, before main, and so depends on
  // the paths at the top of the file.
  const std::vector<std::string> tiles = ShownTiles();
  // Items 0, 1 and 2 are the window, the cover and the heading, so the uppermost shown tile is
  // item 3 and each further one adds 1.
  return 3 +
         static_cast<std::size_t>(std::find(tiles.begin(), tiles.end(), "Panel2") - tiles.begin());
}();

// After the window, the cover, the heading and the shown tiles.
std::size_t ExitItem() {
  std::size_t item = 3;
  // Counting is enough here: the Exit button comes after all the tiles, so their order does not
  // matter.
  for (const char* tile : {"Panel1", "Panel2", "Panel3", "Panel4", "Panel5", "Panel6"}) {
    item += SourceVisible(tile) ? 1 : 0;
  }
  return item;
}

// What Panel2 opens, as the catalogue names it.
std::string Tile2Opens() {
  for (const CatalogueRow& row : CatalogueRows()) {
    if (row.tile == "Panel2") return Opens(row);
  }
  throw std::runtime_error("the catalogue has no row for Panel2");
}

// A shown tile's spoken name: the catalogue's caption, else the stored one, on one line.
std::string SpokenCaption(std::string_view tile) {
  std::string caption;
  for (const CatalogueRow& row : CatalogueRows()) {
    if (row.tile == tile) caption = row.caption;
  }
  if (caption.empty()) caption = SourceText(tile, "Caption");
  // The '|' is a line break on the tile; a spoken name has a space there, so "a|b" is read as "a
  // b".
  std::replace(caption.begin(), caption.end(), '|', ' ');
  return caption;
}

// What a tile's description says it opens: a document by its file name, or the site.
std::string TileDescription(std::string_view tile) {
  for (const CatalogueRow& row : CatalogueRows()) {
    if (row.tile != tile) continue;
    if (row.target == "@CONFERENCE_URL@" || row.target.starts_with("https://"))
      return "Сайт конференции " + Opens(row);
    return "Документ PDF «" + row.target + "»";
  }
  return "";
}

TEST_F(Form1Test, AccessibleItemsDescribeTheWindowInReadingOrder) {
  form_.OnCreate(&form_);  // sets the tiles' captions with line breaks
  form_.Show();            // gives the Exit button the focus
  using R = TAccessibleRole;
  const std::string press(kPressActionName);
  const std::string title = SourceText("Form1", "Caption");
  std::vector<TAccessibleItem> expected = {
      {R::kWindow,
       title,
       0,
       {0, 0, SourceInt("Form1", "ClientWidth"), SourceInt("Form1", "ClientHeight")},
       "",
       ""},
      {R::kGraphic, "Обложка сборника «" + title + "»", 0, SourceBounds("Image1"), "", ""},
      {R::kHeading, SourceText("Label1", "Caption"), 0, SourceBounds("Label1"), "", ""},
  };
  for (const std::string& tile : ShownTiles()) {
    expected.push_back(
        {R::kPushButton, SpokenCaption(tile), 0, SourceBounds(tile), press, TileDescription(tile)});
  }
  std::string exit = SourceText("BitBtn1", "Caption");
  // The '&' marks the accelerator and is not part of the spoken name.
  std::erase(exit, '&');
  expected.push_back(
      {R::kPushButton, exit, asFocusable | asFocused, SourceBounds("BitBtn1"), press, ""});
  EXPECT_EQ(form_.AccessibleItems(), expected);
  EXPECT_EQ(kPressActionName, "Нажать");
  EXPECT_EQ(form_.AccessibleIndexOf(form_.Panel2), kTile2Item);
  EXPECT_EQ(form_.AccessibleIndexOf(form_.BitBtn1), ExitItem());
  EXPECT_EQ(form_.AccessibleIndexOf(&form_), 0U);
  // Each tile's description names what its click hands to the desktop.
  const std::vector<TAccessibleItem> items = form_.AccessibleItems();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Items without an action are the window, the cover and the heading. The Exit button is left
    // out as well, because its action would close the form in the middle of the loop.
    if (items[i].default_action.empty() || i == ExitItem()) continue;
    SCOPED_TRACE(items[i].name);
    ASSERT_TRUE(form_.DoAccessibleAction(i));
    std::string opened = fake::Opened().back();
    const std::string_view folder = "collection/";
    // A document is handed on with its folder, while the description gives the bare file name, so
    // the folder is cut off before the search. An address has no such prefix and is looked for
    // whole.
    if (opened.rfind(folder, 0) == 0) opened.erase(0, folder.size());
    EXPECT_NE(items[i].description.find(opened), std::string::npos) << items[i].description;
  }
}

// Held tiles and buttons read as pressed, and the window hears of each change.
TEST_F(Form1Test, PressedStatesFollowTheTileAndTheHeldButton) {
  form_.OnCreate(&form_);
  form_.Show();
  const fake::WindowCalls* calls = fake::CallsOf(form_);
  ASSERT_NE(calls, nullptr);
  std::vector<TAccessibleStates> during_hand_off;
  // The hook runs while the target is being handed over, which is when the tile is lowered. Before
  // and after the action there would be nothing to see.
  fake::SetOpenHook([&](std::string_view /*target*/) {
    during_hand_off.push_back(form_.AccessibleItems()[kTile2Item].states);
    return true;
  });
  ASSERT_TRUE(form_.DoAccessibleAction(kTile2Item));
  // The hook refers to a local vector, so it is taken away as soon as it has served.
  fake::SetOpenHook({});
  EXPECT_THAT(during_hand_off, ElementsAre(asPressed));
  EXPECT_EQ(form_.AccessibleItems()[kTile2Item].states, 0);
  // Two notices for one action, one when the tile goes down and one when it comes up again.
  EXPECT_THAT(calls->state_changes, ElementsAre(kTile2Item, kTile2Item));

  form_.DispatchMouse({TMouseEvent::kDown, 496, 538});
  EXPECT_EQ(form_.AccessibleItems()[ExitItem()].states, asFocusable | asFocused | asPressed);
  form_.DispatchMouse({TMouseEvent::kMove, 10, 10});
  EXPECT_EQ(form_.AccessibleItems()[ExitItem()].states, asFocusable | asFocused);
  // The pointer had already left the button, so it looked released. Losing the mouse then changes
  // nothing that can be seen, and the list below has two entries for the button and not three.
  form_.DispatchCaptureLost();
  EXPECT_THAT(calls->state_changes, ElementsAre(kTile2Item, kTile2Item, ExitItem(), ExitItem()));
}

// Items without an action, and indexes past the list, do nothing.
TEST_F(Form1Test, OnlyButtonsHaveADefaultAction) {
  form_.Show();
  // 0 to 2 are the window, the cover and the heading. 10 lies past the end even with all six tiles
  // shown, since the button is then item 9.
  for (const std::size_t index :
       {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{10}, kNoAccessibleItem}) {
    SCOPED_TRACE(index);
    EXPECT_FALSE(form_.DoAccessibleAction(index));
  }
  EXPECT_TRUE(fake::Opened().empty());
  EXPECT_TRUE(form_.Visible());
}

TEST_F(CoreTest, DefaultActionsOpenTheTilesDocumentAndEndTheApplication) {
  // The description's resource is named after the form's class in capitals; it has to be
  // registered before the child process starts its work.
  fake::SetResource("TFORM1", Form1Stream());
  InChildProcess([] {
    RequireDerivedFormResource = true;
    Application->Initialize();
    Application->CreateForm(Form1);
    // Queued actions run in turn once Application->Run is going, so the checks in them see the
    // running program. The first opens a document and leaves the window up, and the second ends
    // the run.
    fake::QueueAction([] {
      EXPECT_TRUE(Form1->DoAccessibleAction(kTile2Item));
      EXPECT_THAT(fake::Opened(), ElementsAre(Tile2Opens()));
      EXPECT_TRUE(Form1->Visible());
    });
    fake::QueueAction([] { EXPECT_TRUE(Form1->DoAccessibleAction(ExitItem())); });
    bool later_event_ran = false;
    // Queued behind the action that ends the program, so it must not run any more. The flag is
    // read after Run has returned.
    fake::QueueAction([&later_event_ran] { later_event_ran = true; });
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(later_event_ran);
    EXPECT_FALSE(Form1->Visible());
    EXPECT_THAT(fake::Opened(), ElementsAre(Tile2Opens()));
  });
}

// --- creating forms at start-up ---

TEST_F(CoreTest, CreateFormSetsTheReferenceFirstAndFiresOnCreateLast) {
  fake::SetResource("TTESTFORM", Compile(kTestFormText));
  InChildProcess([] {
    Application->CreateForm(TestForm);
    ASSERT_NE(TestForm, nullptr);
    EXPECT_EQ(TestForm->reference_in_constructor, TestForm);
    EXPECT_EQ(TestForm->Owner(), Application);
    const auto& seen = TestForm->on_create;
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.sender, TestForm);
    ASSERT_NE(seen.panel, nullptr);
    EXPECT_EQ(seen.panel, TestForm->Panel1);
    EXPECT_EQ(seen.panel_caption, "Один");
    EXPECT_EQ(seen.form_caption, "Проверка");
    // At the time of OnCreate the first form is not the main form yet. It becomes that when
    // CreateForm is done with it, as the next check shows.
    EXPECT_EQ(seen.main_form, nullptr);
    EXPECT_EQ(Application->MainForm(), TestForm);

    // A second form of the same class sees the first as the main form and does not take its place.
    // It goes into a local pointer, so TestForm keeps the first.
    TTestForm* second = nullptr;
    Application->CreateForm(second);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, TestForm);
    EXPECT_EQ(second->on_create.main_form, TestForm);
    EXPECT_EQ(Application->MainForm(), TestForm);

    // Handlers are bound to the form they were loaded into.
    second->Panel1->Click();
    EXPECT_EQ(second->panel1_clicks, 1);
    EXPECT_EQ(TestForm->panel1_clicks, 0);
  });
}

TEST_F(CoreTest, MissingDescriptionIsFatalWhenRequired) {
  EXPECT_EXIT(
      {
        RequireDerivedFormResource = true;
        Application->CreateForm(TestForm);
      },
      ::testing::ExitedWithCode(1), "^launcher: resource TTESTFORM not found[^\n]*\n$");
}

TEST_F(CoreTest, MissingDescriptionGivesAnEmptyFormWhenNotRequired) {
  InChildProcess([] {
    RequireDerivedFormResource = false;
    Application->CreateForm(TestForm);
    ASSERT_NE(TestForm, nullptr);
    EXPECT_TRUE(TestForm->Components().empty());
    EXPECT_EQ(TestForm->Panel1, nullptr);
    // Handlers are bound by the description, so without one there is no OnCreate to fire, although
    // the class has a FormCreate.
    EXPECT_EQ(TestForm->on_create.calls, 0);
    EXPECT_EQ(Application->MainForm(), TestForm);
  });
}

TEST_F(CoreTest, PlainFormNeverNeedsADescription) {
  InChildProcess([] {
    // The flag is on, and TForm itself is still created without a description: the demand applies
    // to classes derived from it.
    RequireDerivedFormResource = true;
    TForm* form = nullptr;
    Application->CreateForm(form);
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->Components().empty());
    EXPECT_EQ(Application->MainForm(), form);
  });
}

TEST_F(CoreTest, StartupFaultPrintsOneLineAndExits1) {
  const Bytes stream = Compile(R"(object TestForm1: TTestForm
  object Panel1: TPanel
    Left = 8
    ShowHint = True
  end
end
)");
  // The offset is taken from reading the same bytes back, so the expected line holds for any
  // layout of the stream. Property 1 is ShowHint, after Left.
  const std::size_t offset = ReadComponentStream(stream).children.at(0).properties.at(1).offset;
  fake::SetResource("TTESTFORM", stream);
  EXPECT_EXIT(Application->CreateForm(TestForm), ::testing::ExitedWithCode(1),
              ::testing::Eq("launcher: unknown property ShowHint of TPanel in TestForm1.Panel1 at "
                            "byte " +
                            std::to_string(offset) + "\n"));
}

TEST_F(CoreTest, StartupFaultStaysOnOneLineWhateverTheStreamHolds) {
  ComponentNode tree = ParseTextForm(kTestFormText, Files());
  // A name with a line break cannot be written in the text form, so the parsed tree is changed
  // before it is written to bytes. The message must show the break as \x0A, or the fault would
  // take two lines.
  tree.children.at(0).properties.at(0).name = "Left\nTop";
  const Bytes stream = WriteComponentStream(tree);
  const std::size_t offset = ReadComponentStream(stream).children.at(0).properties.at(0).offset;
  fake::SetResource("TTESTFORM", stream);
  EXPECT_EXIT(Application->CreateForm(TestForm), ::testing::ExitedWithCode(1),
              ::testing::Eq("launcher: unknown property Left\\x0ATop of TPanel in "
                            "TestForm1.Panel1 at byte " +
                            std::to_string(offset) + "\n"));
}

TEST_F(CoreTest, DamagedProgramIconIsFatal) {
  // A bare 6-byte header whose type field is 2, which marks a cursor file, the same change that
  // DamagedFiles makes for cursor.ico.
  fake::SetResource("MAINICON", {0, 0, 2, 0, 1, 0});
  EXPECT_EXIT(Application->Initialize(), ::testing::ExitedWithCode(1),
              ::testing::Eq("launcher: bad icon: not an icon file\n"));
}

TEST_F(CoreTest, AFaultWhileRunningEndsTheProgramWithOneLine) {
  fake::SetResource("TFORM1", Form1Stream());
  EXPECT_EXIT(
      {
        Application->Initialize();
        Application->CreateForm(Form1);
        fake::QueueAction([] { throw std::runtime_error("no usable font"); });
        Application->Run();
      },
      ::testing::ExitedWithCode(1), "^launcher: no usable font\n$");
}

// Where a fatal error is shown apart from standard error (a Windows program started from the
// desktop), its box is titled with the window's caption, as far as there is one.
struct ErrorTitleRow {
  std::string_view name;
  std::string_view description;  // TTESTFORM; empty: Form1, run until an event fails
  std::string_view title;
  std::string_view line;  // how the line starts
};

void PrintTo(const ErrorTitleRow& row, std::ostream* os) { *os << row.name; }

class ErrorTitleTest : public CoreTest, public ::testing::WithParamInterface<ErrorTitleRow> {};

TEST_P(ErrorTitleTest, IsTheCaptionReadSoFar) {
  const ErrorTitleRow& row = GetParam();
  // A row without a description skips TestForm altogether and goes on to Form1, whose running loop
  // then fails. In the other rows creating TestForm already ends the program, and the code after
  // it is not reached.
  if (!row.description.empty()) fake::SetResource("TTESTFORM", Compile(row.description));
  fake::SetResource("TFORM1", Form1Stream());
  EXPECT_EXIT(
      {
        fake::SetShowErrorHook([](std::string_view title, std::string_view line) {
          // The two views need not end in a zero byte, so their lengths are passed to %.*s, which
          // wants an int. The title in brackets comes first so that the expectation can tell it
          // from the line.
          std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(title.size()), title.data(),
                       static_cast<int>(line.size()), line.data());
        });
        Application->Initialize();
        if (!row.description.empty()) Application->CreateForm(TestForm);
        Application->CreateForm(Form1);
        fake::QueueAction([] { throw std::runtime_error("no usable font"); });
        Application->Run();
      },
      ::testing::ExitedWithCode(1),
      ::testing::AllOf(
          ::testing::StartsWith("[" + std::string(row.title) + "] " + std::string(row.line)),
          ::testing::EndsWith("\n")));
}

// The real window's caption, which its error box takes while it runs.
const std::string kForm1Title = SourceText("Form1", "Caption");

// The first row's title is a view of kForm1Title, so that string must stay above this table and
// keep its text. In the other rows it depends on whether Caption is read before or after the bad
// property: a fault ahead of it leaves the program's name as the title.
const ErrorTitleRow kErrorTitleRows[] = {
    {"MainFormRunning", "", kForm1Title, "launcher: no usable font\n"},
    {"FormFailsAfterItsCaption",
     "object TestForm1: TTestForm\n  Caption = 'Проверка'\n  Bogus = 1\nend\n", "Проверка",
     "launcher: unknown property Bogus of TTestForm in TestForm1 at byte "},
    {"FormFailsBeforeItsCaption",
     "object TestForm1: TTestForm\n  Bogus = 1\n  Caption = 'Проверка'\nend\n", "launcher",
     "launcher: unknown property Bogus of TTestForm in TestForm1 at byte "},
};

INSTANTIATE_TEST_SUITE_P(Core, ErrorTitleTest, ::testing::ValuesIn(kErrorTitleRows),
                         RowName<ErrorTitleRow>);

TEST_F(CoreTest, RunShowsTheMainFormUntilItsExitButtonIsClicked) {
  fake::SetResource("TFORM1", Form1Stream());
  fake::SetResource("MAINICON", ReadFile(kIconDir + "window.ico"));
  InChildProcess([] {
    RequireDerivedFormResource = true;
    Application->Initialize();
    Application->CreateForm(Form1);
    ASSERT_EQ(Application->MainForm(), Form1);
    EXPECT_EQ(Application->Icon().bitmap.Width(), 48);  // the largest of window.ico
    bool later_event_ran = false;
    // Runs inside the loop, when the window is already up. Pressing and releasing on the Exit
    // button must end the loop, so the action queued next stays undone.
    fake::QueueAction([] {
      EXPECT_TRUE(Form1->Visible());
      Form1->DispatchMouse({TMouseEvent::kDown, 496, 538});
      Form1->DispatchMouse({TMouseEvent::kUp, 496, 538});
    });
    fake::QueueAction([&later_event_ran] { later_event_ran = true; });
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_FALSE(later_event_ran);
    EXPECT_FALSE(Form1->Visible());
    // The backend's record for the window shows one showing and one hiding, so closing by the
    // button hides the window a single time.
    const fake::WindowCalls* calls = fake::CallsOf(*Form1);
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls->show, 1);
    EXPECT_EQ(calls->hide, 1);
  });
}

// --- malformed descriptions ---

// Where a fault is reported: the component, a property's name or its value.
enum class At { kComponent, kName, kValue };

struct BadDescription {
  std::string_view name;
  std::string text;
  std::string_view message;  // a part of StreamError::message()
  std::string_view path;
  At at;
  // From here on the fields have defaults, so a row for a fault of a component can stop after
  // `at`.
  std::string_view property = {};
  std::function<void(ComponentNode&)> tweak = {};  // applied to the parsed tree
  std::string_view into = "TTestForm";
  std::string_view missing_resource = {};  // taken away for this row
};

void PrintTo(const BadDescription& row, std::ostream* os) { *os << row.name; }

std::string FormWith(std::string_view body) {
  return "object Form1: TTestForm\n" + std::string(body) + "\nend\n";
}

// Everything TTestForm publishes, bound, after `first` (properties and components).
std::string CompleteFormWith(std::string_view first) {
  // `first` stands ahead of the rest, so a property given there is the form's first one, which the
  // integer test below relies on. The rest keeps the loader from refusing the form for a field
  // without a component or a handler without an event.
  return FormWith(std::string(first) + R"(
  OnCreate = FormCreate
  object Panel1: TPanel OnClick = Panel1Click end
  object Label1: TLabel end
  object Image1: TImage end
  object Button1: TBitBtn end)");
}

// An icon file of one 2 x 2 32-bit image (its bitmap gives the height twice): its directory
// entry at 6, the bitmap at 22.
Bytes OneImageIcon() {
  // 2 x 2 pixels of 4 bytes make 16. The mask has one bit a pixel with each row filled up to 4
  // bytes, so two rows make 8.
  const Bytes pixels_and_mask = Cat({Bytes(16, 0xFF), Bytes(8, 0)});  // BGRA rows, mask rows
  // Two 16-bit fields in one 32-bit write: 1 plane in the low half and 32 bits per pixel in the
  // high half, so the bytes 01 00 20 00.
  const Bytes planes_and_bits = Le32(1 | 32 << 16);
  // Six fields of 4 bytes and 16 zero bytes make the 40 that the first field announces. The height
  // is 4 because it counts the pixel rows and the mask rows together.
  const Bytes header = Cat({Le32(40), Le32(2), Le32(4), planes_and_bits, Le32(0),
                            Le32(pixels_and_mask.size()), Bytes(16, 0)});
  const Bytes bitmap = Cat({header, pixels_and_mask});
  // The 6-byte file header and the one 16-byte entry come to 22 bytes, which is the image's offset
  // given here. The planes and bits are repeated in the entry, followed by the image's size.
  return Cat(
      {{0, 0, 1, 0, 1, 0, 2, 2, 0, 0}, planes_and_bits, Le32(bitmap.size()), Le32(22), bitmap});
}

// Damaged pictures and icons the rows refer to by name.
std::map<std::string, Bytes> DamagedFiles() {
  const Bytes png = ReadFile(kSourceDir + "/resources/cover.png");
  const Bytes ico = OneImageIcon();
  Bytes cursor = ico;
  cursor[2] = 2;  // a cursor file, not an icon
  Bytes far = ico;
  // The two low bytes of the offset, so the image is said to start at 65535 in a file of under a
  // hundred bytes.
  far[18] = 0xFF;  // the image's offset, far past the end
  far[19] = 0xFF;
  Bytes paletted = ico;
  paletted[22 + 14] = 8;  // bits per pixel in the bitmap header
  // Stored picture data is a class name, a 4-byte length and the file. jpeg.bin is right but for
  // its class, long.bin claims one byte more than follows, and empty.bin lacks even the name.
  return {
      {"truncated.png",
       Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))},
      {"jpeg.bin", Cat({ShortString("TJPEGImage"), Le32(png.size()), png})},
      {"long.bin", Cat({ShortString("TPortableNetworkGraphic"), Le32(png.size() + 1), png})},
      {"empty.bin", {}},
      {"cursor.ico", cursor},
      {"far.ico", far},
      {"paletted.ico", paletted},
  };
}

std::unique_ptr<TForm> MakeForm(std::string_view class_name) {
  if (class_name == "TForm") return std::make_unique<TForm>(nullptr);
  return std::make_unique<TTestForm>(nullptr);
}

const ComponentNode& NodeAt(const ComponentNode& root, std::string_view path) {
  const ComponentNode* node = &root;
  std::size_t dot = path.find('.');
  while (dot != std::string_view::npos) {
    // The first part of the path is the root's own name and is dropped unseen. For "Form1.Panel1"
    // this leaves "Panel1", no further dot is found, and the loop ends after that child. Each step
    // looks at direct children, so a component of the same name deeper down is passed over.
    path.remove_prefix(dot + 1);
    dot = path.find('.');
    const std::string_view name = path.substr(0, dot);
    const auto it = std::find_if(node->children.begin(), node->children.end(),
                                 [name](const ComponentNode& c) { return c.name == name; });
    if (it == node->children.end()) throw std::runtime_error("no component " + std::string(name));
    node = &*it;
  }
  return *node;
}

std::string ShortStringAt(const Bytes& stream, std::size_t offset) {
  const std::size_t length = stream.at(offset);
  // A wrong offset may give any length byte, so it is checked before the text is cut out. The
  // words returned then make the comparison fail readably.
  if (offset + 1 + length > stream.size()) return "(past the end)";
  return std::string(stream.begin() + static_cast<std::ptrdiff_t>(offset + 1),
                     stream.begin() + static_cast<std::ptrdiff_t>(offset + 1 + length));
}

class BadDescriptionTest : public CoreTest, public ::testing::WithParamInterface<BadDescription> {};

TEST_P(BadDescriptionTest, IsRejectedAtTheFaultyPlace) {
  const BadDescription& row = GetParam();
  ComponentNode tree = ParseTextForm(row.text, Files(DamagedFiles()));
  // Some faults cannot be written in the text form, so they are put into the parsed tree before it
  // becomes bytes.
  if (row.tweak) row.tweak(tree);
  const Bytes stream = WriteComponentStream(tree);
  if (!row.missing_resource.empty()) fake::SetResource(std::string(row.missing_resource), {});

  // The offsets the reader gives for the same bytes.
  const ComponentNode read_back = ReadComponentStream(stream);
  const ComponentNode& node = NodeAt(read_back, row.path);
  std::size_t expected_offset = node.offset;
  if (row.at != At::kComponent) {
    // Searched in the tree read back and not in the parsed one. The ASSERT after it catches a row
    // that names a property its description does not have.
    const auto it = std::find_if(node.properties.begin(), node.properties.end(),
                                 [&](const Property& p) { return p.name == row.property; });
    ASSERT_NE(it, node.properties.end()) << "no property " << row.property;
    expected_offset = row.at == At::kName ? it->offset : it->value.offset;
  }
  // And read from the bytes themselves: a name or a class name starts there.
  if (row.at == At::kName) {
    EXPECT_EQ(ShortStringAt(stream, expected_offset), row.property);
  }
  if (row.at == At::kComponent) {
    // An inherited or inline component has a byte with a high half of F ahead of its class name.
    // The component's offset points at that byte, so the name starts one further on.
    const bool flagged = (stream.at(expected_offset) & 0xF0) == 0xF0;
    EXPECT_EQ(ShortStringAt(stream, expected_offset + (flagged ? 1 : 0)), node.class_name);
  }

  const std::unique_ptr<TForm> form = MakeForm(row.into);
  // Caught by hand and not with EXPECT_THROW, because the message, the path and the offset are all
  // to be checked on the exception. FAIL stops a description that loads after all.
  try {
    LoadForm(*form, stream);
    FAIL() << "loaded";
  } catch (const StreamError& error) {
    EXPECT_THAT(error.message(), HasSubstr(row.message));
    EXPECT_EQ(error.path(), row.path);
    EXPECT_EQ(error.offset(), expected_offset);
    EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
  }
}

ComponentNode& FirstChild(ComponentNode& root) { return root.children.at(0); }

// Each row breaks one rule and names the place where the loader must report it. The descriptions
// are often incomplete, such as a lone Panel1, so a fault in a property or component has to be met
// before the loader asks for the missing fields.
const BadDescription kBadDescriptions[] = {
    {"WrongRootClass", "object Form1: TForm1\nend\n",
     "description is of class TForm1, not TTestForm", "Form1", At::kComponent},
    {"UnknownClass", FormWith("object Button1: TButton end"), "unknown class TButton",
     "Form1.Button1", At::kComponent},
    {"UnknownProperty", FormWith("object Panel1: TPanel Left = 1 ShowHint = True end"),
     "unknown property ShowHint of TPanel", "Form1.Panel1", At::kName, "ShowHint"},
    {"PropertyOfAnotherClass", FormWith("object Panel1: TPanel Kind = bkClose end"),
     "unknown property Kind of TPanel", "Form1.Panel1", At::kName, "Kind"},
    {"UnknownFormProperty", FormWith("Position = poScreenCenter"),
     "unknown property Position of TTestForm", "Form1", At::kName, "Position"},
    {"StringForInteger", FormWith("object Panel1: TPanel Left = '8' end"),
     "Left: expected an integer, got a string", "Form1.Panel1", At::kValue, "Left"},
    {"IntegerForBoolean", FormWith("object Panel1: TPanel Wordwrap = 1 end"),
     "Wordwrap: expected True or False, got an integer", "Form1.Panel1", At::kValue, "Wordwrap"},
    {"IntegerForString", FormWith("Caption = 5"), "Caption: expected a string, got an integer",
     "Form1", At::kValue, "Caption"},
    {"IntegerAboveRange", FormWith("object Panel1: TPanel Width = 2147483648 end"),
     "Width: integer 2147483648 out of range", "Form1.Panel1", At::kValue, "Width"},
    {"IntegerBelowRange", FormWith("object Panel1: TPanel Top = -2147483649 end"),
     "Top: integer -2147483649 out of range", "Form1.Panel1", At::kValue, "Top"},
    {"UnsignedAboveRange", FormWith("object Panel1: TPanel Left = 0 end"),
     "Left: integer 18446744073709551615 out of range", "Form1.Panel1", At::kValue, "Left",
     [](ComponentNode& root) {
       // The text form has no way to write such a number. -1 stored as an unsigned 64-bit value
       // has all its bits set and is read as 18446744073709551615, which the loader must not take
       // for -1.
       Value& left = FirstChild(root).properties.at(0).value;
       left.type = ValueType::kQWord;
       left.integer = -1;
     }},
    {"UnknownHandler", FormWith("object Panel1: TPanel OnClick = NoSuchClick end"),
     "OnClick: unknown handler NoSuchClick", "Form1.Panel1", At::kValue, "OnClick"},
    {"FieldAsHandler", FormWith("object Panel1: TPanel OnClick = Panel1 end"),
     "OnClick: unknown handler Panel1", "Form1.Panel1", At::kValue, "OnClick"},
    {.name = "HandlerTheClassLacks",
     .text = "object Form1: TForm\n  OnCreate = FormCreate\nend\n",
     .message = "OnCreate: unknown handler FormCreate",
     .path = "Form1",
     .at = At::kValue,
     .property = "OnCreate",
     .into = "TForm"},
    {"StringForHandler", FormWith("OnCreate = 'FormCreate'"),
     "OnCreate: expected a handler name, got a string", "Form1", At::kValue, "OnCreate"},
    {"UnknownField", FormWith("object Panel9: TPanel end"), "unknown field Panel9", "Form1.Panel9",
     At::kComponent},
    {"FieldOfWrongClass", FormWith("object Panel1: TLabel end"),
     "field Panel1 cannot hold a TLabel", "Form1.Panel1", At::kComponent},
    {"UnknownEnumIdentifier", FormWith("object Panel1: TPanel BevelOuter = bvSunken end"),
     "BevelOuter: unknown identifier bvSunken", "Form1.Panel1", At::kValue, "BevelOuter"},
    {"StringForEnum", FormWith("BorderStyle = 'bsSingle'"),
     "BorderStyle: expected an identifier, got a string", "Form1", At::kValue, "BorderStyle"},
    {"UnknownSetElement", FormWith("BorderIcons = [biSystemMenu, biClose]"),
     "BorderIcons: unknown set element biClose", "Form1", At::kValue, "BorderIcons"},
    {"UnknownColor", FormWith("object Panel1: TPanel Color = clPink end"),
     "Color: unknown identifier clPink", "Form1.Panel1", At::kValue, "Color"},
    {"TruncatedPng", FormWith("object Image1: TImage Picture.Data = png('truncated.png') end"),
     "Picture.Data: bad PNG", "Form1.Image1", At::kValue, "Picture.Data"},
    {"WrongGraphicClass", FormWith("object Image1: TImage Picture.Data = file('jpeg.bin') end"),
     "Picture.Data: unsupported graphic class TJPEGImage", "Form1.Image1", At::kValue,
     "Picture.Data"},
    {"PictureLengthMismatch", FormWith("object Image1: TImage Picture.Data = file('long.bin') end"),
     "Picture.Data: picture length does not match its data", "Form1.Image1", At::kValue,
     "Picture.Data"},
    {"EmptyPicture", FormWith("object Image1: TImage Picture.Data = file('empty.bin') end"),
     "Picture.Data: picture data too short", "Form1.Image1", At::kValue, "Picture.Data"},
    {"IconBadHeader", FormWith("Icon.Data = ico('cursor.ico')"),
     "Icon.Data: bad icon: not an icon file", "Form1", At::kValue, "Icon.Data"},
    {"IconImagePastTheEnd", FormWith("Icon.Data = ico('far.ico')"),
     "Icon.Data: bad icon: image past the end", "Form1", At::kValue, "Icon.Data"},
    {"EightBitIcon", FormWith("Icon.Data = ico('paletted.ico')"),
     "Icon.Data: bad icon: only 32-bit uncompressed images are supported", "Form1", At::kValue,
     "Icon.Data"},
    {"IconLengthMismatch", FormWith("Icon.Data = file('launcher.ico')"),
     "Icon.Data: icon length does not match its data", "Form1", At::kValue, "Icon.Data"},
    {"ControlsInsideLabel", FormWith("object Label1: TLabel object Panel1: TPanel end end"),
     "TLabel cannot hold controls", "Form1.Label1", At::kComponent},
    {"InheritedChild", FormWith("inherited Panel1: TPanel end"),
     "inherited and inline components are not supported", "Form1.Panel1", At::kComponent},
    {"InlineChild", FormWith("inline Panel1: TPanel end"),
     "inherited and inline components are not supported", "Form1.Panel1", At::kComponent},
    {"InheritedRoot", "inherited Form1: TTestForm\nend\n",
     "inherited and inline components are not supported", "Form1", At::kComponent},
    {"FieldWithoutComponent", FormWith(R"(
  OnCreate = FormCreate
  object Panel1: TPanel OnClick = Panel1Click end
  object Label1: TLabel end
  object Button1: TBitBtn end)"),
     "field Image1 has no component", "Form1", At::kComponent},
    {"HandlerBoundToNoEvent", FormWith(R"(
  object Panel1: TPanel OnClick = Panel1Click end
  object Label1: TLabel end
  object Image1: TImage end
  object Button1: TBitBtn end)"),
     "handler FormCreate is not bound to any event", "Form1", At::kComponent},
    // The second Label1 comes after the first, which is inside Panel1.
    {"DuplicateName",
     FormWith("object Panel1: TPanel object Label1: TLabel end end\n"
              "object Label1: TLabel end"),
     "duplicate component name Label1", "Form1.Label1", At::kComponent},
    {"WidthDisagreesWithClientWidth", CompleteFormWith("Width = 300\nClientWidth = 301"),
     "ClientWidth: 301 differs from Width 300", "Form1", At::kValue, "ClientWidth"},
    {"HeightDisagreesWithClientHeight", CompleteFormWith("ClientHeight = 200\nHeight = 199"),
     "Height: 199 differs from ClientHeight 200", "Form1", At::kValue, "Height"},
    // Values outside the ranges the loader accepts.
    {"FontHeightMinimum", FormWith("object Panel1: TPanel Font.Height = -2147483648 end"),
     "Font.Height: integer -2147483648 out of range -512..512", "Form1.Panel1", At::kValue,
     "Font.Height"},
    {"FontHeightBelowRange", FormWith("object Label1: TLabel Font.Height = -513 end"),
     "Font.Height: integer -513 out of range -512..512", "Form1.Label1", At::kValue, "Font.Height"},
    {"FontHeightAboveRange", FormWith("object Label1: TLabel Font.Height = 513 end"),
     "Font.Height: integer 513 out of range -512..512", "Form1.Label1", At::kValue, "Font.Height"},
    {"LeftBelowRange", FormWith("object Panel1: TPanel Left = -32769 end"),
     "Left: integer -32769 out of range -32768..32767", "Form1.Panel1", At::kValue, "Left"},
    {"TopAboveRange", FormWith("object Image1: TImage Top = 32768 end"),
     "Top: integer 32768 out of range -32768..32767", "Form1.Image1", At::kValue, "Top"},
    {"FormTopBelowRange", FormWith("Top = -2147483648"),
     "Top: integer -2147483648 out of range -32768..32767", "Form1", At::kValue, "Top"},
    {"NegativeWidth", FormWith("object Panel1: TPanel Width = -1 end"),
     "Width: integer -1 out of range 0..32767", "Form1.Panel1", At::kValue, "Width"},
    {"HeightAboveRange", FormWith("object Button1: TBitBtn Height = 32768 end"),
     "Height: integer 32768 out of range 0..32767", "Form1.Button1", At::kValue, "Height"},
    {"NegativeClientWidth", FormWith("ClientWidth = -1"),
     "ClientWidth: integer -1 out of range 0..32767", "Form1", At::kValue, "ClientWidth"},
    {"ClientHeightAboveRange", FormWith("ClientHeight = 40000"),
     "ClientHeight: integer 40000 out of range 0..32767", "Form1", At::kValue, "ClientHeight"},
    {"NegativeBevelWidth", FormWith("object Panel1: TPanel BevelWidth = -1 end"),
     "BevelWidth: integer -1 out of range 0..255", "Form1.Panel1", At::kValue, "BevelWidth"},
    {"BevelWidthAboveRange", FormWith("object Panel1: TPanel BevelWidth = 256 end"),
     "BevelWidth: integer 256 out of range 0..255", "Form1.Panel1", At::kValue, "BevelWidth"},
    {.name = "MissingGlyph",
     .text = FormWith("object Button1: TBitBtn Kind = bkClose end"),
     .message = "Kind: resource BTN_CLOSE not found",
     .path = "Form1.Button1",
     .at = At::kValue,
     .property = "Kind",
     .missing_resource = "BTN_CLOSE"},
};

INSTANTIATE_TEST_SUITE_P(Loader, BadDescriptionTest, ::testing::ValuesIn(kBadDescriptions),
                         RowName<BadDescription>);

// TabOrder takes any int.
TEST_F(CoreTest, EveryIntegerEncodingThatFitsIsAccepted) {
  const struct {
    ValueType type;
    std::int64_t value;
  } rows[] = {
      {ValueType::kInt8, -5},           {ValueType::kInt16, 1000},
      {ValueType::kInt32, -100000},     {ValueType::kInt64, 2147483647},
      {ValueType::kInt64, -2147483648}, {ValueType::kQWord, 408},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    ComponentNode tree = ParseTextForm(CompleteFormWith("TabOrder = 0"), Files());
    // CompleteFormWith puts the given text first, so property 0 is TabOrder. Its type is then set
    // by hand to have the value written in the encoding under test and not in the one the parser
    // chose.
    Value& tab_order = tree.properties.at(0).value;
    tab_order.type = row.type;
    tab_order.integer = row.value;
    TTestForm form(nullptr);
    LoadForm(form, WriteComponentStream(tree));
    EXPECT_EQ(form.TabOrder(), row.value);
  }
}

// The real description with one fault: the program stops with one line and status 1.
std::string Form1Text() {
  const Bytes text = ReadFile(kAppDir + "unit1.lfm");
  return {text.begin(), text.end()};
}

// One line: `prefix`, the byte offset, the end of the line.
MATCHER_P(ErrorLine, prefix, "is one line: " + std::string(prefix) + "<offset>") {
  const std::string& text = arg;
  if (!text.starts_with(prefix) || !text.ends_with('\n')) return false;
  // What is left between the prefix and the final line feed must be digits and nothing else: with
  // the prefix "launcher: x at byte " the text "launcher: x at byte 412\n" leaves "412". Output on
  // a second line would break this too.
  const std::string offset = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  return !offset.empty() &&
         std::all_of(offset.begin(), offset.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class BrokenForm1Test : public CoreTest,
                        public ::testing::WithParamInterface<testing::BrokenDescription> {};

TEST_P(BrokenForm1Test, StopsTheStartWithOneLine) {
  fake::SetResource("TFORM1", Compile(GetParam().text));
  // The exit with 0 at the end of the statement is reached when the description loads after all,
  // and the test then fails on the status. Initialize comes first, as in a real start.
  EXPECT_EXIT(
      {
        RequireDerivedFormResource = true;
        Application->Initialize();
        Application->CreateForm(Form1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), ErrorLine("launcher: " + GetParam().message + " at byte "));
}

INSTANTIATE_TEST_SUITE_P(Form1, BrokenForm1Test,
                         ::testing::ValuesIn(testing::BrokenDescriptions(Form1Text())),
                         RowName<testing::BrokenDescription>);

// The program's window is shown before its pictures are decoded; the first paint comes after.
TEST_F(CoreTest, PicturesAreDecodedOnceTheWindowIsShown) {
  fake::SetResource("TFORM1", Form1Stream());
  InChildProcess([] {
    RequireDerivedFormResource = true;
    Application->Initialize();
    Application->CreateForm(Form1);
    // A width of 0 means that the picture has not been decoded yet. LoadForm by itself decodes at
    // once, as Form1Test shows without a window; through CreateForm it waits for Show.
    EXPECT_EQ(Form1->Image1->Picture().bitmap.Width(), 0);
    Form1->Show();
    EXPECT_EQ(fake::CallsOf(*Form1)->show, 1);
    EXPECT_EQ(Form1->Image1->Picture().graphic_class, "TPortableNetworkGraphic");
    EXPECT_EQ(Form1->Image1->Picture().bitmap.Width(), CoverHeader().width);
  });
}

// A picture damaged where only its decode can tell: the description loads, and the start ends
// at the window's showing with the line the load itself gives (as the build's check does).
TEST_F(CoreTest, PictureDamagedInsideStopsTheStartWithTheLoadsLine) {
  const Bytes stream =
      Compile(testing::Replaced(Form1Text(), "png('../resources/cover.png')", "png('damaged.png')"),
              Files({{"damaged.png", CoverWithBadData()}}));
  std::string line;
  // A direct load gives the line to expect. It is kept and compared with what the program prints,
  // so the two ways cannot drift apart in their words.
  try {
    TForm1 form(nullptr);
    LoadForm(form, stream);
    ADD_FAILURE() << "loaded";
  } catch (const StreamError& error) {
    line = error.what();
  }
  EXPECT_THAT(line, ::testing::StartsWith("Picture.Data: bad PNG: "));
  EXPECT_THAT(line, HasSubstr(" in Form1.Image1 at byte "));
  fake::SetResource("TFORM1", stream);
  // "created" is printed after CreateForm has returned. Seeing it ahead of the error shows that
  // the fault came out while the window was being shown and not while the form was loaded.
  EXPECT_EXIT(
      {
        RequireDerivedFormResource = true;
        Application->Initialize();
        Application->CreateForm(Form1);
        std::fprintf(stderr, "created\n");
        Application->Run();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), ::testing::Eq("created\nlauncher: " + line + "\n"));
}

// --- input ---

struct Point {
  int x = 0;
  int y = 0;
};

// A press leaves the control under the pointer holding the mouse until a Release or a lost
// capture, so later moves and the release go to it wherever they happen.
void Press(TForm& form, Point p) { form.DispatchMouse({TMouseEvent::kDown, p.x, p.y}); }
void Move(TForm& form, Point p) { form.DispatchMouse({TMouseEvent::kMove, p.x, p.y}); }
void Release(TForm& form, Point p) { form.DispatchMouse({TMouseEvent::kUp, p.x, p.y}); }

// The ends of the ranges load, and a form at the far ends paints and takes the mouse (the
// sanitizers judge the arithmetic).
TEST_F(CoreTest, ValuesAtTheEndsOfTheirRangesLoadAndPaint) {
  const Bytes stream = Compile(FormWith(R"(
  Left = -32768
  Top = 32767
  Width = 32767
  ClientWidth = 32767
  Height = 32767
  ClientHeight = 32767
  OnCreate = FormCreate
  object Panel1: TPanel
    Left = 32767
    Top = -32768
    Width = 32767
    Height = 32767
    BevelWidth = 255
    BevelInner = bvLowered
    Caption = 'Один два три'
    Wordwrap = True
    Font.Height = -512
    ParentFont = False
    OnClick = Panel1Click
    object Label1: TLabel
      Left = 32767
      Top = 32767
      Width = 0
      Height = 0
      Caption = '&Метка'
      Font.Height = 512
      ParentFont = False
    end
    object Button1: TBitBtn
      Left = -32768
      Top = 32767
      Width = 32767
      Height = 32767
      Caption = '&Выход'
      Kind = bkClose
    end
  end
  object Image1: TImage
    Width = 0
    Height = 0
    Picture.Data = png('../resources/btn_close.png')
  end)"));
  TTestForm form(nullptr);
  LoadForm(form, stream);
  EXPECT_THAT(form.BoundsRect(), RectIs(-32768, 32767, 32767, 32767));
  ASSERT_NE(form.Panel1, nullptr);
  EXPECT_THAT(form.Panel1->BoundsRect(), RectIs(32767, -32768, 32767, 32767));
  EXPECT_EQ(form.Panel1->BevelWidth(), 255);
  EXPECT_EQ(form.Panel1->Font().PixelSize(), 512);
  EXPECT_EQ(form.Label1->Font().PixelSize(), 512);
  // Positions add up through the parents: 32767 + 32767 = 65534 across and -32768 + 32767 = -1
  // down. The sum goes beyond the range of a single stored value, so it needs more than 16 bits.
  EXPECT_THAT(form.Label1->FormRect(), RectIs(65534, -1, 0, 0));
  EXPECT_THAT(form.Button1->FormRect(), RectIs(-1, -1, 32767, 32767));

  form.OnCreate(&form);
  fake::Canvas canvas;
  form.DispatchPaint(canvas);
  EXPECT_NE(canvas.FindText("Метка"), nullptr);
  // The panel covers 32767 to 65533 across and ends above -1, so this point is on it and away from
  // the button, which starts at -1 and ends before 32766.
  Press(form, {40000, -100});
  Release(form, {40000, -100});
  EXPECT_EQ(form.panel1_clicks, 1);
}

struct MouseRow {
  std::string_view name;
  Point down;
  std::vector<Point> moves;
  Point up;
  std::vector<std::string> clicked;  // panels whose OnClick fired
};

void PrintTo(const MouseRow& row, std::ostream* os) { *os << row.name; }

class MouseTest : public Form1Test, public ::testing::WithParamInterface<MouseRow> {};

TEST_P(MouseTest, ClicksThePanelPressedAndReleased) {
  const MouseRow& row = GetParam();
  std::vector<std::string> clicked;
  for (TPanel* panel : Panels()) {
    // Replaces the handler the description bound, so a click is written down and opens nothing.
    panel->OnClick = [&clicked, panel](TObject* sender) {
      EXPECT_EQ(sender, panel);
      clicked.push_back(panel->Name());
    };
  }
  form_.Show();
  Press(form_, row.down);
  for (const Point& p : row.moves) Move(form_, p);
  Release(form_, row.up);
  EXPECT_EQ(clicked, row.clicked);
  // None of the rows touches the Exit button, so the form must still be up at the end.
  EXPECT_TRUE(form_.Visible());
}

// The rows on the description's own places: the first two shown tiles, the lowest and the
// smallest one, the cover and the heading.
std::vector<MouseRow> MouseRows() {
  const std::vector<std::string> tiles = ShownTiles();
  const TRect first = SourceBounds(tiles.at(0));
  const TRect second = SourceBounds(tiles.at(1));
  // The smallest is picked by height from the description, so the row follows when tiles are
  // resized. The reference points into `tiles`, which lives to the end of the function.
  const std::string& smallest =
      *std::min_element(tiles.begin(), tiles.end(), [](const std::string& a, const std::string& b) {
        return SourceBounds(a).height < SourceBounds(b).height;
      });
  const TRect small = SourceBounds(smallest);
  const TRect last = SourceBounds(tiles.back());
  const TRect cover = SourceBounds("Image1");
  const TRect heading = SourceBounds("Label1");
  const auto centre = [](const TRect& r) {
    return Point{r.left + r.width / 2, r.top + r.height / 2};
  };
  const Point in_first = centre(first);
  const Point on_cover = centre(cover);
  // `right` and `bottom` are the first pixels outside the tile. The rows use right - 1 and bottom
  // - 1 for the last pixel that still counts and `right` for the first one that does not.
  const int right = first.left + first.width;
  const int bottom = first.top + first.height;
  const Point between{in_first.x, (bottom + second.top) / 2};  // the tiles lie apart
  // A click needs the press and the release on the same tile. Leaving it in between does no harm
  // if the pointer is back at the release, while a release on another tile clicks neither of them.
  return {
      {"InsidePanel", in_first, {}, in_first, {tiles[0]}},
      {"TopLeftPixel", {first.left, first.top}, {}, {first.left, first.top}, {tiles[0]}},
      {"BottomRightPixel", {right - 1, bottom - 1}, {}, {right - 1, bottom - 1}, {tiles[0]}},
      {"PastTheRightEdge", {right, in_first.y}, {}, {right, in_first.y}, {}},
      {"OutAndBackIn",
       in_first,
       {{10, 10}, {in_first.x + 4, in_first.y + 5}},
       {in_first.x + 4, in_first.y + 10},
       {tiles[0]}},
      {"ReleasedOnAnotherPanel", in_first, {}, centre(second), {}},
      {"PressedOnAnotherPanel", centre(second), {}, in_first, {}},
      {"ReleasedOutside", in_first, {on_cover}, on_cover, {}},
      {"OnTheImage", on_cover, {}, on_cover, {}},
      {"OnTheLabel",
       {heading.left + 5, heading.top + 7},
       {},
       {heading.left + 5, heading.top + 7},
       {}},
      {"BetweenTiles", between, {}, between, {}},
      {"SmallTile", centre(small), {}, centre(small), {smallest}},
      {"LastTile", centre(last), {}, centre(last), {tiles.back()}},
  };
}

INSTANTIATE_TEST_SUITE_P(Form1, MouseTest, ::testing::ValuesIn(MouseRows()), RowName<MouseRow>);

// The middle of the Exit button, whose rectangle is checked below: 408 + 177 / 2 = 496 and 520 +
// 36 / 2 = 538.
constexpr Point kButtonCentre{496, 538};

TEST_F(Form1Test, ButtonIsDrawnPressedWhileHeld) {
  form_.Show();
  // Each call paints on a new canvas and returns it, so pictures from before and after a press can
  // be compared.
  const auto paint = [this] {
    fake::Canvas canvas;
    form_.DispatchPaint(canvas);
    EXPECT_EQ(canvas.Buttons().size(), 1U);
    return canvas;
  };
  const fake::Canvas up = paint();
  ASSERT_EQ(up.Buttons().size(), 1U);
  EXPECT_THAT(up.Buttons()[0].rect, RectIs(408, 520, 177, 36));
  EXPECT_FALSE(up.Buttons()[0].pressed);
  EXPECT_TRUE(up.Buttons()[0].focused);

  Press(form_, kButtonCentre);
  const fake::Canvas held = paint();
  ASSERT_EQ(held.Buttons().size(), 1U);
  EXPECT_TRUE(held.Buttons()[0].pressed);
  // The glyph and the caption sink by a pixel.
  ASSERT_EQ(up.Draws().size(), 2U);  // the cover, then the glyph
  ASSERT_EQ(held.Draws().size(), 2U);
  EXPECT_EQ(held.Draws()[1].x, up.Draws()[1].x + 1);
  EXPECT_EQ(held.Draws()[1].y, up.Draws()[1].y + 1);
  const fake::TextCall* up_caption = up.FindText("Выход");
  const fake::TextCall* held_caption = held.FindText("Выход");
  ASSERT_NE(up_caption, nullptr);
  ASSERT_NE(held_caption, nullptr);
  EXPECT_EQ(held_caption->x, up_caption->x + 1);
  EXPECT_EQ(held_caption->baseline, up_caption->baseline + 1);

  // While the button is held, its look follows the pointer: up when the pointer is off it, down
  // again when it comes back. There is no release, so the form stays open.
  Move(form_, {10, 10});
  EXPECT_FALSE(paint().Buttons()[0].pressed);
  Move(form_, kButtonCentre);
  EXPECT_TRUE(paint().Buttons()[0].pressed);
  EXPECT_TRUE(form_.Visible());
}

TEST_F(Form1Test, ButtonFaceCentresGlyphAndUnderlinedCaption) {
  fake::Canvas canvas;
  form_.DispatchPaint(canvas);
  const TRect button = form_.BitBtn1->FormRect();
  ASSERT_EQ(canvas.Draws().size(), 2U);
  const fake::DrawCall& glyph = canvas.Draws()[1];
  const fake::TextCall* caption = canvas.FindText("Выход");
  ASSERT_NE(caption, nullptr);
  // The caption counts five characters, as the '&' is not drawn.
  const int caption_width = 5 * fake::Canvas::kCharWidth;
  EXPECT_GT(caption->x, glyph.x + glyph.width);
  // The glyph and the caption are centred as one block, so the space left of the glyph equals the
  // space right of the caption. An odd remainder cannot be halved, hence the one pixel allowed.
  EXPECT_LE(std::abs((glyph.x - button.left) - (button.Right() - caption->x - caption_width)), 1);
  EXPECT_LE(std::abs((glyph.y - button.top) - (button.Bottom() - glyph.y - glyph.height)), 1);
  // The accelerator 'В' is underlined just below the baseline.
  const auto underline =
      std::find_if(canvas.Fills().begin(), canvas.Fills().end(), [&](const fake::FillCall& f) {
        return f.rect.top == caption->baseline + 1 && f.rect.height == 1;
      });
  ASSERT_NE(underline, canvas.Fills().end());
  EXPECT_THAT(underline->rect,
              RectIs(caption->x, caption->baseline + 1, fake::Canvas::kCharWidth, 1));
}

TEST_F(Form1Test, ButtonReleasedOutsideDoesNotClose) {
  form_.Show();
  Press(form_, kButtonCentre);
  Release(form_, {10, 10});
  EXPECT_TRUE(form_.Visible());
  EXPECT_FALSE(form_.BitBtn1->Pressed());
  EXPECT_EQ(fake::CallsOf(form_)->hide, 0);
}

// The window lost the mouse while a control was held (Win32: WM_CAPTURECHANGED, WM_CANCELMODE).
struct CaptureRow {
  std::string_view name;
  Point at;
  int repaints;  // a pressed look to take back
};

void PrintTo(const CaptureRow& row, std::ostream* os) { *os << row.name; }

class CaptureLostTest : public Form1Test, public ::testing::WithParamInterface<CaptureRow> {};

TEST_P(CaptureLostTest, LetsTheHeldControlGoWithoutAClick) {
  int clicks = 0;
  for (TPanel* panel : Panels()) panel->OnClick = [&clicks](TObject*) { ++clicks; };
  // A tile acts by its handler and the Exit button by hiding the form. Adding up both counts lets
  // one body serve both rows.
  const auto acted = [&] { return clicks + fake::CallsOf(form_)->hide; };  // Exit closes
  form_.Show();
  Press(form_, GetParam().at);
  // Taken after the press, which itself may have asked for a repaint. The difference then counts
  // the repaint that takes back the pressed look: one for the button and none for a tile.
  const int invalidated = fake::CallsOf(form_)->invalidate;
  form_.DispatchCaptureLost();
  EXPECT_EQ(fake::CallsOf(form_)->invalidate - invalidated, GetParam().repaints);
  fake::Canvas canvas;
  form_.DispatchPaint(canvas);
  ASSERT_EQ(canvas.Buttons().size(), 1U);
  EXPECT_FALSE(canvas.Buttons()[0].pressed);

  // The button comes up where the press was: nothing is held any more.
  Move(form_, GetParam().at);
  // This release belongs to a press that was already given up, so it must not click. The second
  // lost capture after it finds nothing held and must not repaint either.
  Release(form_, GetParam().at);
  form_.DispatchCaptureLost();
  EXPECT_FALSE(form_.BitBtn1->Pressed());
  EXPECT_EQ(acted(), 0);
  EXPECT_EQ(fake::CallsOf(form_)->invalidate - invalidated, GetParam().repaints);

  // The next press and release click as ever.
  Press(form_, GetParam().at);
  Release(form_, GetParam().at);
  EXPECT_EQ(acted(), 1);
}

const CaptureRow kCaptureRows[] = {
    {"ExitButton", kButtonCentre, 1},
    {"Tile", {496, 85}, 0},
};

INSTANTIATE_TEST_SUITE_P(Form1, CaptureLostTest, ::testing::ValuesIn(kCaptureRows),
                         RowName<CaptureRow>);

TEST_F(Form1Test, ButtonClickClosesAFormThatIsNotMain) {
  form_.Show();
  Press(form_, kButtonCentre);
  Release(form_, kButtonCentre);
  EXPECT_FALSE(form_.Visible());
  EXPECT_FALSE(form_.BitBtn1->Pressed());
  EXPECT_EQ(fake::CallsOf(form_)->hide, 1);
  // form_ was made directly and not by Application->CreateForm, so it is not the main form, and
  // closing it must not end the application.
  EXPECT_FALSE(Application->Terminated());
}

TEST_F(Form1Test, TabKeepsTheFocusOnTheOnlyTabStop) {
  form_.Show();
  EXPECT_EQ(form_.ActiveControl(), form_.BitBtn1);
  // With a single tab stop both directions lead back to the same control. The tiles have a tab
  // order but are no tab stops, so they are passed over.
  form_.DispatchKey({TKeyEvent::kTab});
  EXPECT_EQ(form_.ActiveControl(), form_.BitBtn1);
  form_.DispatchKey({.key = TKeyEvent::kTab, .shift = true});
  EXPECT_EQ(form_.ActiveControl(), form_.BitBtn1);
  EXPECT_TRUE(form_.Visible());
}

// A tile dropped with Visible = False in the description: not drawn (the form's colour where
// it stood), not hit, not in the accessible tree or the tab order; the others as they were.
TEST_F(Form1Test, AHiddenTileIsNeitherDrawnNorHitNorRead) {
  const Bytes text = ReadFile(kAppDir + "unit1.lfm");
  std::string lfm(text.begin(), text.end());
  const std::size_t panel = lfm.find("object Panel5: TPanel");
  ASSERT_NE(panel, std::string::npos);
  // The property goes in right after the line that opens Panel5, and so belongs to that component
  // and not to the next one.
  lfm.insert(lfm.find('\n', panel) + 1, "    Visible = False\n");
  TForm1 form(nullptr);
  LoadForm(form, Compile(lfm));
  form.OnCreate(&form);
  form.Show();
  ASSERT_FALSE(form.Panel5->Visible());
  EXPECT_FALSE(form.Panel5->Showing());
  EXPECT_TRUE(form.Panel4->Showing());

  fake::Canvas canvas;
  form.DispatchPaint(canvas);
  // A hidden control still knows its place, and the following checks use it to look for traces:
  // colour, text, clicks and accessible bounds.
  const TRect hidden = form.Panel5->FormRect();
  const auto centre = [](const TRect& r) {
    return std::pair{r.left + r.width / 2, r.top + r.height / 2};
  };
  const auto [x, y] = centre(hidden);
  EXPECT_EQ(canvas.ColorAt(x, y), form.EffectiveColor());
  for (const fake::TextCall& call : canvas.Texts()) {
    EXPECT_FALSE(hidden.Contains(call.x, call.baseline)) << call.text;
  }
  EXPECT_NE(
      canvas.ColorAt(centre(form.Panel4->FormRect()).first, centre(form.Panel4->FormRect()).second),
      form.EffectiveColor());

  const std::size_t opened = fake::Opened().size();
  form.DispatchMouse({TMouseEvent::kDown, x, y});
  form.DispatchMouse({TMouseEvent::kUp, x, y});
  EXPECT_EQ(fake::Opened().size(), opened);

  const std::vector<TAccessibleItem> items = form.AccessibleItems();
  // One item fewer than the description's, unless it hides Panel5 itself.
  const std::size_t exit_item = ExitItem() - (SourceVisible("Panel5") ? 1 : 0);
  // The Exit button is the last item, so the list is one longer than its index.
  EXPECT_EQ(items.size(), exit_item + 1);
  EXPECT_EQ(form.AccessibleIndexOf(form.Panel5), kNoAccessibleItem);
  EXPECT_EQ(form.AccessibleIndexOf(form.BitBtn1), exit_item);
  for (const TAccessibleItem& item : items) EXPECT_NE(item.bounds, hidden) << item.name;
  form.DispatchKey({TKeyEvent::kTab});
  EXPECT_EQ(form.ActiveControl(), form.BitBtn1);
}

struct KeyRow {
  std::string_view name;
  TKeyEvent event;
  bool clicks;
};

void PrintTo(const KeyRow& row, std::ostream* os) { *os << row.name; }

class KeyTest : public Form1Test, public ::testing::WithParamInterface<KeyRow> {};

TEST_P(KeyTest, ClicksTheButtonOrNot) {
  form_.Show();
  form_.DispatchKey(GetParam().event);
  // Clicking the Exit button closes the form.
  EXPECT_EQ(fake::CallsOf(form_)->hide, GetParam().clicks ? 1 : 0);
  EXPECT_EQ(form_.Visible(), !GetParam().clicks);
}

// The caption is "&Выход", so Alt with В works in both cases of the letter. A letter of the
// caption without the mark, a letter of another alphabet and В without Alt must do nothing.
const KeyRow kKeyRows[] = {
    {"Space", {.key = TKeyEvent::kSpace, .ch = U' '}, true},
    {"Return", {.key = TKeyEvent::kReturn}, true},
    {"Escape", {.key = TKeyEvent::kEscape}, false},
    {"Tab", {.key = TKeyEvent::kTab}, false},
    {"AltCapitalVe", {.ch = U'\u0412', .alt = true}, true},
    {"AltSmallVe", {.ch = U'\u0432', .alt = true}, true},
    {"AltOtherLetterOfCaption", {.ch = U'\u044b', .alt = true}, false},
    {"AltLatinD", {.ch = U'd', .alt = true}, false},
    {"VeWithoutAlt", {.ch = U'\u0432'}, false},
};

INSTANTIATE_TEST_SUITE_P(Form1, KeyTest, ::testing::ValuesIn(kKeyRows), RowName<KeyRow>);

TEST_F(Form1Test, ControlDeletedWhileFocusedOrCapturedIsForgotten) {
  form_.Show();
  // The tile now holds the mouse and the Exit button has the focus. Deleting both leaves the form
  // with two pointers it must drop by itself, and the events after that would otherwise reach
  // freed controls.
  Press(form_, {496, 85});
  delete form_.Panel1;
  delete form_.BitBtn1;
  EXPECT_EQ(form_.ActiveControl(), nullptr);
  Release(form_, {496, 85});
  form_.DispatchKey({.key = TKeyEvent::kSpace});
  form_.DispatchKey({.key = TKeyEvent::kTab});
  EXPECT_EQ(form_.ActiveControl(), nullptr);
  EXPECT_TRUE(form_.Visible());
}

TEST_F(Form1Test, BevelChangeInvalidatesOnce) {
  form_.Show();
  const fake::WindowCalls& calls = *fake::CallsOf(form_);
  EXPECT_EQ(calls.invalidate, 0);
  // Panel1 is raised already, so this sets the value it has and must not cause a repaint. The same
  // is checked again after the change to bvLowered.
  form_.Panel1->SetBevelOuter(bvRaised);
  EXPECT_EQ(calls.invalidate, 0);
  form_.Panel1->SetBevelOuter(bvLowered);
  EXPECT_EQ(calls.invalidate, 1);
  form_.Panel1->SetBevelOuter(bvLowered);
  EXPECT_EQ(calls.invalidate, 1);
}

// --- painting ---

TEST_F(Form1Test, PanelBevelIsLightAboveAndDarkBelowWhenRaised) {
  const struct {
    TBevelCut cut;
    TRgb top_left;
    TRgb bottom_right;
  } cuts[] = {{bvRaised, kWhite, kShadow}, {bvLowered, kShadow, kWhite}};
  const TRect r = form_.Panel1->FormRect();
  for (const auto& cut : cuts) {
    SCOPED_TRACE(static_cast<int>(cut.cut));
    form_.Panel1->SetBevelOuter(cut.cut);
    fake::Canvas canvas;
    form_.DispatchPaint(canvas);
    // Three rings, the bevel's width. At 50 pixels from the corner the light and dark edges do not
    // meet, so each sample lies on one edge alone.
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(canvas.ColorAt(r.left + 50, r.top + i), cut.top_left);
      EXPECT_EQ(canvas.ColorAt(r.left + i, r.top + 50), cut.top_left);
      EXPECT_EQ(canvas.ColorAt(r.left + 50, r.Bottom() - 1 - i), cut.bottom_right);
      EXPECT_EQ(canvas.ColorAt(r.Right() - 1 - i, r.top + 50), cut.bottom_right);
    }
    // The first pixel inside the bevel at the top left, and then its counterpart at the bottom
    // right: Right() - 1 is the last pixel of the tile, and three more lead past the bevel.
    EXPECT_EQ(canvas.ColorAt(r.left + 3, r.top + 3), kTileColor);
    EXPECT_EQ(canvas.ColorAt(r.Right() - 4, r.Bottom() - 4), kTileColor);
    EXPECT_EQ(canvas.ColorAt(r.left - 1, r.top + 50), kFaceColor);
  }
}

TEST_F(Form1Test, PanelCaptionLinesAreCentred) {
  fake::Canvas canvas;
  form_.DispatchPaint(canvas);
  const TRect outer = form_.Panel1->FormRect();
  // The area inside the bevel: 3 pixels off each side, so 6 off the width and the height. The
  // caption is centred in it and clipped to it.
  const TRect inner{outer.left + 3, outer.top + 3, outer.width - 6, outer.height - 6};
  const fake::TextCall* first = canvas.FindText("Управление в цифровую");
  const fake::TextCall* second = canvas.FindText("эпоху");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (const fake::TextCall* line : {first, second}) {
    SCOPED_TRACE(line->text);
    const int width = canvas.TextWidth(line->font, line->text);
    EXPECT_LE(std::abs((line->x - inner.left) - (inner.Right() - line->x - width)), 1);
    EXPECT_THAT(line->clip, RectIs(inner.left, inner.top, inner.width, inner.height));
    EXPECT_EQ(line->color, (TRgb{0, 0, 0}));
    EXPECT_EQ(line->font.height, -16);
  }
  const int line_height = fake::Canvas::kAscent + fake::Canvas::kDescent;
  EXPECT_EQ(second->baseline, first->baseline + line_height);
  // The space above the first line's top and below the second line's bottom must be equal but for
  // one pixel, so the two lines are centred as a block.
  const int above = first->baseline - fake::Canvas::kAscent - inner.top;
  const int below = inner.Bottom() - (second->baseline + fake::Canvas::kDescent);
  EXPECT_LE(std::abs(above - below), 1);
}

// A caption of more lines than an int of pixels holds: the middle ones are drawn, centred, and
// those outside the panel are not (large metrics stand in for millions of lines).
TEST_F(Form1Test, PanelCaptionTallerThanAnIntIsCentred) {
  // Nine lines of 268435456 pixels are 2415919104, more than the 2147483647 an int holds, so a
  // total height kept in an int would overflow.
  constexpr int kLineHeight = 1 << 28;
  class TallCanvas : public fake::Canvas {
   public:
    TFontMetrics Metrics(const TFont& /*font*/) override { return {kLineHeight - 1, 1}; }
  };
  std::string caption = "0";
  for (int i = 1; i < 9; ++i) caption.append("\r").append(std::to_string(i));
  form_.Panel1->SetCaption(caption);  // 9 lines of 2^28 pixels
  TallCanvas canvas;
  form_.DispatchPaint(canvas);
  const fake::TextCall* middle = canvas.FindText("4");
  ASSERT_NE(middle, nullptr);
  const TRect panel = form_.Panel1->FormRect();
  // The baseline less the ascent is the top of the line. For a centred middle line that is the
  // panel's middle less half a line; the 3 pixels allow for rounding on the way.
  EXPECT_LE(std::abs(middle->baseline - (kLineHeight - 1) -
                     (panel.top + panel.height / 2 - kLineHeight / 2)),
            3);
  // One line is far taller than the panel, so the direct neighbours 3 and 5 already lie wholly
  // outside, as do the first and the last.
  for (const char* outside : {"0", "3", "5", "8"}) EXPECT_EQ(canvas.FindText(outside), nullptr);
}

// The desktop's scheme, each colour told apart: what each part of the window paints with.
class DesktopSchemeTest : public Form1Test {
 protected:
  static constexpr TRgb kFace{10, 20, 30};
  static constexpr TRgb kWindowText{200, 201, 202};
  static constexpr TRgb kButtonText{210, 211, 212};
  static constexpr TRgb kHighlight{220, 221, 222};
  // Within this fixture and its tests the name hides the kShadow of the file's beginning, so a
  // bevel is compared with the desktop's colour here.
  static constexpr TRgb kShadow{90, 91, 92};

  void SetUp() override {
    Form1Test::SetUp();
    // Set after the base SetUp has loaded the form. The tests pass when system colours are looked
    // up at painting and not fixed at loading.
    fake::SetSystemColor(0x0F, kFace);
    fake::SetSystemColor(0x08, kWindowText);
    fake::SetSystemColor(0x12, kButtonText);
    fake::SetSystemColor(0x14, kHighlight);
    fake::SetSystemColor(0x10, kShadow);
  }
  void TearDown() override {
    // The colours belong to the whole process, so later tests would see them if they were left.
    fake::ClearSystemColors();
    Form1Test::TearDown();
  }
};

// The text drawn within `rect`, or none.
const fake::TextCall* TextIn(const fake::Canvas& canvas, const TRect& rect) {
  for (const fake::TextCall& text : canvas.Texts()) {
    // The baseline may lie on the rectangle's lower edge but not on its upper one, since the
    // letters stand above it. The pointer returned is into the canvas and valid as long as that
    // is.
    if (text.x >= rect.left && text.x < rect.Right() && text.baseline > rect.top &&
        text.baseline <= rect.Bottom())
      return &text;
  }
  return nullptr;
}

TEST_F(DesktopSchemeTest, SystemColoursComeFromTheDesktopAndStoredOnesStay) {
  fake::Canvas canvas;
  form_.DispatchPaint(canvas);
  // The form, between the cover and the tiles.
  const TRect cover = SourceBounds("Image1");
  const TRect first = SourceBounds(ShownTiles().at(0));
  EXPECT_EQ(canvas.ColorAt((cover.Right() + first.left) / 2, first.top + first.height / 2), kFace);
  // The shown tiles: one without a stored colour takes the desktop's face, highlight, shadow
  // and text; one with a stored colour keeps it (and its stored black text).
  int grey_tiles = 0;
  int coloured_tiles = 0;
  for (const std::string& name : ShownTiles()) {
    SCOPED_TRACE(name);
    const TRect tile = SourceBounds(name);
    const fake::TextCall* text = TextIn(canvas, tile);
    ASSERT_NE(text, nullptr);
    const std::optional<Value> stored = SourceValue(name, "Color");
    // Tiles fall into two groups by what the description stores. A colour stored as an identifier
    // belongs to neither and is left out of the checks.
    if (!stored) {
      ++grey_tiles;
      EXPECT_EQ(canvas.ColorAt(tile.left + 5, tile.top + 5), kFace);
      EXPECT_EQ(canvas.ColorAt(tile.left + 50, tile.top), kHighlight);
      EXPECT_EQ(canvas.ColorAt(tile.left + 50, tile.Bottom() - 1), kShadow);
      EXPECT_EQ(text->color, kWindowText);
    } else if (stored->IsInteger()) {
      ++coloured_tiles;
      // The stored number has red in its lowest byte: 0x80FFFF is red 255, green 255 and blue 128.
      // The casts to 8 bits cut off what the shifts leave above.
      const auto bgr = static_cast<std::uint32_t>(stored->integer);
      EXPECT_EQ(canvas.ColorAt(tile.left + 5, tile.top + 5),
                (TRgb{static_cast<std::uint8_t>(bgr & 0xFF), static_cast<std::uint8_t>(bgr >> 8),
                      static_cast<std::uint8_t>(bgr >> 16)}));
      if (SourceText(name, "Font.Color") == "clBlack") {
        EXPECT_EQ(text->color, (TRgb{0, 0, 0}));
      }
    }
  }
  // Guards against a loop that checked nothing.
  EXPECT_GT(grey_tiles + coloured_tiles, 0);
  // On the button's face, the text colour the face came with; the heading keeps its maroon.
  const fake::TextCall* exit = TextIn(canvas, SourceBounds("BitBtn1"));
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->color, kButtonText);
  const fake::TextCall* heading = TextIn(canvas, SourceBounds("Label1"));
  ASSERT_NE(heading, nullptr);
  if (SourceText("Label1", "Font.Color") == "clMaroon") {
    EXPECT_EQ(heading->color, (TRgb{128, 0, 0}));
  }
}

// A button's caption in a stored colour keeps it; the default and system colours take the face's.
TEST_F(DesktopSchemeTest, ButtonCaptionKeepsAStoredColourOnly) {
  const struct {
    const char* name;
    TColor color;
    TRgb drawn;
  } rows[] = {
      {"stored red", clRed, {255, 0, 0}},         {"stored black", clBlack, {0, 0, 0}},
      {"default", clDefault, kButtonText},        {"none", clNone, kButtonText},
      {"window text", clWindowText, kButtonText}, {"button text", clBtnText, kButtonText},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    form_.BitBtn1->Font().color = row.color;
    // The colour is set on the button's own font, which counts once the button no longer takes its
    // parent's.
    form_.BitBtn1->SetParentFont(false);
    fake::Canvas canvas;
    form_.DispatchPaint(canvas);
    ASSERT_NE(canvas.FindText("Выход"), nullptr);
    EXPECT_EQ(canvas.FindText("Выход")->color, row.drawn);
  }
}

TEST_F(Form1Test, LabelIsPaintedAtItsTopLeftInMaroon) {
  fake::Canvas canvas;
  form_.DispatchPaint(canvas);
  const fake::TextCall* text = canvas.FindText("ОГЛАВЛЕНИЕ:");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->x, 425);
  // The canvas is given baselines and not tops, so a label at top 8 has its text at 8 plus the
  // ascent.
  EXPECT_EQ(text->baseline, 8 + fake::Canvas::kAscent);
  EXPECT_EQ(text->color, (TRgb{128, 0, 0}));
  EXPECT_EQ(text->font.height, -19);
  EXPECT_EQ(text->font.style, fsBold);
  EXPECT_EQ(canvas.ColorAt(430, 12), kFaceColor);  // transparent: the form shows through
}

TEST(CaptionText, IllFormedUtf8IsDrawnAndUnderlinedAsTheCodecReadsIt) {
  // A literal is broken off after a hexadecimal escape where A, B or b follows, because the
  // compiler would read these letters as further digits of the escape.
  const struct {
    std::string_view caption;
    std::string_view drawn;
    int underline_from;  // in characters
    int underline_width;
  } rows[] = {
      {"&\xD0"
       "AB",
       "\uFFFD"
       "AB",
       0, 1},
      {"x&\xE2\x82"
       "yz",
       "x\uFFFD"
       "yz",
       1, 1},
      {"\xD0"
       "&Ab",
       "\uFFFD"
       "Ab",
       1, 1},
      {"&\xED\xA0\x80!", "\uFFFD\uFFFD\uFFFD!", 0, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.caption);
    TLabel label(nullptr);
    label.SetCaption(std::string(row.caption));
    fake::Canvas canvas;
    // Painted directly into a given rectangle, without a form. Its left edge of 10 is the origin
    // for the underline's expected place.
    label.Paint(canvas, {10, 20, 100, 30});
    ASSERT_EQ(canvas.Texts().size(), 1U);
    const fake::TextCall& text = canvas.Texts()[0];
    EXPECT_EQ(text.text, row.drawn);
    const auto underline =
        std::find_if(canvas.Fills().begin(), canvas.Fills().end(),
                     [&](const fake::FillCall& f) { return f.rect.top == text.baseline + 1; });
    ASSERT_NE(underline, canvas.Fills().end());
    // The underline covers one drawn character: for "x&" with a truncated lead that is the single
    // U+FFFD at character 1. The encoded surrogate in the last row is drawn as three, and the
    // first of them is underlined.
    EXPECT_THAT(underline->rect,
                RectIs(10 + row.underline_from * fake::Canvas::kCharWidth, text.baseline + 1,
                       row.underline_width * fake::Canvas::kCharWidth, 1));
  }
}

// A wide string in the description reads as the text form prints it: an unpaired surrogate
// is U+FFFD in both.
TEST_F(CoreTest, WideCaptionsLoadAsTheTextFormPrintsThem) {
  const struct {
    std::string_view name;
    std::u16string units;
    std::string_view caption;
  } rows[] = {
      {"Cyrillic", u"Выход", "Выход"},
      {"Pair", {u'a', 0xD83D, 0xDE00}, "a\U0001F600"},
      {"LoneHigh",
       {u'a', 0xD800, u'b'},
       "a\uFFFD"
       "b"},
      {"HighAtEnd", {u'a', 0xDBFF}, "a\uFFFD"},
      {"LowThenHigh", {0xDC00, 0xD800, u'!'}, "\uFFFD\uFFFD!"},
  };
  for (const auto& row : rows) {
    for (const ValueType type : {ValueType::kWString, ValueType::kUString}) {
      SCOPED_TRACE(std::string(row.name) + (type == ValueType::kWString ? " WString" : " UString"));
      ComponentNode tree = ParseTextForm(kTestFormText, Files());
      // Makes sure that the property about to be replaced is the caption, in case the
      // description's order changes.
      ASSERT_EQ(tree.properties.at(0).name, "Caption");
      tree.properties.at(0) = testing::Prop("Caption", testing::Wide(row.units, type));
      TTestForm form(nullptr);
      LoadForm(form, WriteComponentStream(tree));
      EXPECT_EQ(form.Caption(), row.caption);
      EXPECT_THAT(PrintTextForm(tree), HasSubstr("Caption = '" + std::string(row.caption) + "'"));
    }
  }
}

TEST_F(Form1Test, CoverIsDrawnClippedToTheImage) {
  fake::Canvas canvas;
  form_.DispatchPaint(canvas);
  ASSERT_FALSE(canvas.Draws().empty());
  const fake::DrawCall& cover = canvas.Draws()[0];
  EXPECT_EQ(cover.x, 0);
  EXPECT_EQ(cover.y, 0);
  EXPECT_EQ(cover.width, CoverHeader().width);
  EXPECT_EQ(cover.height, CoverHeader().height);
  const TRect image = SourceBounds("Image1");
  // The picture keeps its own size and starts at the corner; the control's bounds cut it off and
  // do not scale it.
  EXPECT_THAT(cover.clip, RectIs(image.left, image.top, image.width, image.height));
}

// --- pictures on the display ---

constexpr std::size_t kCoverPixels = std::size_t{402} * 568;

// A cover-sized picture of one colour.
TPicture Plain(std::uint32_t argb) {
  // The opaque flag follows from the alpha byte, so it cannot contradict the pixels. The size is
  // written out and matches kCoverPixels.
  return {"TPortableNetworkGraphic",
          TBitmap(402, 568, std::vector<std::uint32_t>(kCoverPixels, argb), (argb >> 24) == 0xFF)};
}

TEST_F(Form1Test, PicturesAreUploadedOnceAndAgainWhenReplacedInPlace) {
  const auto paint = [this] {
    fake::Canvas canvas;
    form_.DispatchPaint(canvas);
    EXPECT_EQ(canvas.Draws().size(), 2U);  // the cover, the button's glyph
    return canvas.Draws();
  };
  // Empties the backend's cache, so that the first paint has to upload both pictures whatever
  // earlier tests drew. The counters are compared with `before` and not with 0.
  fake::ClearUploads();
  const fake::UploadCounts before = fake::Uploads();
  const std::vector<fake::DrawCall> first = paint();
  const std::vector<fake::DrawCall> second = paint();
  EXPECT_EQ(fake::Uploads().made, before.made + 2);
  EXPECT_EQ(fake::Uploads().freed, before.freed);
  ASSERT_EQ(second.size(), 2U);
  EXPECT_EQ(second[0].upload, first[0].upload);
  EXPECT_EQ(*second[0].pixels, form_.Image1->Picture().bitmap.Pixels());

  // A new picture where the old one was: the same bitmap object, other pixels.
  const TBitmap* cover = &form_.Image1->Picture().bitmap;
  form_.Image1->SetPicture(Plain(0xFF0000FF));
  // The new pixels lie in the same bitmap object, at the same address. A cache that knew bitmaps
  // by address alone would go on drawing the old cover.
  ASSERT_EQ(&form_.Image1->Picture().bitmap, cover);
  const std::vector<fake::DrawCall> third = paint();
  ASSERT_EQ(third.size(), 2U);
  EXPECT_NE(third[0].upload, first[0].upload);
  EXPECT_EQ(*third[0].pixels, std::vector<std::uint32_t>(kCoverPixels, 0xFF0000FF));
  // Replacing one picture must leave the other's upload in place, so one upload is made and one
  // freed.
  EXPECT_EQ(third[1].upload, first[1].upload);  // the glyph did not change
  EXPECT_EQ(fake::Uploads().made, before.made + 3);
  EXPECT_EQ(fake::Uploads().freed, before.freed + 1);  // the stale cover

  // The glyph loaded again in its place.
  form_.BitBtn1->SetKind(bkClose);
  const std::vector<fake::DrawCall> fourth = paint();
  ASSERT_EQ(fourth.size(), 2U);
  EXPECT_EQ(fourth[0].upload, third[0].upload);
  EXPECT_NE(fourth[1].upload, third[1].upload);
  EXPECT_EQ(fake::Uploads().made, before.made + 4);
  EXPECT_EQ(fake::Uploads().freed, before.freed + 2);
}

TEST(PictureCache, UploadsABitmapAgainOnlyAfterItsPixelsChanged) {
  // Stands in for a display's copy of a bitmap. It keeps the pixels it was made from and reports
  // its first one when it is freed, so the logs tell which copy went when.
  struct Copy : TBitmapUpload {
    Copy(const TBitmap& bitmap, std::vector<std::uint32_t>& freed)
        : pixels(bitmap.Pixels()), freed_(freed) {}
    ~Copy() override { freed_.push_back(pixels.at(0)); }
    Copy(const Copy&) = delete;
    Copy& operator=(const Copy&) = delete;
    std::vector<std::uint32_t> pixels;
    std::vector<std::uint32_t>& freed_;
  };
  // Both logs are declared before the cache, whose copies write to `freed` as they go, so they are
  // still there when the cache is destroyed.
  std::vector<std::uint32_t> made;   // the first pixel of each copy made
  std::vector<std::uint32_t> freed;  // and of each freed
  TPictureCache cache([&](const TBitmap& bitmap) {
    made.push_back(bitmap.Pixels().at(0));
    return std::make_unique<Copy>(bitmap, freed);
  });
  const auto drawn = [&](const TBitmap& bitmap) {
    // The cast is sound because the factory above makes Copy objects and nothing else.
    return static_cast<const Copy&>(cache.Get(bitmap)).pixels.at(0);
  };
  const auto one = [](std::uint32_t pixel) { return TBitmap(1, 1, {pixel}, true); };

  TBitmap a = one(1);
  EXPECT_EQ(drawn(a), 1U);
  EXPECT_EQ(drawn(a), 1U);
  EXPECT_EQ(made, (std::vector<std::uint32_t>{1}));

  a = one(2);  // moved in
  EXPECT_EQ(drawn(a), 2U);
  const TBitmap b = one(3);
  a = b;  // copied in
  EXPECT_EQ(drawn(a), 3U);
  EXPECT_EQ(drawn(b), 3U);  // a bitmap of its own
  // One upload for each change of `a` and one for `b`, although the last two hold the same pixel:
  // the cache goes by bitmap and not by contents.
  EXPECT_EQ(made, (std::vector<std::uint32_t>{1, 2, 3, 3}));
  EXPECT_EQ(freed, (std::vector<std::uint32_t>{1, 2}));

  // A new bitmap at the address of one that is gone.
  std::optional<TBitmap> slot(std::in_place, 1, 1, std::vector<std::uint32_t>{4}, true);
  const TBitmap* address = &*slot;
  EXPECT_EQ(drawn(*slot), 4U);
  slot.reset();
  slot.emplace(1, 1, std::vector<std::uint32_t>{5}, true);
  ASSERT_EQ(&*slot, address);
  EXPECT_EQ(drawn(*slot), 5U);
  EXPECT_EQ(freed, (std::vector<std::uint32_t>{1, 2, 4}));

  cache.Clear();
  // Six copies were made and three were freed along the way; Clear frees the three still held,
  // those for `a`, `b` and the bitmap in `slot`. Their order is left open.
  EXPECT_EQ(freed.size(), 6U);
  EXPECT_EQ(made.size(), 6U);
}

// --- text ---

struct BreakRow {
  std::string_view name;
  std::string_view text;
  int width;
  std::vector<std::string> lines;
};

void PrintTo(const BreakRow& row, std::ostream* os) { *os << row.name; }

class BreakLinesTest : public ::testing::TestWithParam<BreakRow> {};

TEST_P(BreakLinesTest, Splits) {
  fake::Canvas canvas;
  // A width of 0 turns wrapping off and leaves the stored line breaks. At 8 pixels a character "ab
  // cd" takes 40, so it fits into 40 and is broken at 39. A word wider than the line stays whole.
  EXPECT_EQ(BreakLines(canvas, TFont{}, GetParam().text, GetParam().width), GetParam().lines);
}

// Every code point is 8 pixels wide on the test canvas.
const BreakRow kBreakRows[] = {
    {"CarriageReturn", "Управление\rв цифровую эпоху", 0, {"Управление", "в цифровую эпоху"}},
    {"CrLfCountsOnce", "один\r\nдва", 0, {"один", "два"}},
    {"LineFeed", "один\nдва", 0, {"один", "два"}},
    {"EmptyLineKept", "один\r\rдва", 0, {"один", "", "два"}},
    {"WrapAtWidth", "Управление в цифровую эпоху", 171, {"Управление в цифровую", "эпоху"}},
    {"ExactFit", "ab cd", 40, {"ab cd"}},
    {"OnePixelShort", "ab cd", 39, {"ab", "cd"}},
    {"LongWordStaysWhole", "Цифровизация", 40, {"Цифровизация"}},
    {"LongWordAfterShort", "и Цифровизация и", 40, {"и", "Цифровизация", "и"}},
    {"WrapAndBreak", "ab cd\ref", 16, {"ab", "cd", "ef"}},
    {"NoWrapAtWidthZero", "Управление в цифровую эпоху", 0, {"Управление в цифровую эпоху"}},
    {"Empty", "", 100, {""}},
    // Ill-formed UTF-8 comes back as U+FFFD, one per maximal ill-formed subsequence, and
    // each is one character wide; the ASCII after a truncated lead byte stays.
    {"TruncatedLeadKeepsAscii",
     "\xD0"
     "ab cd",
     24,
     {"\uFFFD"
      "ab",
      "cd"}},
    {"IllFormedWithoutWrap",
     "a\xE2\x82"
     "b\xED\xA0\x80",
     0,
     {"a\uFFFD"
      "b\uFFFD\uFFFD\uFFFD"}},
};

INSTANTIATE_TEST_SUITE_P(Text, BreakLinesTest, ::testing::ValuesIn(kBreakRows), RowName<BreakRow>);

TEST(Accelerator, IsTheLowerCaseLetterAfterASingleAmpersand) {
  // A doubled "&&" is a plain ampersand and marks nothing, so "&&&X" is one of those followed by
  // the mark for X. With several marks the last one counts, and a mark at the very end has no
  // letter. 0 means no accelerator.
  const struct {
    std::string_view caption;
    char32_t letter;
  } rows[] = {
      {"&Выход", U'\u0432'},
      {"Вы&ход", U'\u0445'},
      {"a&&b", 0},
      {"&&&X", U'x'},
      {"&&", 0},
      {"abc&", 0},
      {"", 0},
      {"&Ёлка", U'\u0451'},
      {"&1", U'1'},
      {"a&b&c", U'b'},
      {"Выход", 0},
      // Ill-formed UTF-8 after the '&' is one U+FFFD, as the codec reads it.
      {"&\xD0"
       "A",
       U'\xFFFD'},
      {"&\x80\xD0\x96", U'\xFFFD'},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(AcceleratorOf(row.caption), row.letter) << row.caption;
  }
}

TEST(Accelerator, FoldCaseLowersLatinAndCyrillicOnly) {
  // The table walks the edges of the ranges. '@' and '[' are the neighbours of A and Z and must
  // stay, and so must U+0460 beyond the Cyrillic letters that are folded. U+0410 moves by 0x20,
  // while U+0401 and U+0402 move by 0x50.
  const struct {
    char32_t in;
    char32_t out;
  } rows[] = {
      {U'A', U'a'},           {U'Z', U'z'},           {U'a', U'a'},
      {U'@', U'@'},           {U'[', U'['},           {U'1', U'1'},
      {U'\u0410', U'\u0430'}, {U'\u042f', U'\u044f'}, {U'\u0401', U'\u0451'},
      {U'\u0402', U'\u0452'}, {U'\u0430', U'\u0430'}, {U'\u0451', U'\u0451'},
      {U'\u0460', U'\u0460'},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FoldCase(row.in), row.out) << static_cast<std::uint32_t>(row.in);
  }
}

// --- the contents entries ---

class ContentsTest : public Form1Test {
 protected:
  void TearDown() override {
    // The hooks refer to variables of the test that set them, so they must be gone before the next
    // test clicks a tile. The separator is put back for the same reason.
    fake::SetOpenHook({});
    fake::SetDirectorySeparator('/');
    Form1Test::TearDown();
  }

  std::vector<TBevelCut> Bevels() const {
    std::vector<TBevelCut> bevels;
    for (const TPanel* panel : Panels()) bevels.push_back(panel->BevelOuter());
    return bevels;
  }
};

// A line of app/catalogue.tsv, as the build reads it.
// The window's creation sets each caption the catalogue gives (its '|' a line break) and leaves
// the stored one where it gives none.
TEST_F(ContentsTest, FormCreateSetsTheCataloguesCaptionsAndKeepsTheOthers) {
  std::map<std::string, std::string> expected;
  // The captions as loaded are noted before OnCreate runs, and the catalogue's are laid over them,
  // so one comparison covers the changed and the unchanged tiles.
  for (const TPanel* panel : Panels()) expected[panel->Name()] = panel->Caption();
  for (const CatalogueRow& row : CatalogueRows()) {
    std::string caption = row.caption;
    std::replace(caption.begin(), caption.end(), '|', '\r');
    if (!caption.empty()) expected[row.tile] = caption;
  }
  form_.OnCreate(&form_);
  for (const TPanel* panel : Panels()) EXPECT_EQ(panel->Caption(), expected[panel->Name()]);
}

TEST_F(ContentsTest, EachTileHandsItsTargetOnWhileLowered) {
  std::map<std::string, std::string> opens;
  for (const CatalogueRow& row : CatalogueRows()) opens[row.tile] = Opens(row);
  std::vector<std::string> targets;
  // A tile without a row gets an empty entry here, because operator[] adds what it does not find.
  // This keeps the positions equal to those of Panels(), and the loop skips such tiles.
  for (const TPanel* panel : Panels()) targets.push_back(opens[panel->Name()]);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (!Catalogued(Panels()[i]->Name())) continue;
    SCOPED_TRACE(targets[i]);
    std::vector<TBevelCut> during;
    // Takes a picture of all bevels while the target is being handed over.
    fake::SetOpenHook([&](std::string_view) {
      during = Bevels();
      return true;
    });
    fake::ClearOpened();
    // Two clicks, so that a tile which stayed lowered or refused a second hand-off would show.
    for (int click = 0; click < 2; ++click) Panels()[i]->Click();
    EXPECT_EQ(fake::Opened(), std::vector<std::string>(2, targets[i]));
    std::vector<TBevelCut> expected(Panels().size(), bvRaised);
    expected[i] = bvLowered;
    EXPECT_EQ(during, expected) << "only the clicked tile is lowered during the hand-off";
    EXPECT_EQ(Bevels(), std::vector<TBevelCut>(Panels().size(), bvRaised));
  }
}

TEST_F(ContentsTest, DocumentPathsUseThePlatformsSeparator) {
  fake::SetDirectorySeparator('\\');
  const std::vector<CatalogueRow> rows = CatalogueRows();
  // The first row that names a document, since an address has no separator to look at.
  const auto document = std::find_if(rows.begin(), rows.end(), [](const CatalogueRow& row) {
    return row.target != "@CONFERENCE_URL@" && !row.target.starts_with("https://");
  });
  ASSERT_NE(document, rows.end());
  dynamic_cast<TPanel*>(form_.FindComponent(document->tile))->Click();
  EXPECT_EQ(fake::Opened(), std::vector<std::string>{Opens(*document, '\\')});
}

// Each tile opens what its row of app/catalogue.tsv names and shows its caption, whatever the
// rows' order: the file is made into the program's catalogue at build time.
TEST_F(ContentsTest, EachTileOpensWhatTheCatalogueFileNames) {
  form_.OnCreate(&form_);
  std::size_t shown = 0;
  // Counted after OnCreate, when the form looks as the user sees it.
  for (const TPanel* panel : Panels()) shown += panel->Showing() ? 1 : 0;
  const std::vector<CatalogueRow> rows = CatalogueRows();
  for (const CatalogueRow& row : rows) {
    std::string caption = row.caption;
    std::replace(caption.begin(), caption.end(), '|', '\r');
    auto* panel = dynamic_cast<TPanel*>(form_.FindComponent(row.tile));
    ASSERT_NE(panel, nullptr) << row.tile;
    if (!caption.empty()) {
      EXPECT_EQ(panel->Caption(), caption) << row.tile;
    }
    fake::ClearOpened();
    panel->Click();
    EXPECT_EQ(fake::Opened(), std::vector<std::string>{Opens(row)}) << row.tile;
  }
  EXPECT_EQ(rows.size(), shown) << "a row for each shown tile";
}

TEST_F(ContentsTest, ARefusedHandOffLeavesEveryTileRaised) {
  // The desktop says no to each target. The attempts are recorded all the same, and each tile has
  // to come up again even though nothing opened.
  fake::SetOpenHook([](std::string_view) { return false; });
  for (TPanel* panel : Panels()) panel->Click();
  EXPECT_EQ(fake::Opened().size(), CatalogueRows().size());
  EXPECT_EQ(Bevels(), std::vector<TBevelCut>(Panels().size(), bvRaised));
}

// A document missing from the working directory is looked for beside the program; one in the
// working directory keeps winning, and is handed on as the relative path it is.
TEST_F(ContentsTest, ADocumentMissingFromTheWorkingDirectoryIsTakenFromTheProgramsFolder) {
  namespace fs = std::filesystem;
  // The process id keeps two runs at the same time out of each other's folders.
  const fs::path root =
      fs::temp_directory_path() / ("core_test_lookup." + std::to_string(getpid()));
  const fs::path start = root / "start";
  const fs::path program = root / "program";
  const std::string document = Tile2Opens();  // collection/FILE, as Panel2 hands it on
  ASSERT_TRUE(document.starts_with("collection/")) << document;
  const auto put = [&](const fs::path& folder) {
    fs::create_directories(folder / "collection");
    // The name is UTF-8 and may hold Cyrillic letters. Passing it as a u8string makes the path
    // take it as such whatever the system's narrow encoding is.
    std::ofstream(folder / fs::path(std::u8string(document.begin(), document.end()))) << "%PDF";
  };
  // Joining with an empty name gives the folder with a separator at its end, so the document's
  // relative path can simply be appended.
  const std::string beside = (program / "").string() + document;
  const struct {
    const char* name;
    bool in_start;
    bool beside_program;
    std::string program_folder;
    std::string handed;
  } rows[] = {
      {"in the working directory only", true, false, (program / "").string(), document},
      {"in both", true, true, (program / "").string(), document},
      {"beside the program only", false, true, (program / "").string(), beside},
      {"in neither", false, false, (program / "").string(), document},
      {"program's folder unknown", false, true, "", document},
  };
  const fs::path was = fs::current_path();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(root);
    fs::create_directories(start);
    if (row.in_start) put(start);
    if (row.beside_program) put(program);
    // The working directory belongs to the whole process, so it is changed for the clicks alone
    // and put back before the folders are removed for the next row.
    fs::current_path(start);
    fake::SetProgramFolder(row.program_folder);
    fake::ClearOpened();
    form_.Panel2->Click();
    form_.Panel6->Click();
    fs::current_path(was);
    // Panel2's document is the one placed in the folders. Panel6's target is put in neither, so it
    // must be handed on unchanged, provided the catalogue has a row for it.
    std::vector<std::string> handed = {row.handed};
    for (const CatalogueRow& catalogued : CatalogueRows()) {
      if (catalogued.tile == "Panel6") handed.push_back(Opens(catalogued));
    }
    EXPECT_EQ(fake::Opened(), handed);
  }
  // TearDown does not reset the program's folder, so it is done here.
  fake::SetProgramFolder("");
  fs::remove_all(root);
}

// --- placement on a small screen ---

struct PlacementRow {
  const char* name;
  TRect frame;      // where the form asks for it
  TRect work_area;  // what the window manager leaves free
  TRect placed;
};
void PrintTo(const PlacementRow& row, std::ostream* os) { *os << row.name; }

// The launcher's frame (its 596 x 568 client area with 1 px borders and a 20 px title bar) at its
// stored place, on small screens and beside panels.
constexpr PlacementRow kPlacementRows[] = {
    {"FitsWhereItIs", {1055, 233, 598, 589}, {0, 0, 1920, 1080}, {1055, 233, 598, 589}},
    {"PastTheRightEdge", {1055, 233, 598, 589}, {0, 0, 1280, 1080}, {682, 233, 598, 589}},
    {"PastTheBottomEdge", {100, 233, 598, 589}, {0, 0, 1920, 720}, {100, 131, 598, 589}},
    {"PastBoth", {1055, 233, 598, 589}, {0, 0, 1280, 720}, {682, 131, 598, 589}},
    {"ExactlyAsTall", {100, 233, 598, 589}, {0, 0, 1920, 589}, {100, 0, 598, 589}},
    {"TallerThanATaskbarLeaves", {1055, 233, 598, 589}, {0, 0, 800, 574}, {202, 0, 598, 589}},
    {"TallerBelowATopPanel", {1055, 233, 598, 589}, {0, 26, 800, 574}, {202, 26, 598, 589}},
    {"WiderThanTheWorkArea", {1055, 233, 598, 589}, {0, 0, 560, 1080}, {0, 233, 598, 589}},
    {"WiderBesideALeftPanel", {1055, 233, 598, 589}, {40, 0, 560, 1080}, {40, 233, 598, 589}},
    {"WiderAndTaller", {1055, 233, 598, 589}, {0, 0, 560, 400}, {0, 0, 598, 589}},
    {"WiderAndTallerOffsetArea", {1055, 233, 598, 589}, {40, 26, 560, 400}, {40, 26, 598, 589}},
    {"LeftOfAndAboveTheArea", {-50, -30, 598, 589}, {40, 26, 1880, 1054}, {40, 26, 598, 589}},
    {"AboveATallerFrameArea", {300, -30, 598, 589}, {0, 26, 1920, 500}, {300, 26, 598, 589}},
};

class PlacementTest : public ::testing::TestWithParam<PlacementRow> {};

TEST_P(PlacementTest, FrameStaysReachableWithItsTitleBarOnTheWorkArea) {
  // A frame that sticks out is moved and not resized: 1055 + 598 passes 1280, so it goes to 1280 -
  // 598 = 682. If it is larger than the area, its left or top edge goes to the area's own edge,
  // because the title bar must stay in reach.
  const PlacementRow& row = GetParam();
  EXPECT_THAT(ReachableFrame(row.frame, row.work_area),
              RectIs(row.placed.left, row.placed.top, row.placed.width, row.placed.height));
}

INSTANTIATE_TEST_SUITE_P(Frame, PlacementTest, ::testing::ValuesIn(kPlacementRows),
                         RowName<PlacementRow>);

}  // namespace
}  // namespace tk
