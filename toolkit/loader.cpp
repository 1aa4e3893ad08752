/*
 * Turns a streamed form description into live controls. LoadForm parses the stream into a tree of
 * nodes, applies the root's properties to the form, then walks the children depth first, creating
 * a control for each node, binding it to its published field and setting its properties. Property
 * names are looked up in tables whose entries convert a Value and call a setter; a value that
 * doesn't fit throws ValueFault, which ApplyProperties turns into a StreamError with path and
 * offset. One Loader carries the form, the current path and the handlers bound so far, which
 * CheckBindings needs at the end.
 */
#include "toolkit/loader.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/formats/png.h"
#include "toolkit/forms.h"
#include "toolkit/platform.h"
#include "toolkit/resources.h"
#include "toolkit/stream.h"
#include "toolkit/utf.h"

namespace tk {

namespace {

// A value that does not fit the property; becomes a StreamError with the place.
struct ValueFault {
  // This has no std::exception base, so a catch of std::runtime_error misses it and
  // ApplyProperties needs a separate handler.
  std::string message;
};

// One row of a name table. Enum takes the matching row's value as it is, while Set joins the
// values with a bitwise or, so tables given to Set must hold bit masks.
template <class T>
struct Named {
  std::string_view name;
  T value;
};

std::string TypeName(ValueType type) {
  switch (type) {
    case ValueType::kNull: return "null";
    case ValueType::kList: return "a list";
    case ValueType::kInt8:
    case ValueType::kInt16:
    case ValueType::kInt32:
    case ValueType::kInt64:
    case ValueType::kQWord: return "an integer";
    case ValueType::kExtended:
    case ValueType::kSingle:
    case ValueType::kCurrency:
    case ValueType::kDate: return "a number";
    case ValueType::kString:
    case ValueType::kLString:
    case ValueType::kUtf8String:
    case ValueType::kWString:
    case ValueType::kUString: return "a string";
    case ValueType::kIdent: return "an identifier";
    case ValueType::kFalse:
    case ValueType::kTrue: return "a boolean";
    case ValueType::kBinary: return "binary data";
    case ValueType::kSet: return "a set";
    case ValueType::kNil: return "nil";
    case ValueType::kCollection: return "a collection";
  }
  return "an unknown value";
}

// Because this doesn't return, the converters below can test the type, call it, and go on as if
// the type were right.
[[noreturn]] void Expected(const char* what, const Value& v) {
  throw ValueFault{std::string("expected ") + what + ", got " + TypeName(v.type)};
}

constexpr ValueRange kIntRange{std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};

// Converts an integer value that lies in the range, both ends included. The bounds are ints, so
// the final cast can't lose anything.
int Int(const Value& v, ValueRange range = kIntRange) {
  if (!v.IsInteger()) Expected("an integer", v);
  const std::string limits =
      " out of range " + std::to_string(range.min) + ".." + std::to_string(range.max);
  // A QWord shares the signed field, so one of 2^63 or more shows up as negative. Without this
  // test it could pass as a small negative number: the largest QWord is stored as -1, which
  // kPositionRange would accept, but is reported here as 18446744073709551615.
  if (v.type == ValueType::kQWord && v.integer < 0)  // unsigned, above the signed range
    throw ValueFault{"integer " + std::to_string(static_cast<std::uint64_t>(v.integer)) + limits};
  if (v.integer < range.min || v.integer > range.max)
    throw ValueFault{"integer " + std::to_string(v.integer) + limits};
  return static_cast<int>(v.integer);
}

bool Bool(const Value& v) {
  if (v.type != ValueType::kTrue && v.type != ValueType::kFalse) Expected("True or False", v);
  return v.type == ValueType::kTrue;
}

// Kinds that IsString accepts hand over their text unchanged; the two wide kinds carry UTF-16 and
// are converted, so callers get narrow text either way.
std::string String(const Value& v) {
  if (v.IsString()) return v.text;
  if (v.type != ValueType::kWString && v.type != ValueType::kUString) Expected("a string", v);
  return Utf16ToUtf8(v.wide);
}

template <class T, std::size_t N>
T Enum(const Value& v, const Named<T> (&names)[N]) {
  // The type is tested first because other kinds of value also use the text field: a quoted string
  // that spells a valid identifier is still refused. Names must match exactly, including case.
  if (v.type != ValueType::kIdent) Expected("an identifier", v);
  for (const Named<T>& n : names) {
    if (n.name == v.text) return n.value;
  }
  throw ValueFault{"unknown identifier " + v.text};
}

template <class T, std::size_t N>
T Set(const Value& v, const Named<T> (&names)[N]) {
  if (v.type != ValueType::kSet) Expected("a set", v);
  // Starting from zero makes an empty set valid, and a repeated element changes nothing. With
  // kFontStyles, the elements fsBold and fsItalic give fsBold | fsItalic. One unknown element
  // rejects the whole set.
  T bits = 0;
  for (const std::string& element : v.elements) {
    const auto* it = std::find_if(std::begin(names), std::end(names),
                                  [&](const Named<T>& n) { return n.name == element; });
    if (it == std::end(names)) throw ValueFault{"unknown set element " + element};
    // The bitwise or promotes small types to int, so the result is cast back to the mask's type.
    bits = static_cast<T>(bits | it->value);
  }
  return bits;
}

constexpr Named<TColor> kColors[] = {
    {"clBlack", clBlack},     {"clMaroon", clMaroon},
    {"clGreen", clGreen},     {"clOlive", clOlive},
    {"clNavy", clNavy},       {"clPurple", clPurple},
    {"clTeal", clTeal},       {"clGray", clGray},
    {"clSilver", clSilver},   {"clRed", clRed},
    {"clLime", clLime},       {"clYellow", clYellow},
    {"clBlue", clBlue},       {"clFuchsia", clFuchsia},
    {"clAqua", clAqua},       {"clWhite", clWhite},
    {"clWindow", clWindow},   {"clWindowText", clWindowText},
    {"clBtnFace", clBtnFace}, {"clBtnShadow", clBtnShadow},
    {"clBtnText", clBtnText}, {"clBtnHighlight", clBtnHighlight},
    {"clNone", clNone},       {"clDefault", clDefault},
};

// A color may be a name from kColors or a plain integer. The integer is checked just against the
// range of int, so colors without a name can still be given by number.
TColor Color(const Value& v) {
  if (v.type == ValueType::kIdent) return Enum(v, kColors);
  return static_cast<TColor>(Int(v));
}

constexpr Named<int> kCharsets[] = {
    {"ANSI_CHARSET", ANSI_CHARSET}, {"DEFAULT_CHARSET", DEFAULT_CHARSET}, {"SYMBOL_CHARSET", 2},
    {"EASTEUROPE_CHARSET", 238},    {"RUSSIAN_CHARSET", RUSSIAN_CHARSET}, {"OEM_CHARSET", 255},
};
constexpr Named<TFontPitch> kPitches[] = {
    {"fpDefault", fpDefault}, {"fpVariable", fpVariable}, {"fpFixed", fpFixed}};
constexpr Named<TFontQuality> kQualities[] = {{"fqDefault", fqDefault},
                                              {"fqDraft", fqDraft},
                                              {"fqProof", fqProof},
                                              {"fqNonAntialiased", fqNonAntialiased},
                                              {"fqAntialiased", fqAntialiased},
                                              {"fqCleartype", fqCleartype},
                                              {"fqCleartypeNatural", fqCleartypeNatural}};
constexpr Named<TFontStyles> kFontStyles[] = {{"fsBold", fsBold},
                                              {"fsItalic", fsItalic},
                                              {"fsUnderline", fsUnderline},
                                              {"fsStrikeOut", fsStrikeOut}};
constexpr Named<TBevelCut> kBevels[] = {
    {"bvNone", bvNone}, {"bvLowered", bvLowered}, {"bvRaised", bvRaised}, {"bvSpace", bvSpace}};
constexpr Named<TAlignment> kAlignments[] = {
    {"taLeftJustify", taLeftJustify}, {"taRightJustify", taRightJustify}, {"taCenter", taCenter}};
constexpr Named<TBorderStyle> kBorderStyles[] = {
    {"bsNone", bsNone},     {"bsSingle", bsSingle},         {"bsSizeable", bsSizeable},
    {"bsDialog", bsDialog}, {"bsToolWindow", bsToolWindow}, {"bsSizeToolWin", bsSizeToolWin}};
constexpr Named<TBorderIcons> kBorderIcons[] = {{"biSystemMenu", biSystemMenu},
                                                {"biMinimize", biMinimize},
                                                {"biMaximize", biMaximize},
                                                {"biHelp", biHelp}};
constexpr Named<TBitBtnKind> kKinds[] = {
    {"bkCustom", bkCustom},    {"bkOK", bkOK},       {"bkCancel", bkCancel},
    {"bkHelp", bkHelp},        {"bkYes", bkYes},     {"bkNo", bkNo},
    {"bkClose", bkClose},      {"bkAbort", bkAbort}, {"bkRetry", bkRetry},
    {"bkIgnore", bkIgnore},    {"bkAll", bkAll},     {"bkNoToAll", bkNoToAll},
    {"bkYesToAll", bkYesToAll}};

// Class name that picture data must carry in its header; Decoded also passes it on with the
// bitmap.
constexpr std::string_view kPngClass = "TPortableNetworkGraphic";

// Binary payloads of pictures and icons.
std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

const std::vector<std::uint8_t>& Binary(const Value& v) {
  if (v.type != ValueType::kBinary) Expected("binary data", v);
  return v.bytes;
}

TPicture Decoded(std::span<const std::uint8_t> png) {
  return {std::string(kPngClass), platform::DecodePng(png)};
}

// The PNG file of a picture's data, its structure checked.
std::span<const std::uint8_t> PngOf(const Value& v) {
  const std::vector<std::uint8_t>& b = Binary(v);
  // The layout is a length byte, the class name, a four-byte length and then the PNG. The empty
  // test must come first, as b[0] is read right after it. For the 23-letter kPngClass at least 1 +
  // 23 + 4 = 28 bytes are needed, and the PNG starts at index 28.
  if (b.empty() || b.size() < 1U + b[0] + 4U) throw ValueFault{"picture data too short"};
  const std::string graphic_class(b.begin() + 1, b.begin() + 1 + b[0]);
  if (graphic_class != kPngClass) throw ValueFault{"unsupported graphic class " + graphic_class};
  const std::size_t at = 1U + b[0];
  // The size test above keeps this subtraction from wrapping. In data of 128 bytes with a
  // 23-letter class name, at is 24 and the stored length must be exactly 100, so trailing bytes
  // are refused as well as missing ones.
  if (Le32(b, at) != b.size() - at - 4) throw ValueFault{"picture length does not match its data"};
  // This is a view into the Value's own bytes and holds just as long as that Value does.
  const std::span<const std::uint8_t> png = std::span(b).subspan(at + 4);
  // Runs whether decoding happens now or later, so a structural fault is reported during LoadForm
  // in both cases.
  formats::CheckPng(png);
  return png;
}

TIcon Icon(const Value& v) {
  const std::vector<std::uint8_t>& b = Binary(v);
  // Icon data is a four-byte length followed by the icon. The size is tested first, so that Le32
  // stays in bounds and the subtraction can't wrap.
  if (b.size() < 4 || Le32(b, 0) != b.size() - 4)
    throw ValueFault{"icon length does not match its data"};
  try {
    return TIcon{DecodeIcon(std::span(b).subspan(4))};
  } catch (const std::runtime_error& error) {
    throw ValueFault{error.what()};
  }
}

// State of one LoadForm call, passed to the property setters so that the few which need more than
// the target and the value can reach it.
struct Loader {
  TForm& form;
  // Null means that pictures are decoded at once; otherwise they are queued here.
  std::vector<TUndecodedPicture>* undecoded;
  std::string path = {};  // of the component whose properties are being applied
  // Holds views of names in the form's published table, so that table must outlive the loader.
  // CheckBindings compares the two at the end.
  std::set<std::string_view> bound_handlers = {};

  // A decode's error becomes the property's StreamError in ApplyProperties, as DecodePicture's.
  void Picture(TImage& image, const Value& v) {
    const std::span<const std::uint8_t> png = PngOf(v);
    if (undecoded == nullptr) {
      image.SetPicture(Decoded(png));
    } else {
      // The PNG bytes are copied because the span points into the node tree, which is gone when
      // LoadForm returns. The image is kept as a bare pointer, so the form that owns it must still
      // exist when DecodePicture runs. The path and offset are stored to let a late error name the
      // same place.
      undecoded->push_back({&image, {png.begin(), png.end()}, path, v.offset});
    }
  }

  // Finds a published method by its exact name and binds it to the form, whichever control the
  // event belongs to. Several events may share one handler; the set then records it once.
  TNotifyEvent Handler(const Value& v) {
    if (v.type != ValueType::kIdent) Expected("a handler name", v);
    for (const TPublishedEntry& entry : form.Published()) {
      // The bind_method test skips entries that publish a field, so an event can't be bound to the
      // name of a component.
      if (entry.name == v.text && entry.bind_method) {
        bound_handlers.insert(entry.name);
        return entry.bind_method(form);
      }
    }
    throw ValueFault{"unknown handler " + v.text};
  }
};

using Apply = void (*)(TComponent& target, const Value& value, Loader& loader);

// The lambdas in the tables capture nothing, which is what lets them convert to a plain function
// pointer and the tables be constexpr. Whatever a setter needs must come in through its three
// arguments.
struct PropertyDef {
  std::string_view name;
  Apply apply;
};

// An unchecked downcast: it is right only while each table is used with targets of the class its
// setters name. kClasses keeps that pairing for child controls and LoadForm for the form, so a
// table attached to the wrong class would compile and then corrupt memory.
template <class T>
T& As(TComponent& c) {
  return static_cast<T&>(c);
}

// Searched after the target's own table, for the form as well as for child controls. Font settings
// are flat entries whose dotted name is matched whole, and they write straight into the control's
// font. Sizes and positions are given their ranges here, so a value outside them stops the load
// before a setter sees it.
constexpr PropertyDef kControlProperties[] = {
    {"Left", [](TComponent& c, const Value& v,
                Loader&) { As<TControl>(c).SetLeft(Int(v, kPositionRange)); }},
    {"Top", [](TComponent& c, const Value& v,
               Loader&) { As<TControl>(c).SetTop(Int(v, kPositionRange)); }},
    {"Width",
     [](TComponent& c, const Value& v, Loader&) { As<TControl>(c).SetWidth(Int(v, kSizeRange)); }},
    {"Height",
     [](TComponent& c, const Value& v, Loader&) { As<TControl>(c).SetHeight(Int(v, kSizeRange)); }},
    {"Caption",
     [](TComponent& c, const Value& v, Loader&) { As<TControl>(c).SetCaption(String(v)); }},
    {"Color", [](TComponent& c, const Value& v, Loader&) { As<TControl>(c).SetColor(Color(v)); }},
    {"ParentColor",
     [](TComponent& c, const Value& v, Loader&) { As<TControl>(c).SetParentColor(Bool(v)); }},
    {"ParentFont",
     [](TComponent& c, const Value& v, Loader&) { As<TControl>(c).SetParentFont(Bool(v)); }},
    {"Font.Name",
     [](TComponent& c, const Value& v, Loader&) { As<TControl>(c).Font().name = String(v); }},
    {"Font.Height", [](TComponent& c, const Value& v,
                       Loader&) { As<TControl>(c).Font().height = Int(v, kFontHeightRange); }},
    {"Font.Color",
     [](TComponent& c, const Value& v, Loader&) { As<TControl>(c).Font().color = Color(v); }},
    {"Font.Style", [](TComponent& c, const Value& v,
                      Loader&) { As<TControl>(c).Font().style = Set(v, kFontStyles); }},
    {"Font.CharSet",
     [](TComponent& c, const Value& v, Loader&) {
       // A named charset must be in the table, while a number is taken as it stands if it fits an
       // int.
       As<TControl>(c).Font().charset = v.type == ValueType::kIdent ? Enum(v, kCharsets) : Int(v);
     }},
    {"Font.Pitch", [](TComponent& c, const Value& v,
                      Loader&) { As<TControl>(c).Font().pitch = Enum(v, kPitches); }},
    {"Font.Quality", [](TComponent& c, const Value& v,
                        Loader&) { As<TControl>(c).Font().quality = Enum(v, kQualities); }},
    {"TabOrder",
     [](TComponent& c, const Value& v, Loader&) { As<TControl>(c).SetTabOrder(Int(v)); }},
    {"Visible",
     [](TComponent& c, const Value& v, Loader&) { As<TControl>(c).SetVisible(Bool(v)); }},
    {"TabStop",
     [](TComponent& c, const Value& v, Loader&) { As<TControl>(c).SetTabStop(Bool(v)); }},
    {"OnClick",
     [](TComponent& c, const Value& v, Loader& l) { As<TControl>(c).OnClick = l.Handler(v); }},
};

// ClientWidth and ClientHeight call the same setters as Width and Height, so if a description
// gives both, the later one takes effect; CheckSizesAgree then refuses a mismatch. LCLVersion is
// accepted so that it doesn't count as an unknown property: its value must be a string, and is
// then dropped.
constexpr PropertyDef kFormProperties[] = {
    {"ClientWidth",
     [](TComponent& c, const Value& v, Loader&) { As<TForm>(c).SetWidth(Int(v, kSizeRange)); }},
    {"ClientHeight",
     [](TComponent& c, const Value& v, Loader&) { As<TForm>(c).SetHeight(Int(v, kSizeRange)); }},
    {"BorderStyle", [](TComponent& c, const Value& v,
                       Loader&) { As<TForm>(c).SetBorderStyle(Enum(v, kBorderStyles)); }},
    {"BorderIcons", [](TComponent& c, const Value& v,
                       Loader&) { As<TForm>(c).SetBorderIcons(Set(v, kBorderIcons)); }},
    {"Icon.Data", [](TComponent& c, const Value& v, Loader&) { As<TForm>(c).SetIcon(Icon(v)); }},
    {"OnCreate",
     [](TComponent& c, const Value& v, Loader& l) { As<TForm>(c).OnCreate = l.Handler(v); }},
    {"LCLVersion", [](TComponent&, const Value& v, Loader&) { (void)String(v); }},
};

constexpr PropertyDef kPanelProperties[] = {
    {"BevelOuter",
     [](TComponent& c, const Value& v, Loader&) { As<TPanel>(c).SetBevelOuter(Enum(v, kBevels)); }},
    {"BevelInner",
     [](TComponent& c, const Value& v, Loader&) { As<TPanel>(c).SetBevelInner(Enum(v, kBevels)); }},
    {"BevelWidth", [](TComponent& c, const Value& v,
                      Loader&) { As<TPanel>(c).SetBevelWidth(Int(v, kBevelWidthRange)); }},
    {"Wordwrap",
     [](TComponent& c, const Value& v, Loader&) { As<TPanel>(c).SetWordwrap(Bool(v)); }},
    {"Alignment", [](TComponent& c, const Value& v,
                     Loader&) { As<TPanel>(c).SetAlignment(Enum(v, kAlignments)); }},
};

constexpr PropertyDef kLabelProperties[] = {
    {"Transparent",
     [](TComponent& c, const Value& v, Loader&) { As<TLabel>(c).SetTransparent(Bool(v)); }},
};

// The picture goes through the loader, not straight to the image, since the loader decides between
// decoding and queuing and knows the path.
constexpr PropertyDef kImageProperties[] = {
    {"Picture.Data", [](TComponent& c, const Value& v, Loader& l) { l.Picture(As<TImage>(c), v); }},
};

constexpr PropertyDef kBitBtnProperties[] = {
    {"Kind",
     [](TComponent& c, const Value& v, Loader&) { As<TBitBtn>(c).SetKind(Enum(v, kKinds)); }},
    {"ModalResult",
     [](TComponent& c, const Value& v, Loader&) { As<TBitBtn>(c).SetModalResult(Int(v)); }},
};

// Ties a class name to its factory and to the setters that may be used on what the factory
// returns. To add a class, create must return an object of the type that the properties table
// casts to, and it must derive from TControl, because LoadChildren casts to that without a check.
struct ClassDef {
  std::string_view name;
  TComponent* (*create)(TComponent* owner);
  std::span<const PropertyDef> properties;
};

// Classes a description may create, each with the properties it adds to TControl's.
const ClassDef kClasses[] = {
    {"TPanel", [](TComponent* o) -> TComponent* { return new TPanel(o); }, kPanelProperties},
    {"TLabel", [](TComponent* o) -> TComponent* { return new TLabel(o); }, kLabelProperties},
    {"TImage", [](TComponent* o) -> TComponent* { return new TImage(o); }, kImageProperties},
    {"TBitBtn", [](TComponent* o) -> TComponent* { return new TBitBtn(o); }, kBitBtnProperties},
};

// Returns null when the name is absent. The pointer goes into one of the static tables, so it
// stays valid.
const PropertyDef* Find(std::span<const PropertyDef> table, std::string_view name) {
  const auto it = std::find_if(table.begin(), table.end(),
                               [name](const PropertyDef& p) { return p.name == name; });
  return it == table.end() ? nullptr : &*it;
}

// Applies properties in stream order and stops at the first fault, leaving earlier ones set. An
// unknown name is reported at the property's offset, a bad value at the value's offset.
void ApplyProperties(const ComponentNode& node, TComponent& target,
                     std::span<const PropertyDef> own, Loader& loader, const std::string& path) {
  // Must be set before any setter runs, because Loader::Picture copies it into a queued picture.
  loader.path = path;
  for (const Property& property : node.properties) {
    // The class's own table comes first, so an entry there would take precedence over a control
    // property of the same name.
    const PropertyDef* def = Find(own, property.name);
    if (def == nullptr) def = Find(kControlProperties, property.name);
    if (def == nullptr) {
      throw StreamError("unknown property " + property.name + " of " + node.class_name, path,
                        property.offset);
    }
    try {
      def->apply(target, property.value, loader);
    } catch (const ValueFault& fault) {
      throw StreamError(property.name + ": " + fault.message, path, property.value.offset);
    } catch (const std::runtime_error& error) {  // e.g. a missing or damaged glyph resource
      throw StreamError(property.name + ": " + error.what(), path, property.value.offset);
    }
  }
}

// Either flag is enough to refuse the node. LoadForm calls this for the root and LoadChildren for
// the nodes below it, before any of their properties are applied.
void RejectInherited(const ComponentNode& node, const std::string& path) {
  if (node.flags & (ComponentNode::kInherited | ComponentNode::kInline))
    throw StreamError("inherited and inline components are not supported", path, node.offset);
}

void LoadChildren(const ComponentNode& node, TWinControl& parent, Loader& loader,
                  const std::string& path) {
  // Finishes one child, with everything nested in it, before its next sibling. The checks up to
  // the field lookup come before the component is created, so a node they refuse leaves nothing
  // behind, though siblings loaded earlier stay on the form.
  for (const ComponentNode& child : node.children) {
    // Paths grow by one name at each level: a button Ok on Panel1 of the form Main is reported as
    // Main.Panel1.Ok.
    const std::string child_path = path + "." + child.name;
    RejectInherited(child, child_path);
    const auto* def = std::find_if(std::begin(kClasses), std::end(kClasses),
                                   [&](const ClassDef& c) { return c.name == child.class_name; });
    if (def == std::end(kClasses))
      throw StreamError("unknown class " + child.class_name, child_path, child.offset);
    // Looks through the whole form and not just this parent, so two controls in different panels
    // can't share a name either.
    if (loader.form.FindComponent(child.name) != nullptr)
      throw StreamError("duplicate component name " + child.name, child_path, child.offset);
    const TPublished& published = loader.form.Published();
    // The component must have a published entry of the same name that binds a field; an entry for
    // a method alone doesn't count.
    const auto field = std::find_if(
        published.begin(), published.end(),
        [&](const TPublishedEntry& e) { return e.name == child.name && e.bind_field; });
    if (field == published.end())
      throw StreamError("unknown field " + child.name, child_path, child.offset);

    // The owner is the form at any depth, while the parent set below is the enclosing container.
    // Ownership is what frees the component, so the raw pointer isn't lost if a later step throws.
    TComponent* component = def->create(&loader.form);
    component->SetName(child.name);
    auto& control = static_cast<TControl&>(*component);
    control.SetParent(&parent);
    // The entry itself decides whether the component suits the field. A false result means that
    // the description's class and the declared field don't match, for example a label given where
    // the form has a button.
    if (!field->bind_field(loader.form, *component)) {
      throw StreamError("field " + child.name + " cannot hold a " + child.class_name, child_path,
                        child.offset);
    }
    ApplyProperties(child, *component, def->properties, loader, child_path);
    // Only a TWinControl can be a parent. For another kind of control the cast gives null, which
    // is fine as long as the node has no children.
    auto* container = dynamic_cast<TWinControl*>(component);
    if (container == nullptr && !child.children.empty())
      throw StreamError(child.class_name + " cannot hold controls", child_path, child.offset);
    if (container != nullptr) LoadChildren(child, *container, loader, child_path);
  }
}

// A form's outer and client size are one here: given both, they must agree.
void CheckSizesAgree(const ComponentNode& root, std::string_view size, std::string_view client) {
  // Reads the integer field without testing the type, so it must run after ApplyProperties has
  // refused values that aren't integers.
  const Property* last_size = nullptr;
  const Property* last_client = nullptr;
  for (const Property& property : root.properties) {
    if (property.name != size && property.name != client) continue;
    const bool is_size = property.name == size;
    // Compares with the latest value of the other name. Width 640 followed by ClientWidth 600
    // fails at ClientWidth, but Width 600, Width 640, ClientWidth 640 passes, since the second
    // Width replaced the first.
    const Property* other = is_size ? last_client : last_size;
    if (other != nullptr && other->value.integer != property.value.integer) {
      throw StreamError(property.name + ": " + std::to_string(property.value.integer) +
                            " differs from " + other->name + " " +
                            std::to_string(other->value.integer),
                        root.name, property.value.offset);
    }
    (is_size ? last_size : last_client) = &property;
  }
}

// Every published field has its component and every published handler its event.
void CheckBindings(const ComponentNode& root, const Loader& loader) {
  // The reverse of the checks made while loading: those refuse names the form doesn't publish,
  // this one refuses published names the description left out. No node stands for a missing name,
  // so the error points at the root.
  for (const TPublishedEntry& entry : loader.form.Published()) {
    const std::string name(entry.name);
    if (entry.bind_field && loader.form.FindComponent(entry.name) == nullptr)
      throw StreamError("field " + name + " has no component", root.name, root.offset);
    if (entry.bind_method && !loader.bound_handlers.contains(entry.name))
      throw StreamError("handler " + name + " is not bound to any event", root.name, root.offset);
  }
}

}  // namespace

void DecodePicture(const TUndecodedPicture& picture) {
  try {
    // Uses the same decoding step as an immediate load, and the prefix below matches the one
    // ApplyProperties adds, so a damaged picture reads the same whichever way it was loaded.
    picture.image->SetPicture(Decoded(picture.png));
  } catch (const std::runtime_error& error) {
    throw StreamError(std::string("Picture.Data: ") + error.what(), picture.path, picture.offset);
  }
}

void LoadForm(TForm& form, std::span<const std::uint8_t> stream,
              std::vector<TUndecodedPicture>* undecoded) {
  // The tree lives until this function returns, and values and spans taken from it are valid no
  // longer than that.
  const ComponentNode root = ReadComponentStream(stream);
  RejectInherited(root, root.name);
  // Tested before the form is touched. A fault found further on leaves the form partly filled, so
  // a caller that catches the error shouldn't go on using it.
  if (root.class_name != form.ClassName()) {
    throw StreamError(
        "description is of class " + root.class_name + ", not " + std::string(form.ClassName()),
        root.name, root.offset);
  }
  form.SetName(root.name);
  Loader loader{form, undecoded};
  // The size checks depend on this having run, and the children come after the form's own
  // properties.
  ApplyProperties(root, form, kFormProperties, loader, root.name);
  CheckSizesAgree(root, "Width", "ClientWidth");
  CheckSizesAgree(root, "Height", "ClientHeight");
  LoadChildren(root, form, loader, root.name);
  // Must come last: the children's OnClick properties also bind handlers, and fields have no
  // component until LoadChildren has created it.
  CheckBindings(root, loader);
}

}  // namespace tk
