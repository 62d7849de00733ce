// \brief The frame window, its bars and menus, the idle loop and the job
// threads.
#include "driver/qt/frame.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QStatusBar>
#include <QTextStream>
#include <QThread>
#include <QToolBar>
#include <QUrl>

#include "driver/core/input_file.hpp"
#include "driver/core/job.hpp"
#include "driver/core/tools.hpp"
#include "fortio/format.hpp"
#include "driver/qt/about_dialog.hpp"
#include "driver/qt/basic_dialog.hpp"
#include "driver/qt/cycle_dialog.hpp"
#include "driver/qt/icons.hpp"
#include "driver/qt/spectral_dialog.hpp"

namespace driverqt {

namespace fs = std::filesystem;

namespace {

// Runs the main window and the jobs started from it. The window thread owns the widgets; the idle
// thread runs jobs on double clicks, and a tool-bar thread runs a single job or the input viewer.
// Both workers hand widget changes to on_window_thread(), queued or blocking. mutex_ guards the
// click flags, busy_ and closing_, and changed_ wakes the waiting threads; busy_ admits one job at
// a time. After construction, start_screen() fills the listing and start_idle_loop() starts the
// loop, which lasts until a right double click, an installation problem or shut_down().
QString q(std::string_view s) { return QString::fromStdString(std::string(s)); }

std::string env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable becomes an empty string, because a std::string must not be built from a null
  // pointer.
  return v ? v : "";
}

// Pages of the Help menu and the About dialog. The makers' own pages are
// the README of the installation.
constexpr const char* ASTRO_PH = "https://arxiv.org/list/astro-ph/new";
constexpr const char* NASA_ADS = "https://ui.adsabs.harvard.edu/";
constexpr const char* INES = "http://sdc.cab.inta-csic.es/ines/";

}  // namespace

QString tool_tip(int command) {
  switch (command) {
    case 40014: return "Contents of the HTML-Help";
    case 40015: return "Run of Spectral Windows";
    case 40028: return "Explore from the current working directory";
    case 40031: return "Cmd from the current working directory";
    case 40033: return "Gnuplot at the current working directory";
    case 40036: return "Choose a Hot Star Model -- Default Case";
    case 40037: return "Choose a SNIa Model -- requires a special input-file!";
    case 40038: return "Choose a Gaseous Nebula Model -- not yet part of Corvane";
    case 40045: return "Customize the Outer Iteration Cycle";
    case 40046: return "Run the Hydrodynamics solely -- input file adjustable";
    case 40047: return "2xExplorer from the current working directory";
    case 40049: return "Run of the Pre-Iteration Cycle -- input file adjustable";
    case 40050: return "Run of a complete Model -- input file fixed ";
    case 40051: return "View the input file";
    case 40052: return "View the output file";
    default: return {};
  }
}

// Gives the right edge of each field for a window w pixels wide. For w = 960 the edges are 120,
// 470, 472, 542, 612, 614, 673, 734, 736, 885, 942 and 960, so field 0 is 120 wide, field 1 350,
// and the separators 2, 5 and 8 are 2 pixels each.
std::array<int, 12> status_field_edges(int w) {
  return {w / 8,           w / 2 - 10,       w / 2 - 8,        7 * w / 12 - 18,
          8 * w / 12 - 28, 8 * w / 12 - 26,  9 * w / 12 - 47,  10 * w / 12 - 66,
          10 * w / 12 - 64, w - 75,          w - 18,           w};
}

Frame::Frame(const driver::Startup& start, driver::DriverState& state, DialogServices& services)
    : start_(start), place_(start_.place), state_(state), services_(services),
      files_(DialogFiles::installation(start_.place.driver_folder)) {
  setWindowTitle("Corvane");
  setWindowIcon(corvane_icon());
  // Must come before make_status_bar(), which computes the field widths from width().
  resize(960, 680);
  // The windows come first: the menus connect to area_, and the program runner below takes the
  // listing pane.
  make_windows();
  make_menus();
  make_tool_bars();
  make_status_bar();
  runner_ = std::make_unique<driver::ProgramRunner>(*listing_);
  // Recorded here because the constructor runs on the window thread; job_thread() later reports it
  // beside the id of the thread that calls it.
  main_thread_id_ = static_cast<long>(::gettid());
}

// Also needed when no close event came: destroying a std::thread that is still joinable ends the
// process, and shut_down() detaches both.
Frame::~Frame() { shut_down(); }

void Frame::make_windows() {
  area_ = new QMdiArea;
  area_->setBackground(QColor(200, 200, 200));
  // A plot window shown over the maximised listing keeps its own size.
  area_->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
  setCentralWidget(area_);
  // Builds one child window: the view goes into the MDI area, and the pane that writes to it is
  // stored through the reference given.
  const auto make = [this](QColor ground, QColor ink, const QString& title, std::unique_ptr<TextPane>& pane) {
    auto* view = new TextView(ground, ink);
    pane = std::make_unique<TextPane>(view, paused_);
    QMdiSubWindow* w = area_->addSubWindow(view);
    w->setWindowTitle(title);
    w->setWindowIcon(corvane_icon());
    return w;
  };
  input_window_ = make(QColor(228, 228, 228), Qt::black, "Corvane-Input", input_);
  output_window_ = make(QColor(232, 240, 255), Qt::black, "Corvane-Output Click-scrolling", output_);
  listing_window_ = make(QColor(58, 107, 173), Qt::white,
                         q(place_.input_file.string().substr(0, 80)), listing_);
  // This hook is how a double click reaches the idle loop: clicked() sets a flag and wakes
  // wait_for_double_click().
  listing_->view()->on_double_click = [this](bool left) { clicked(left); };
  listing_->view()->on_resize = [this] { show_layout_fields(); };
  driver::input_window_header(*input_);
  output_->line("Standard OUTPUT:");
  output_->line("================");
  area_->tileSubWindows();
  area_->setActiveSubWindow(listing_window_);
}

void Frame::make_menus() {
  QMenu* file = menuBar()->addMenu("&File");
  connect(file->addAction("&Print..."), &QAction::triggered, this, [this] {
    // Printing goes through a PDF file of the active window's text.
    auto* view = area_->activeSubWindow() ? qobject_cast<QPlainTextEdit*>(area_->activeSubWindow()->widget()) : nullptr;
    if (!view) return;
    const QString to = QFileDialog::getSaveFileName(this, "Print to file", q(place_.working_directory.string()),
                                                    "Text (*.txt)");
    if (to.isEmpty()) return;
    QFile f(to);
    if (f.open(QIODevice::WriteOnly)) f.write(view->toPlainText().toLocal8Bit());
  });
  connect(file->addAction("&Save..."), &QAction::triggered, this, [this] {
    auto* view = area_->activeSubWindow() ? qobject_cast<QPlainTextEdit*>(area_->activeSubWindow()->widget()) : nullptr;
    if (!view) return;
    const QString to = QFileDialog::getSaveFileName(this, "Save", q(place_.working_directory.string()));
    if (to.isEmpty()) return;
    QFile f(to);
    if (f.open(QIODevice::WriteOnly)) f.write(view->toPlainText().toLocal8Bit());
  });
  file->addSeparator();
  exit_menu_ = file->addAction("E&xit");
  connect(exit_menu_, &QAction::triggered, this, &QWidget::close);

  const auto active_view = [this]() -> QPlainTextEdit* {
    return area_->activeSubWindow() ? qobject_cast<QPlainTextEdit*>(area_->activeSubWindow()->widget()) : nullptr;
  };
  // Changes only the text of field 0. paused_ itself is switched by Pause in the Run menu, and
  // while it is set the Edit entries leave the field alone.
  const auto pause_status = [this] {
    if (!paused_) status(0, "     Pause");
  };
  QMenu* edit = menuBar()->addMenu("&Edit");
  connect(edit->addAction("Select &Text"), &QAction::triggered, this, pause_status);
  connect(edit->addAction("Select &Graphics"), &QAction::triggered, this, pause_status);
  connect(edit->addAction("Select &All"), &QAction::triggered, this, [active_view, pause_status] {
    if (QPlainTextEdit* v = active_view()) v->selectAll();
    pause_status();
  });
  const auto refresh_ready = [this, active_view] {
    if (QPlainTextEdit* v = active_view()) v->viewport()->update();
    if (!paused_) status(0, "     Ready");
  };
  connect(edit->addAction("&Copy"), &QAction::triggered, this, [active_view, refresh_ready] {
    if (QPlainTextEdit* v = active_view()) v->copy();
    refresh_ready();
  });
  // The text windows take no typed text: pasting only refreshes them.
  connect(edit->addAction("&Paste"), &QAction::triggered, this, refresh_ready);

  QMenu* run = menuBar()->addMenu("&Run");
  QAction* pause = run->addAction("&Pause...");
  pause->setCheckable(true);
  connect(pause, &QAction::toggled, this, [this](bool on) {
    paused_ = on;
    if (on) {
      status(0, "     Pause");
    } else {
      // Leaving the pause flushes all three panes before field 0 says Ready again; paused_ is
      // already false at that point.
      for (TextPane* p : {listing_.get(), input_.get(), output_.get()}) p->flush();
      status(0, "     Ready");
    }
  });
  run->addSeparator();
  basic_menu_ = run->addAction("&Input of Basic Parameters");
  connect(basic_menu_, &QAction::triggered, this, [this] { basic_input_from_menu(); });
  run->addSeparator();
  cycle_menu_ = run->addAction("&Outer Iteration Cycle of Corvane...");
  connect(cycle_menu_, &QAction::triggered, this, [this] { cycle_dialog(state_); });

  QMenu* window = menuBar()->addMenu("&Window");
  connect(window->addAction("&Cascade"), &QAction::triggered, area_, &QMdiArea::cascadeSubWindows);
  connect(window->addAction("&Tile"), &QAction::triggered, area_, &QMdiArea::tileSubWindows);
  connect(window->addAction("&Arrange Icons"), &QAction::triggered, area_, &QMdiArea::tileSubWindows);
  connect(window->addAction("Clear &Paste"), &QAction::triggered, this, [] { QApplication::clipboard()->clear(); });
  connect(window->addAction("&Refresh Screen"), &QAction::triggered, this, [active_view] {
    if (QPlainTextEdit* v = active_view()) v->viewport()->update();
  });
  connect(window->addAction("&Clear Screen"), &QAction::triggered, this, [active_view] {
    if (QPlainTextEdit* v = active_view()) v->clear();
  });
  QAction* bar = window->addAction("&Status Bar");
  bar->setCheckable(true);
  bar->setChecked(true);
  connect(bar, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
  window->addSeparator();
  // The list of the child windows.
  connect(window, &QMenu::aboutToShow, this, [this, window] {
    // actions() returns a copy of the list, so entries can be removed while looping over it. The
    // property marks the entries added below; without it the fixed entries of this menu would go
    // too.
    for (QAction* a : window->actions())
      if (a->property("childWindow").toBool()) window->removeAction(a), a->deleteLater();
    int n = 1;
    for (QMdiSubWindow* w : area_->subWindowList()) {
      // The list is made anew at each opening, in order of creation, so the first entry reads "&1
      // Corvane-Input" while that window exists. Plot windows appear here as well.
      QAction* a = window->addAction(QString("&%1 %2").arg(n++).arg(w->windowTitle()));
      a->setProperty("childWindow", true);
      a->setCheckable(true);
      a->setChecked(w == area_->activeSubWindow());
      connect(a, &QAction::triggered, this, [this, w] { area_->setActiveSubWindow(w); });
    }
  });

  QMenu* help = menuBar()->addMenu("&Help");
  connect(help->addAction("Help &Contents"), &QAction::triggered, this, [this] { services_.help(HELP_CONTENTS); });
  help->addSeparator();
  connect(help->addAction("&Problems? Check Basic Instructions..."), &QAction::triggered, this,
          [this] { services_.help(HELP_PROBLEMS); });
  help->addSeparator();
  connect(help->addAction("&Corvane - Mailing List"), &QAction::triggered, this, [this] { services_.help(HELP_ABOUT); });
  connect(help->addAction("C&orvane - Latest Paper"), &QAction::triggered, this,
          [this] { services_.help(HELP_PAPERS); });
  help->addSeparator();
  connect(help->addAction("astro-&ph "), &QAction::triggered, this, [this] { open_url(ASTRO_PH); });
  connect(help->addAction("&NASA ADS"), &QAction::triggered, this, [this] { open_url(NASA_ADS); });
  connect(help->addAction("&INES Archive search"), &QAction::triggered, this, [this] { open_url(INES); });
  help->addSeparator();
  connect(help->addAction("&About Corvane..."), &QAction::triggered, this, [this] { about(); });

  // Keeps the menus in the order File, Edit, Run, Window, Help; start_screen() picks them by
  // index.
  for (QAction* m : menuBar()->actions()) top_menus_.push_back(m);
}

void Frame::make_tool_bars() {
  // The upper band row is empty; the tool bars stand on the row below it.
  QToolBar* upper = addToolBar("Upper band");
  upper->setMovable(false);
  upper->setFixedHeight(6);
  addToolBarBreak();
  // Makes a tool bar from command numbers, where 0 stands for a separator. Each action is also
  // kept in actions_ under its number, which is how buttons are enabled and disabled later.
  const auto bar = [this](const char* name, std::initializer_list<int> commands) {
    QToolBar* t = addToolBar(name);
    t->setObjectName(name);
    t->setIconSize(QSize(20, 20));
    for (int c : commands) {
      if (c == 0) {
        t->addSeparator();
        continue;
      }
      QAction* a = t->addAction(command_icon(c), tool_tip(c));
      a->setToolTip(tool_tip(c));
      actions_[c] = a;
      connect(a, &QAction::triggered, this, [this, c] { command(c); });
    }
    return t;
  };
  QToolBar* kinds = bar("Tool Bar", {});
  auto* picture = new QLabel;
  picture->setPixmap(corvane_icon().pixmap(16, 16));
  kinds->addWidget(picture);
  kinds->addWidget(new QLabel(" Tool Bar "));
  kinds->addSeparator();
  // An action group is exclusive by default, so checking one kind unchecks the others.
  auto* group = new QActionGroup(this);
  for (int c : {40036, 40037, 40038}) {
    QAction* a = kinds->addAction(command_icon(c), tool_tip(c));
    a->setCheckable(true);
    group->addAction(a);
    actions_[c] = a;
    connect(a, &QAction::triggered, this, [this, c] { command(c); });
  }
  // setChecked() does not emit triggered, so command() is not called and the state's kind stays
  // untouched.
  actions_[40036]->setChecked(true);
  actions_[40038]->setEnabled(false);
  bar("Run", {40045, 0, 40046, 40049, 40050, 0, 40015});
  actions_[40015]->setEnabled(driver::spectral_windows_possible(place_));
  bar("Tools", {40051, 40052, 0, 40028, 40047, 40031, 40033, 0, 40014});
  // There is no output to view until a job starts; job_started() enables this button.
  actions_[40052]->setEnabled(false);
  QToolBar* empty = addToolBar("Empty");
  empty->setMovable(false);
  empty->setMinimumWidth(34);
}

void Frame::make_status_bar() {
  QStatusBar* bar = statusBar();
  bar->setSizeGripEnabled(true);
  const std::array<int, 12> edges = status_field_edges(width());
  int left = 0;
  for (int i = 0; i < 12; ++i) {
    auto* f = new QLabel(i == 2 || i == 5 || i == 8 || i == 11 ? " " : "");
    const bool separator = i == 2 || i == 5 || i == 8 || i == 11;
    f->setFrameStyle(separator ? QFrame::NoFrame : QFrame::Panel | QFrame::Sunken);
    // A field's width is the distance from the previous edge, and at least 2 pixels, so that a
    // narrow window cannot produce a negative width.
    f->setFixedWidth(std::max(2, edges[static_cast<std::size_t>(i)] - left));
    left = edges[static_cast<std::size_t>(i)];
    bar->addWidget(f);
    fields_[static_cast<std::size_t>(i)] = f;
  }
  fields_[0]->setText("     Ready");
}

QString Frame::status_text(int field) const { return fields_.at(static_cast<std::size_t>(field))->text(); }

// Runs f on the window thread. A call from that thread runs at once, since a blocking call to
// itself would never return. From other threads f is posted, and dropped without notice once
// closing_ is set. Callers that capture local variables by reference must pass wait as true, or f
// may run after those variables are gone.
void Frame::on_window_thread(const std::function<void()>& f, bool wait) {
  if (QThread::currentThread() == thread()) {
    f();
    return;
  }
  {
    // The lock covers only the test. Held across a blocking call it could stop the window thread
    // in clicked(), which takes the same mutex, and neither thread would go on.
    std::lock_guard lock(mutex_);
    if (closing_) return;
  }
  QMetaObject::invokeMethod(this, f, wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void Frame::status(int field, std::string_view text) {
  if (field < 0 || field > 11) return;
  // The text is copied before posting, because the caller's view may be gone when the queued call
  // runs. Field numbers outside 0 to 11 are ignored.
  const QString t = q(text);
  on_window_thread([this, field, t] { fields_[static_cast<std::size_t>(field)]->setText(t); }, false);
}

void Frame::show_layout_fields() {
  // The text columns and rows the listing shows.
  const QWidget* v = listing_->view()->viewport();
  const QFontMetrics m = listing_->view()->fontMetrics();
  // A viewport 800 pixels wide with digits 8 wide gives 100 columns, shown as "C 100". The max()
  // keeps a font that reports zero from causing a division by zero.
  const int columns = v->width() / std::max(1, m.horizontalAdvance('0'));
  const int rows = v->height() / std::max(1, m.lineSpacing());
  fields_[3]->setText(q(fortio::format("('C ',I3)", columns)));
  fields_[4]->setText(q(fortio::format("('R ',I3)", rows)));
}

void Frame::start_pictures() {
  const fs::path stuff = place_.driver_folder / "stuff";
  const fs::path first = stuff / "setupn.bmp", second = stuff / "setupI.bmp";
  const QPixmap a(q(first.string())), b(q(second.string()));
  std::vector<TextView::Picture> pictures;
  constexpr int TOP = 45, LEFT = 10, GAP = 20;
  int height = 0;
  if (!a.isNull()) {
    pictures.push_back({QPoint(LEFT, TOP), a});
    height = a.height();
  }
  if (!b.isNull()) {
    // The second picture stands 20 pixels to the right of the first, or at the left margin if the
    // first could not be loaded: with a first picture 200 wide it starts at 10 + 200 + 20 = 230.
    pictures.push_back({QPoint(LEFT + (a.isNull() ? 0 : a.width() + GAP), TOP), b});
    height = std::max(height, b.height());
  }
  on_window_thread([this, pictures] { listing_->view()->show_pictures(pictures); }, false);
  const int spacing = std::max(1, QFontMetrics(listing_->view()->font()).lineSpacing());
  // Blank lines move the text below the pictures; the division rounds up. With height 100 and line
  // spacing 16, (45 + 100 + 8 + 15) / 16 gives 10 lines, or 160 pixels, which covers the 153
  // needed.
  const int blank = (TOP + height + 8 + spacing - 1) / spacing;
  for (int i = 0; i < blank; ++i) listing_->line("");
  if (b.isNull()) listing_->line(" lstat  = " + second.string());
}

void Frame::start_screen() {
  status(9, place_.model_name);
  status(1, "Start of Wind-Model");
  show_layout_fields();
  if (start_.installation_problem) {
    // Indexes 0 to 2 are File, Edit and Run; Window and Help stay usable. The idle loop takes its
    // own short path for the same problem and starts no job.
    for (QAction* m : {top_menus_[0], top_menus_[1], top_menus_[2]}) m->setEnabled(false);
    buttons_off();
    status(0, "   Not Ready");
    status(1, "After that Exit (M) or clear (x) the window");
    const std::string rule(55, '-');
    listing_->line("");
    listing_->line("");
    listing_->line("");
    listing_->line(rule);
    listing_->line("     Something is wrong with your Installation.");
    listing_->line("       Read the Basic Instructions carefully!");
    listing_->line("            If you are ready Press a Key");
    listing_->line(rule);
    return;
  }
  status(6, "  1");
  status(7, "  5");
  start_pictures();
  listing_->line("Handles:");
  listing_->line(fortio::format("(' hFrame =',I16)", static_cast<long long>(winId())));
  listing_->line(fortio::format("(' hInst  =',I16)", static_cast<long long>(::getpid())));
  listing_->line(fortio::format("(' Main_TId=',I10)", main_thread_id_));
  listing_->line("Dirs:");
  listing_->line(" Exedir = " + place_.driver_folder.string() + "/");
  listing_->line(" ABinp  = " + place_.data_directory.string());
  listing_->line(" Edinp  = " + place_.editor);
  listing_->line(" Dirnam = " + place_.working_directory.string());
  listing_->line(" INname = " + place_.input_file.filename().string());
  listing_->line(" Ename  = " + place_.output_file().string());
  listing_->line("Env-Variables:");
  for (const char* v : {"IODIR", "WKDIR", "EXDIR", "ABDIR"})
    listing_->line(std::string(" ") + v + " = " + env(v));
}

// ---------------------------------------------------------------- commands

void Frame::command(int id) {
  switch (id) {
    case HOT_STAR:
      state_.kind = driver::ModelKind::hot_star;
      break;
    case SUPERNOVA:
      state_.kind = driver::ModelKind::supernova;
      break;
    case NEBULA:
      state_.kind = driver::ModelKind::nebula;
      break;
    case HYDRODYNAMICS_ONLY:
      // The mode goes into the flags before the thread starts, because the job gets its settings
      // from state_. The other three run commands follow the same order.
      driver::choose_run_mode(state_.flags, driver::RunMode::hydrodynamics_only);
      run_tool_bar_job();
      break;
    case PRE_ITERATION:
      driver::choose_run_mode(state_.flags, driver::RunMode::pre_iteration);
      run_tool_bar_job();
      break;
    case COMPLETE_MODEL:
      driver::choose_run_mode(state_.flags, driver::RunMode::complete_model);
      run_tool_bar_job();
      break;
    case SPECTRAL_WINDOWS:
      driver::choose_run_mode(state_.flags, driver::RunMode::spectral_windows);
      run_tool_bar_job();
      break;
    case CYCLE:
      cycle_dialog(state_);
      break;
    case VIEW_INPUT:
      view_input();
      break;
    default:
      // Numbers not handled above are for programs outside the driver or for the help;
      // start_outside_tool() ignores those it does not know.
      start_outside_tool(id);
  }
}

void Frame::run_tool_bar_job() {
  std::lock_guard lock(mutex_);
  // The test and the claim of busy_ happen under one lock, so the idle loop cannot start a job in
  // between. A command that finds a job running is dropped, not queued.
  if (busy_ || closing_) return;
  busy_ = true;
  tool_bar_thread_running_ = true;
  // The finished thread must be joined before its object is assigned again, or std::thread ends
  // the process. Joining under the lock does not deadlock: busy_ is false only after that thread
  // has taken mutex_ for the last time and released it.
  if (tool_bar_thread_.joinable()) tool_bar_thread_.join();
  tool_bar_thread_ = std::thread([this] {
    driver::Job job(place_, state_, *this, *runner_);
    job.run(driver::JobOrigin::tool_bar);
    std::lock_guard done(mutex_);
    busy_ = false;
    tool_bar_thread_running_ = false;
    // Wakes the idle loop, which waits for tool_bar_thread_running_ to become false.
    changed_.notify_all();
  });
}

void Frame::view_input() {
  std::lock_guard lock(mutex_);
  if (busy_ || closing_) return;
  busy_ = true;
  tool_bar_thread_running_ = true;
  if (tool_bar_thread_.joinable()) tool_bar_thread_.join();
  // The viewer waits for the editor to end, so it needs a worker thread to keep the window
  // responding. It shares the tool-bar thread and busy_ with the jobs, which means no job can
  // start while the input file is open here.
  tool_bar_thread_ = std::thread([this] {
    on_window_thread([this] { buttons_off(); }, false);
    view_file(place_.input_file, place_.editor);
    on_window_thread([this] { buttons_on(); }, false);
    std::lock_guard done(mutex_);
    busy_ = false;
    tool_bar_thread_running_ = false;
    changed_.notify_all();
  });
}

void Frame::start_outside_tool(int id) {
  const std::string io = env("IODIR"), ex = env("EXDIR");
  // Tries the system's chosen terminal first and xterm second, with the same arguments.
  const auto terminal = [](std::vector<std::string> command) {
    std::vector<std::string> argv{"x-terminal-emulator", "-e"};
    argv.insert(argv.end(), command.begin(), command.end());
    if (driver::start_tool(argv)) return true;
    argv[0] = "xterm";
    return driver::start_tool(argv);
  };
  switch (id) {
    case VIEW_OUTPUT: {
      std::vector<std::string> argv = editor_command(place_.editor);
      argv.push_back(place_.output_file().string());
      // If the configured editor cannot be started, the desktop's own handler for the file is
      // used.
      if (!driver::start_tool(argv)) driver::start_tool({"xdg-open", place_.output_file().string()});
      break;
    }
    case EXPLORE:
      driver::start_tool({"xdg-open", io});
      break;
    case FILE_MANAGER:
      // EXDIR is joined without a separator, so its value has to end in a slash.
      if (!driver::start_tool({ex + "Utilities/2xExplorer/2xExplorer", io, io, "/S:corvane"}))
        driver::start_tool({"xdg-open", io});
      break;
    case SHELL:
      // The inner sh expands IODIR itself, inside quotes, so a folder name with spaces works. exec
      // replaces that sh with the user's shell, or with sh when SHELL is unset or empty.
      terminal({"sh", "-c", "cd \"$IODIR\" && exec \"${SHELL:-sh}\""});
      break;
    case GNUPLOT:
      terminal({ex + "Utilities/CorvanePlot"});
      break;
    case HELP_CONTENTS_CMD:
      services_.help(HELP_CONTENTS);
      break;
    default:
      break;
  }
}

void Frame::buttons_off() {
  // The output viewer is left out on purpose of use: its button stays available while a job
  // writes. buttons_on() undoes the rest.
  for (int c : {40036, 40037, 40046, 40049, 40050, 40015, 40045, 40051}) actions_[c]->setEnabled(false);
  cycle_menu_->setEnabled(false);
}

void Frame::buttons_on() {
  // Asked again each time and not simply enabled, because the job that just ended may have
  // produced the model this command depends on.
  actions_[40015]->setEnabled(driver::spectral_windows_possible(place_));
  show_kind();
  cycle_menu_->setEnabled(true);
  basic_menu_->setEnabled(true);
  for (int c : {40046, 40049, 40050, 40045, 40051}) actions_[c]->setEnabled(true);
}

// Brings the kind buttons in line with the state, which the cycle dialog may have changed. For a
// nebula they stay as they are.
void Frame::show_kind() {
  switch (state_.kind) {
    case driver::ModelKind::hot_star:
      actions_[40036]->setChecked(true);
      actions_[40036]->setEnabled(true);
      actions_[40037]->setEnabled(true);
      break;
    case driver::ModelKind::supernova:
      actions_[40037]->setChecked(true);
      actions_[40037]->setEnabled(true);
      actions_[40036]->setEnabled(true);
      break;
    case driver::ModelKind::nebula:
      break;
  }
}

void Frame::open_url(const QString& url) {
  if (!QDesktopServices::openUrl(QUrl(url))) listing_->line(" Unable to display URL; Aborting");
}

void Frame::about() {
  if (!about_) {
    // Created at the first use and owned by the frame; later calls show the same dialog again. It
    // is not modal, so the frame stays usable beside it.
    about_ = new AboutDialog([this] { services_.help(HELP_ABOUT); }, this);
    about_->setObjectName("about");
  }
  about_->show();
  about_->raise();
}

// ------------------------------------------------------------- idle loop

void Frame::clicked(bool left) {
  std::lock_guard lock(mutex_);
  (left ? left_click_ : right_click_) = true;
  changed_.notify_all();
}

bool Frame::wait_for_double_click(bool idle_thread) {
  std::unique_lock lock(mutex_);
  // Clicks made before the wait began are discarded, so that an old one cannot answer a new
  // prompt.
  left_click_ = right_click_ = false;
  for (;;) {
    // False means a right click or a closing window. A caller that must tell them apart has to
    // look at closing_ afterwards, as idle_loop() does.
    if (closing_) return false;
    // Only the idle thread may wait here. A tool-bar job that prompts for a click comes through
    // this function too, and would otherwise wait for its own end.
    if (idle_thread && tool_bar_thread_running_) {
      // A tool-bar job (or the input viewer) runs: clicks made meanwhile do
      // not start a job afterwards.
      changed_.wait(lock, [this] { return closing_ || !tool_bar_thread_running_; });
      left_click_ = right_click_ = false;
      continue;
    }
    if (left_click_ || right_click_) return left_click_;
    // The start of a tool-bar job does not notify changed_; the 100 ms limit makes the loop look
    // again and notice it.
    changed_.wait_for(lock, std::chrono::milliseconds(100));
  }
}

void Frame::prompt(std::string_view text, bool wait) {
  const QString t = q(text);
  on_window_thread([this, t, wait] {
    // A prompt that waits for the user stands in front of every other
    // window (an earlier plot, the input window).
    if (wait) {
      area_->setActiveSubWindow(listing_window_);
      listing_window_->raise();
    }
    listing_->view()->show_prompt(t);
  }, false);
  // The window thread never waits for a click: a prompt there only shows.
  if (!wait || QThread::currentThread() == thread()) return;
  // Tells the wait whether the caller is the idle thread, which must let a tool-bar job finish
  // first.
  wait_for_double_click(std::this_thread::get_id() == idle_thread_.get_id());
}

void Frame::start_idle_loop() {
  std::lock_guard lock(mutex_);
  // Set before the thread exists, so that idle_loop_ended() does not report the end of a loop that
  // is about to start. The lock also covers the assignment of idle_thread_, whose id job_thread()
  // reads.
  idle_running_ = true;
  idle_thread_ = std::thread([this] { idle_loop(); });
}

void Frame::installation_incomplete() {
  prompt(" HERE WE GO - double-click/use Tool Bar ", false);
  const fs::path data = place_.data_directory;
  const QString text =
      "The shipped data folder \"" + q(driver::DEFAULT_DATA_FOLDER) + "\" (atomic data, line list, flux grids) " +
      "was not found.\n\nLooked for: " + q(data.string()) +
      "\n\nIt belongs in the folder that holds the driver's folder; building the suite or installing it lays it "
      "there. Or start Corvane with the data folder as its first argument (a folder whose name ends in "
      "\"Input\").\n\nCorvane ends now.";
  // Blocks until the user has read the message; a queued call would let the close below follow at
  // once.
  on_window_thread([this, text] { services_.message(this, text, "Corvane: installation incomplete", true); }, true);
  std::error_code ec;
  // Checks for the page first, because help() would answer a missing one with a second message
  // box.
  if (fs::exists(help_page(place_.driver_folder, HELP_PROBLEMS), ec)) services_.help(HELP_PROBLEMS);
  // Set before the close is posted, so the status is in place when the window goes.
  exit_status_ = 1;
  on_window_thread([this] { close(); }, false);
}

void Frame::idle_loop() {
  on_window_thread([this] { area_->setActiveSubWindow(listing_window_); }, false);
  if (start_.installation_problem) {
    installation_incomplete();
    std::lock_guard lock(mutex_);
    idle_running_ = false;
    return;
  }
  const char* next = " HERE WE GO - double-click/use Tool Bar ";
  bool first = true;
  for (;;) {
    prompt(next, false);
    const bool left = wait_for_double_click(true);
    {
      std::lock_guard lock(mutex_);
      if (closing_) return;
      // The click is given up and the prompt shown again; the tool-bar job keeps its claim on
      // busy_.
      if (busy_) continue;  // a tool-bar job began meanwhile
      // A right click ends the loop only after the first job. In the first round first is true, so
      // left and right both start a job.
      if (!left && !first) break;
      busy_ = true;
    }
    if (!first) {
      // NEWSCREEN: a clean listing with the start pictures.
      listing_->clear();
      start_pictures();
      prompt("        NEW MODEL or NEW SPECTRUM         ", false);
    }
    driver::Job job(place_, state_, *this, *runner_);
    job.run(driver::JobOrigin::double_click);
    {
      // The claim is released only after run() has returned; until then tool-bar commands are
      // turned away.
      std::lock_guard lock(mutex_);
      busy_ = false;
      changed_.notify_all();
    }
    first = false;
    next = " left-dclick NEW MODEL / right-dclick EXIT";
  }
  job_end();
}

void Frame::job_end() {
  driver::JOBEND(place_, *this);
  // Posted before idle_running_ is cleared, so whoever sees the loop as ended knows that enabling
  // Exit is already queued.
  on_window_thread([this] { exit_menu_->setEnabled(true); }, false);
  std::lock_guard lock(mutex_);
  idle_running_ = false;
}

bool Frame::idle_loop_ended() {
  std::lock_guard lock(mutex_);
  return !idle_running_;
}

bool Frame::idle_loop_running() {
  std::lock_guard lock(mutex_);
  return idle_running_;
}

// Describes the calling thread, so it has to be called on the job's own thread. Called from
// neither worker, it leaves the kind at its default. The lock is needed because both thread
// objects are assigned under it.
std::optional<driver::ThreadIds> Frame::job_thread() {
  driver::ThreadIds ids;
  ids.main_id = main_thread_id_;
  ids.id = static_cast<long>(::gettid());
  ids.handle = static_cast<unsigned long long>(::pthread_self());
  const std::thread::id me = std::this_thread::get_id();
  std::lock_guard lock(mutex_);
  if (me == idle_thread_.get_id()) {
    ids.kind = driver::ThreadIds::Kind::idle;
  } else if (me == tool_bar_thread_.get_id()) {
    ids.kind = driver::ThreadIds::Kind::tool_bar;
  }
  return ids;
}

// Arranges the windows by option, together with step_ends(). Option 0 minimises and tiles, and
// restores the frame at the end; 1 does the same but leaves it minimised; 2 tiles without
// minimising; 3 changes nothing at the start.
void Frame::step_begins(int window_option) {
  on_window_thread([this, window_option] {
    if (window_option < 2) showMinimized();
    if (window_option != 3) area_->tileSubWindows();
  }, false);
}

void Frame::step_ends(int window_option) {
  on_window_thread([this, window_option] {
    // With every option the listing comes back to the front and is maximised after a step.
    area_->setActiveSubWindow(listing_window_);
    listing_window_->showMaximized();
    if (window_option == 0 || window_option == 2) showNormal();
  }, false);
}

void Frame::basic_input_menu(bool enabled) {
  on_window_thread([this, enabled] { basic_menu_->setEnabled(enabled); }, false);
}

void Frame::shut_down() {
  {
    std::lock_guard lock(mutex_);
    // closing_ is set before the running program is ended, so a worker released by that end finds
    // it set and does not go on to wait for a click. A second call does no harm, as the threads
    // are no longer joinable after detaching.
    closing_ = true;
    changed_.notify_all();
  }
  if (runner_) runner_->terminate_running();
  // A thread that still waits for a dialog or a program cannot be joined
  // once the window thread has stopped; the process ends with them.
  if (idle_thread_.joinable()) idle_thread_.detach();
  if (tool_bar_thread_.joinable()) tool_bar_thread_.detach();
}

void Frame::closeEvent(QCloseEvent* e) {
  if (about_) about_->close();
  // Closing is not questioned even while a job runs; its program is ended with the window.
  shut_down();
  e->accept();
}

// ---------------------------------------------------- the job's front end

void Frame::job_started() {
  on_window_thread([this] {
    buttons_off();
    // Once a job has started, the output viewer stays enabled; buttons_off() does not touch it.
    actions_[40052]->setEnabled(true);
  }, false);
}

void Frame::job_finished(bool) {
  on_window_thread([this] { buttons_on(); }, false);
}

// Runs directly, without on_window_thread(), because the cycle dialog's SET RANGES button calls it
// on the window thread. Cancel gives nullopt, so the cycle dialog keeps the number it shows.
std::optional<int> Frame::spectral_dialog(QWidget* owner) {
  SpectralDialog d(state_, files_, services_, owner);
  if (d.exec() != QDialog::Accepted) return std::nullopt;
  return state_.windows.count;
}

void Frame::cycle_dialog(driver::DriverState& state) {
  // The blocking call holds a job thread until the dialog is closed, which also keeps the captured
  // reference valid. show_kind() runs after Cancel too.
  on_window_thread([this, &state] {
    CycleDialog d(state, place_, services_, [this](QWidget* owner) { return spectral_dialog(owner); }, this);
    d.exec();
    show_kind();
  }, true);
}

void Frame::basic_parameter_dialog(driver::DriverState& state) {
  on_window_thread([this, &state] {
    // The dialog writes its wind estimate to the input pane, so that window is brought forward
    // first.
    area_->setActiveSubWindow(input_window_);
    BasicDialog d(state.basic, place_.model_name, files_, services_, *input_, this);
    d.exec();
  }, true);
}

void Frame::basic_input_from_menu() {
  // Runs on the window thread, so the dialogs that BASICINPUT asks this frame for open directly
  // and are not posted.
  const driver::PrepResult r = driver::BASICINPUT(place_, state_, *this);
  if (!r.ok) listing_->line(" " + r.problem);
}

void Frame::spectral_window_dialog(driver::DriverState& state) {
  on_window_thread([this, &state] {
    SpectralDialog d(state, files_, services_, this);
    d.exec();
  }, true);
}

void Frame::waiting_queue_dialog(driver::CycleSettings& cycle) {
  on_window_thread([this, &cycle] {
    WaitingDialog d(cycle, services_, this);
    d.exec();
  }, true);
}

bool Frame::ask_yes_no(std::string_view question, std::string_view caption) {
  // Starts as false because the question is dropped when the window is closing; the answer is then
  // No.
  bool yes = false;
  const QString t = q(question), c = q(caption);
  on_window_thread([this, &yes, t, c] { yes = services_.ask_yes_no(this, t, c); }, true);
  return yes;
}

std::vector<std::string> Frame::editor_command(std::string_view editor) const {
  std::vector<std::string> argv;
  std::istringstream words{std::string(editor)};
  // Splits at white space without regard to quotes: "emacs -nw" becomes two arguments, and so does
  // a program path that contains a space. The result is never empty, since the default editor
  // steps in, so callers can append the file name.
  for (std::string w; words >> w;) argv.push_back(w);
  if (argv.empty()) argv.push_back(driver::default_editor());
  return argv;
}

void Frame::editor_and_wait(const fs::path& file, std::string_view editor) {
  std::vector<std::string> argv = editor_command(editor);
  argv.push_back(file.string());
  // Only -1 leads to the second attempt; an editor that ran and returned another status is not
  // followed by xdg-open.
  if (driver::run_and_wait(argv) == -1) driver::run_and_wait({"xdg-open", file.string()});
}

void Frame::view_file(const fs::path& file, std::string_view editor) {
  status(0, "     Input");
  editor_and_wait(file, editor);
  status(0, "     Ready");
}

void Frame::pause(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // Ends early when the window closes; the predicate keeps other notifications, such as clicks,
  // from cutting the pause short.
  changed_.wait_for(lock, wait, [this] { return closing_; });
}

void Frame::plot(const driver::PlotRequest& request) {
  const driver::PlotPlaces at{place_.driver_folder, place_.data_folder(), place_.working_directory,
                              place_.model_name};
  if (request.what == driver::PlotRequest::What::flux) {
    driver::PLOTFLUX(at, request.program, request.script, request.title, "   Run-Job", *this);
  } else {
    driver::PLOTSPEC(at, state_.windows, request.program, request.script, request.title, "   Run-Job", *this);
  }
}

void Frame::plot_screen() {
  // Each plot screen starts the staggered placing of show_picture() from the corner again.
  plots_shown_ = 0;
  on_window_thread([this] {
    area_->setActiveSubWindow(listing_window_);
    listing_window_->showMaximized();
    listing_window_->raise();
  }, true);
  listing_->clear();
  listing_->line("");
  listing_->line("");
  listing_->line("");
  listing_->line("");
  listing_->line("");
  listing_->line("   Plots:");
  listing_->line("");
  listing_->line("    PS-files are also created for all plots.");
  // The line is cut at 85 bytes; the text before the path takes 27, which leaves 58 for the
  // folder.
  listing_->line(("    Check your directory - " + env("IODIR")).substr(0, 85));
  const QPixmap picture(q((place_.driver_folder / "stuff" / "setupI.bmp").string()));
  if (!picture.isNull()) {
    const std::vector<TextView::Picture> shown{{QPoint(10, 45), picture}};
    on_window_thread([this, shown] { listing_->view()->show_pictures(shown); }, false);
  }
  // On a job thread this waits for a double click, and only then are the picture and the text
  // removed.
  prompt(" View Plots - press a key/double-click ", true);
  on_window_thread([this] { listing_->view()->show_pictures({}); }, false);
  listing_->clear();
}

void Frame::plotting(bool begin, std::string_view text) {
  status(0, text);
  on_window_thread([begin] {
    if (begin) {
      // Qt stacks override cursors, so each call with begin true needs one with false, or the wait
      // cursor stays.
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  }, false);
}

int Frame::run_and_wait(const std::vector<std::string>& argv) { return driver::run_and_wait(argv); }

void Frame::edit_and_wait(const fs::path& file) { editor_and_wait(file, place_.editor); }

void Frame::show_picture(const fs::path& png, std::string_view title) {
  const QString file = q(png.string()), t = q(title);
  const int k = plots_shown_++;
  on_window_thread([this, file, t, k] {
    const QPixmap pixmap(file);
    auto* picture = new QLabel;
    picture->setAlignment(Qt::AlignCenter);
    QMdiSubWindow* w = area_->addSubWindow(picture);
    w->setWindowTitle(t.isEmpty() ? file : t);
    // Without this a closed plot window would only be hidden and would stay in the area's list.
    w->setAttribute(Qt::WA_DeleteOnClose);
    // The plot fits inside the frame's window area, its title bar and close
    // button in view; later plots of one job stand a little lower and to
    // the right.
    const QSize area = area_->viewport()->size();
    // Each plot moves 20 pixels further, up to a quarter of the area. In an area of 800 by 600,
    // the plot with k = 3 stands at 60, 60 and the one with k = 12 at 200, 150.
    const QPoint at(std::min(20 * k, area.width() / 4), std::min(20 * k, area.height() / 4));
    // The full picture is set first only to measure: the window's size hint less the label's gives
    // the room taken by title bar and borders.
    picture->setPixmap(pixmap);
    const QSize frame = w->sizeHint() - picture->sizeHint();  // title bar and borders
    const QSize room = (area - QSize(at.x(), at.y()) - frame).expandedTo(QSize(50, 50));
    // Pictures are only made smaller, never larger. With room for 700 by 500, one of 1000 by 500
    // is shown as 700 by 350.
    const QPixmap shown = pixmap.width() > room.width() || pixmap.height() > room.height()
                              ? pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : pixmap;
    picture->setPixmap(shown);
    w->resize(shown.size() + frame);
    w->move(at);
    w->show();
    area_->setActiveSubWindow(w);
  }, false);
}

}  // namespace driverqt
