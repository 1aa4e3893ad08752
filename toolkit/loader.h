// Builds a form from its streamed description.
#pragma once

#include <cstdint>
#include <span>

namespace tk {

class TForm;

// Reads the stream, creates the components it describes (owned by the form),
// sets their properties, binds component references and handlers through the
// form's published table. Throws StreamError at the first fault.
void LoadForm(TForm& form, std::span<const std::uint8_t> stream);

}  // namespace tk
