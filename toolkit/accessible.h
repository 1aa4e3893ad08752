// What a screen reader is told about a form: a flat list of items built from its controls on
// request, and their default actions. No platform types; the backends translate it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/graphics.h"

namespace tk {

enum class TAccessibleRole : std::uint8_t {
  kWindow,
  kGraphic,
  kStaticText,
  kHeading,  // static text that heads what follows; MSAA has no such role
  kPushButton,
  kGrouping
};

enum TAccessibleState : std::uint8_t { asFocusable = 1, asFocused = 2, asPressed = 4 };
using TAccessibleStates = std::uint8_t;

// The name of a push button's default action.
inline constexpr std::string_view kPressActionName = "Нажать";

struct TAccessibleItem {
  TAccessibleRole role = TAccessibleRole::kWindow;
  std::string name;
  TAccessibleStates states = 0;
  TRect bounds;                // in the form's client area
  std::string default_action;  // empty: none
  std::string description;     // what the item does or opens; empty: none

  bool operator==(const TAccessibleItem&) const = default;
};

// The list's index of an item that is not in it.
inline constexpr std::size_t kNoAccessibleItem = static_cast<std::size_t>(-1);

}  // namespace tk
