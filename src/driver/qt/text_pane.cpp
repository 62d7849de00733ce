// \brief Text windows that any thread may write to.
#include "driver/qt/text_pane.hpp"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QThread>

namespace driverqt {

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
  if (on_double_click && !e->text().isEmpty()) {
    on_double_click(true);
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

void TextView::resizeEvent(QResizeEvent* e) {
  QPlainTextEdit::resizeEvent(e);
  if (prompt_->isVisible()) prompt_->move(20, 15);
}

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
    held_ += text;
  }
  if (paused_) return;
  on_window_thread([this] { flush(); });
}

void TextPane::flush() {
  std::string text;
  {
    std::lock_guard lock(held_mutex_);
    text.swap(held_);
  }
  if (text.empty()) return;
  QTextCursor c = view_->textCursor();
  c.movePosition(QTextCursor::End);
  c.insertText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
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
