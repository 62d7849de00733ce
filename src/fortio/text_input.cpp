// \brief Line source of the text readers.
#include "fortio/text_input.hpp"

#include <sstream>

namespace fortio {

// Hands out text line by line through in_, which points either to a stream the caller must keep
// alive or to one held in owned_; after a failed file open it stays null and reading reports the
// end at once.
TextInput::TextInput(std::istream& in, std::string name) : in_(&in), name_(std::move(name)) {}

TextInput::TextInput(const std::filesystem::path& path) : name_(path.string()) {
  auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (file->is_open()) {
    owned_ = std::move(file);
    in_ = owned_.get();
  }
}

TextInput TextInput::from_string(std::string text, std::string name) {
  TextInput t;
  t.owned_ = std::make_unique<std::istringstream>(std::move(text));
  t.in_ = t.owned_.get();
  t.name_ = std::move(name);
  return t;
}

TextInput::TextInput(TextInput&&) noexcept = default;
TextInput& TextInput::operator=(TextInput&&) noexcept = default;
TextInput::~TextInput() = default;

bool TextInput::is_open() const { return in_ != nullptr; }

bool TextInput::next_line(std::string& line) {
  if (!in_ || !std::getline(*in_, line)) {
    line.clear();
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ++line_number_;
  return true;
}

void TextInput::rewind() {
  if (!in_) return;
  // The end-of-file and fail flags must go first, as seekg() does nothing on a failed stream.
  in_->clear();
  in_->seekg(0);
  line_number_ = 0;
}

}  // namespace fortio
