// \brief Numbers typed into the dialogs' fields and list entries: read
// free-format (blanks or commas between the values), written back as the
// fields show them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace driver {

// The first value of the text as an integer or a real; nothing when the text
// holds no value of that kind (an empty field, letters, "5.5" for an integer).
std::optional<int> read_integer(std::string_view text);
std::optional<double> read_real(std::string_view text);

// The first values.size() numbers of the text; false when fewer stand there
// or one of them is not a number. Anything after them is not looked at.
bool read_reals(std::string_view text, std::span<double> values);

// An integer as a free-format write gives it, without its leading blanks.
std::string integer_text(int value);

}  // namespace driver
