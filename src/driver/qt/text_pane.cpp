// \brief Text windows that any thread may write to.
#include "driver/qt/text_pane.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QThread>

namespace driverqt {

// Shows text that may be written from other threads. TextPane gathers it in runs of one colour
// under a mutex and, unless paused, has flush() run on the view's thread; after a pause someone
// must call flush() to show what was held. TextView is the read-only widget; its prompt and
// pictures are labels lying on the viewport, so the pictures are moved whenever a scroll bar
// changes.
TextView::TextView(QColor background, QColor text, QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setMaximumBlockCount(20000);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSize(10);
  setFont(mono);
  QPalette p = palette();
  p.setColor(QPalette::Base, background);
  p.setColor(QPalette::Text, text);
  setPalette(p);
  setFrameShape(QFrame::StyledPanel);
  setFrameShadow(QFrame::Sunken);
  prompt_ = new QLabel(viewport());
  QFont arial("DejaVu Sans", 12, QFont::Bold);
  prompt_->setFont(arial);
  prompt_->setStyleSheet("background-color: rgb(200, 200, 200); color: black; padding: 2px 6px;");
  prompt_->hide();
  // The right button belongs to the double-clicks: no context menu takes
  // its presses (a right double-click ends the idle loop).
  setContextMenuPolicy(Qt::PreventContextMenu);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { place_pictures(); });
  connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { place_pictures(); });
}

void TextView::show_pictures(const std::vector<Picture>& pictures) {
  for (auto& [at, label] : pictures_) delete label;
  pictures_.clear();
  for (const Picture& p : pictures) {
    auto* label = new QLabel(viewport());
    label->setPixmap(p.pixmap);
    label->resize(p.pixmap.size());
    label->show();
    pictures_.emplace_back(p.at, label);
  }
  place_pictures();
  // New labels lie above older ones and would cover the prompt.
  prompt_->raise();
}

void TextView::place_pictures() {
  // The text scrolls by whole lines.
  const int dy = verticalScrollBar()->value() * fontMetrics().lineSpacing();
  const int dx = horizontalScrollBar()->value();
  for (auto& [at, label] : pictures_) label->move(at.x() - dx, at.y() - dy);
}

void TextView::show_prompt(const QString& text) {
  if (text.trimmed().isEmpty()) {
    prompt_->hide();
    return;
  }
  prompt_->setText(text);
  prompt_->adjustSize();
  prompt_->move(20, 15);
  prompt_->show();
  prompt_->raise();
}

QString TextView::prompt() const { return prompt_->isVisible() ? prompt_->text() : QString(); }

void TextView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (on_double_click && (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)) {
    on_double_click(e->button() == Qt::LeftButton);
    return;
  }
  QPlainTextEdit::mouseDoubleClickEvent(e);
}

void TextView::keyPressEvent(QKeyEvent* e) {
  // Keys without text, such as the arrows, still reach the base class and scroll.
  if (on_double_click && !e->text().isEmpty()) {
    on_double_click(true);
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

void TextView::resizeEvent(QResizeEvent* e) {
  QPlainTextEdit::resizeEvent(e);
  if (prompt_->isVisible()) prompt_->move(20, 15);
  if (on_resize) on_resize();
}

// From another thread f runs later, after the caller has gone on, so it must not refer to the
// caller's locals.
void TextPane::on_window_thread(std::function<void()> f) {
  if (QThread::currentThread() == view_->thread()) {
    f();
  } else {
    QMetaObject::invokeMethod(view_, std::move(f), Qt::QueuedConnection);
  }
}

void TextPane::write(std::string_view text) {
  if (text.empty()) return;
  {
    std::lock_guard lock(held_mutex_);
    // Two red pieces followed by a blue one make two runs.
    if (held_.empty() || held_.back().first != colour_) held_.emplace_back(colour_, std::string());
    held_.back().second += text;
  }
  if (paused_) return;
  on_window_thread([this] { flush(); });
}

void TextPane::colour(int red, int green, int blue) {
  std::lock_guard lock(held_mutex_);
  colour_ = QColor(red, green, blue);
}

void TextPane::flush() {
  std::vector<std::pair<QColor, std::string>> runs;
  {
    std::lock_guard lock(held_mutex_);
    // Swapping keeps the lock short, so writers do not wait for the drawing. If three writes
    // precede the first flush, that one shows everything and the other two find nothing.
    runs.swap(held_);
  }
  if (runs.empty()) return;
  QTextCursor c = view_->textCursor();
  c.movePosition(QTextCursor::End);
  for (const auto& [colour, text] : runs) {
    QTextCharFormat f;
    if (colour.isValid()) f.setForeground(colour);
    c.insertText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())), f);
  }
  // Moving the view's own cursor to the end makes the window follow the new text.
  view_->setTextCursor(c);
  view_->ensureCursorVisible();
}

void TextPane::clear() {
  {
    std::lock_guard lock(held_mutex_);
    held_.clear();
  }
  on_window_thread([this] { view_->clear(); });
}

}  // namespace driverqt
