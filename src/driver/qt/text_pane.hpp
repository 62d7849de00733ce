// \brief A text window of the frame: the listing, the input and the output
// window. Any thread may write to it; the text reaches the window on the
// window thread, in the order it was written. While the frame's output is
// paused the text is held back and shown on resume.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <QPlainTextEdit>

#include "driver/core/front_end.hpp"

class QLabel;

namespace driverqt {

// The widget: read-only text on a coloured ground; double-clicks and keys
// are reported (the idle loop's prompts wait for them).
class TextView : public QPlainTextEdit {
 public:
  TextView(QColor background, QColor text, QWidget* parent = nullptr);
  // Called with true for a left, false for a right double-click; a key
  // counts as a left one.
  std::function<void(bool left)> on_double_click;
  // The prompt drawn at the top left of the window, on a grey field; an
  // empty text hides it.
  void show_prompt(const QString& text);
  QString prompt() const;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QLabel* prompt_;
};

class TextPane : public driver::TextWindow {
 public:
  TextPane(TextView* view, const std::atomic<bool>& paused) : view_(view), paused_(paused) {}
  void write(std::string_view text) override;
  void clear() override;
  // Shows what a pause held back.
  void flush();
  TextView* view() const { return view_; }

 private:
  void on_window_thread(std::function<void()> f);

  TextView* view_;
  const std::atomic<bool>& paused_;
  std::mutex held_mutex_;
  std::string held_;
};

}  // namespace driverqt
