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
#include <utility>
#include <vector>

#include <QPixmap>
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
  // Pictures drawn into the window at their places (pixels from the top
  // left of the text), scrolling with the text; an empty list removes them.
  struct Picture {
    QPoint at;
    QPixmap pixmap;
  };
  void show_pictures(const std::vector<Picture>& pictures);
  int picture_count() const { return static_cast<int>(pictures_.size()); }
  // Called after the window changed its size.
  std::function<void()> on_resize;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void place_pictures();

  QLabel* prompt_;
  std::vector<std::pair<QPoint, QLabel*>> pictures_;
};

class TextPane : public driver::TextWindow {
 public:
  TextPane(TextView* view, const std::atomic<bool>& paused) : view_(view), paused_(paused) {}
  void write(std::string_view text) override;
  void clear() override;
  void colour(int red, int green, int blue) override;
  // Shows what a pause held back.
  void flush();
  TextView* view() const { return view_; }

 private:
  void on_window_thread(std::function<void()> f);

  TextView* view_;
  const std::atomic<bool>& paused_;
  // Text not yet shown, in runs of one colour (an invalid colour: the
  // window's own).
  std::mutex held_mutex_;
  std::vector<std::pair<QColor, std::string>> held_;
  QColor colour_;
};

}  // namespace driverqt
