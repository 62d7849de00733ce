// \brief The driver as a person meets it, on the offscreen platform: a start
// without arguments that reaches the sample model through the installation
// the build lays out, a job started and confirmed by double-clicks, the end
// of the loop by a right double-click, an incomplete installation, the
// plots inside the frame, and every help page the windows open. Pictures of
// the frame after a job, of a window plot and of a help page go to the
// build tree's "screenshots" folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest/QTest>

#include "driver/core/startup.hpp"
#include "driver/qt/about_dialog.hpp"
#include "driver/qt/basic_dialog.hpp"
#include "driver/qt/cycle_dialog.hpp"
#include "driver/qt/frame.hpp"
#include "driver/qt/scripted_services.hpp"
#include "driver/qt/spectral_dialog.hpp"
#include "support/model_run.hpp"

namespace fs = std::filesystem;
using testsupport::put_text;
using testsupport::slurp;

namespace {

const fs::path BIN = CORVANE_BIN_DIR;

// Runs the event loop until `done` holds; false after `seconds`.
bool until(const std::function<bool()>& done, double seconds = 20.0) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A double-click in the listing, sent through the frame's window as the
// desktop sends it (press, release, press, release), so that a context menu
// or anything else on the way sees it too.
void double_click(driverqt::Frame& frame, Qt::MouseButton button) {
  // The thread that waits has begun to wait before its prompt shows; a
  // moment more makes sure.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  QApplication::processEvents();
  QWidget* viewport = frame.listing_view()->viewport();
  const QPoint at = viewport->mapTo(&frame, viewport->rect().center());
  QTest::mouseDClick(frame.windowHandle(), button, {}, at);
}

// Answers the modal dialogs the way a first user would: the sample model,
// the basic parameters as they are. A popup (a context menu) is closed, so
// that a click it swallowed shows as a failure, not a hang.
struct Robot {
  QTimer timer;
  std::vector<std::string> seen;
  Robot() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (QWidget* p = QApplication::activePopupWidget()) {
        seen.push_back("popup");
        p->close();
      }
      QWidget* m = QApplication::activeModalWidget();
      if (!m) return;
      const QString title = m->windowTitle();
      const char* button = nullptr;
      if (title == "Working Directory for an atmospheric Wind Model") {
        button = "rerun";
      } else if (title == "Set Basic Parameters" || title == "Components of the Outer Iteration Cycle") {
        button = "ok";
      }
      seen.push_back(m->windowTitle().toStdString());
      if (auto* b = button ? m->findChild<QPushButton*>(button) : nullptr) {
        b->click();
      } else {
        m->close();
      }
    });
    timer.start(30);
  }
};

// An installation laid out as the build lays it: the driver's folder "bin"
// with the build's programs and files, and beside it the shipped data the
// build linked beside build/bin (or nothing, for a broken installation).
struct Installation {
  testsupport::ScratchDir dir{"install"};
  fs::path bin;
  Installation(bool with_data, bool with_help = true) {
    bin = dir / "bin";
    fs::create_directories(bin);
    for (const auto& e : fs::directory_iterator(BIN))
      if (with_help || e.path().filename() != "Doc") fs::create_directory_symlink(e.path(), bin / e.path().filename());
    if (with_data) fs::create_directory_symlink(BIN.parent_path() / "Ascii-Bin-DataInput", dir / "Ascii-Bin-DataInput");
  }
};

bool listing_has(driverqt::Frame& f, const std::string& text) {
  return f.listing_view()->toPlainText().toStdString().find(text) != std::string::npos;
}

// Saves the picture under the build tree.
void keep(QWidget* w, const char* name) {
  QApplication::processEvents();
  const QImage image = w->grab().toImage();
  ASSERT_GT(image.width(), 100) << name;
  const fs::path dir = BIN.parent_path() / "screenshots";
  fs::create_directories(dir);
  EXPECT_TRUE(image.save(QString::fromStdString((dir / name).string())));
}

}  // namespace

TEST(Installation, build_lays_the_data_the_pictures_and_every_help_page_beside_the_driver) {
  EXPECT_TRUE(fs::is_regular_file(BIN.parent_path() / "Ascii-Bin-DataInput/Atomic-Models-ASCII/ATOMIC"));
  EXPECT_TRUE(fs::is_regular_file(BIN / "Hydro/Hydrodata/W7density.dat"));
  for (const char* picture : {"stuff/setupn.bmp", "stuff/setupI.bmp"})
    EXPECT_FALSE(QImage(QString::fromStdString((BIN / picture).string())).isNull()) << picture;
  for (const char* topic : driverqt::HELP_TOPICS)
    EXPECT_TRUE(fs::is_regular_file(driverqt::help_page(BIN, topic))) << topic;

  // Every link of every page leads to a page (and an anchor) that exists.
  const fs::path doc = BIN / "Doc/CorvaneMain";
  const std::regex href("href=\"([^\"#]*)(#([^\"]*))?\"");
  int links = 0;
  for (const auto& e : fs::recursive_directory_iterator(doc)) {
    if (e.path().extension() != ".htm") continue;
    const std::string html = slurp(e.path());
    EXPECT_NE(html.find("<title>"), std::string::npos) << e.path();
    for (auto m = std::sregex_iterator(html.begin(), html.end(), href); m != std::sregex_iterator(); ++m) {
      const fs::path target = (*m)[1].length() ? e.path().parent_path() / (*m)[1].str() : e.path();
      ASSERT_TRUE(fs::is_regular_file(target)) << e.path() << " links " << (*m)[0];
      if ((*m)[3].matched) {
        EXPECT_NE(slurp(target).find("id=\"" + (*m)[3].str() + "\""), std::string::npos) << (*m)[0];
      }
      ++links;
    }
  }
  EXPECT_GT(links, 40);
}

TEST(Session, start_without_arguments_runs_a_job_by_double_clicks_and_ends_by_a_right_one) {
  Installation inst(true);
  ::setenv("VISUAL", "true", 1);  // the output file "shown" at the job's end
  qttest::ScriptedServices s;
  Robot robot;
  driverqt::DesktopStartupDialogs dialogs(s);
  const driver::Startup start = driver::decide_model({}, inst.bin, dialogs);
  ASSERT_FALSE(start.installation_problem);
  EXPECT_EQ(start.place.data_directory, inst.dir / "Ascii-Bin-DataInput");
  EXPECT_EQ(start.place.input_file, inst.dir / "CorvaneModels/D-40 Sample run/in.qiv");
  EXPECT_EQ(slurp(start.place.input_file), slurp(inst.bin / "stuff/in.qiv"));
  driver::set_environment(start.place);

  driver::DriverState state;
  state.flags = {false, false, false, true};  // a short job: split, abundances and the wind
  driverqt::Frame frame(start, state, s);
  frame.show();
  frame.start_screen();
  frame.start_idle_loop();
  ASSERT_TRUE(until([&] { return frame.listing_view()->prompt().contains("HERE WE GO"); }));
  EXPECT_TRUE(listing_has(frame, "Handles:"));
  EXPECT_TRUE(listing_has(frame, " ABinp  = " + (inst.dir / "Ascii-Bin-DataInput").string()));
  EXPECT_EQ(frame.listing_view()->picture_count(), 2);
  EXPECT_TRUE(frame.status_text(3).startsWith("C ")) << frame.status_text(3).toStdString();
  EXPECT_NE(frame.status_text(3), "C  90");

  // The input window has the focus while the programs run: their output
  // reaches the output window all the same.
  frame.area()->setActiveSubWindow(frame.input_subwindow());
  double_click(frame, Qt::LeftButton);
  ASSERT_TRUE(until([&] { return frame.listing_view()->prompt().contains("START ?"); })) << "no job began";
  EXPECT_TRUE(listing_has(frame, "New Thread:"));
  EXPECT_TRUE(listing_has(frame, " NFirst_TId ="));
  double_click(frame, Qt::LeftButton);
  ASSERT_TRUE(until([&] { return frame.listing_view()->prompt().contains("right-dclick EXIT"); }, 120))
      << frame.listing_view()->toPlainText().toStdString();
  EXPECT_TRUE(listing_has(frame, "  Process - Hydrodynamics  - \"STATHYDRO\""));
  EXPECT_FALSE(listing_has(frame, "Job stopped"));
  const std::string out = slurp(start.place.output_file());
  EXPECT_NE(out.find("ABUNDAN"), std::string::npos);
  const std::string shown =
      qobject_cast<QPlainTextEdit*>(frame.output_subwindow()->widget())->toPlainText().toStdString();
  EXPECT_NE(shown.find("ABUNDAN"), std::string::npos);
  EXPECT_TRUE(frame.basic_input_action()->isEnabled());

  // A right double-click ends the loop with the closing texts.
  double_click(frame, Qt::RightButton);
  ASSERT_TRUE(until([&] { return frame.idle_loop_ended(); }, 5)) << "the right double-click did not arrive";
  ASSERT_TRUE(until([&] { return frame.status_text(0) == "    Finished"; }, 5));
  EXPECT_EQ(frame.listing_view()->prompt(), "                    Job finished !    ");
  EXPECT_EQ(frame.status_text(1), "Check or copy before clearing (x)");
  EXPECT_TRUE(listing_has(frame, "    out.txt in " + start.place.working_directory.string() + "/"));
  EXPECT_TRUE(listing_has(frame, "    MERGESPEC in " + start.place.data_folder().string() + "/"));
  EXPECT_FALSE(listing_has(frame, "JOB DONE"));
  EXPECT_TRUE(frame.exit_action()->isEnabled());
  EXPECT_EQ(std::count(robot.seen.begin(), robot.seen.end(), "popup"), 0);
  EXPECT_TRUE(s.messages.empty());
  frame.close();
}

TEST(Session, incomplete_installation_names_the_missing_folder_and_ends_with_status_one) {
  for (const bool with_help : {true, false}) {
    SCOPED_TRACE(with_help ? "with help pages" : "without help pages");
    Installation inst(false, with_help);
    qttest::ScriptedServices s;
    Robot robot;
    driverqt::DesktopStartupDialogs dialogs(s);
    const driver::Startup start = driver::decide_model({}, inst.bin, dialogs);
    ASSERT_TRUE(start.installation_problem);
    driver::DriverState state;
    driverqt::Frame frame(start, state, s);
    frame.show();
    frame.start_screen();
    EXPECT_TRUE(listing_has(frame, "     Something is wrong with your Installation."));
    EXPECT_EQ(frame.status_text(0), "   Not Ready");
    frame.start_idle_loop();
    ASSERT_TRUE(until([&] { return !frame.isVisible(); }, 5));
    EXPECT_EQ(frame.exit_status(), 1);
    ASSERT_EQ(s.messages.size(), 1u);
    EXPECT_NE(s.messages[0].find("\"Ascii-Bin-DataInput\""), std::string::npos) << s.messages[0];
    EXPECT_NE(s.messages[0].find((inst.dir / "Ascii-Bin-DataInput").string()), std::string::npos) << s.messages[0];
    // The help on the basic instructions opens only where the page is there.
    EXPECT_EQ(s.helps, with_help ? std::vector<std::string>{driverqt::HELP_PROBLEMS} : std::vector<std::string>{});
  }
}

TEST(Session, every_help_the_windows_name_opens_an_existing_page) {
  Installation inst(true);
  qttest::ScriptedServices s;
  driver::Startup start;
  start.place = driver::workplace_of(inst.dir / "model/in.qiv", inst.bin, inst.dir / "Ascii-Bin-DataInput", "true");
  fs::create_directories(start.place.data_folder());
  driver::DriverState state;
  driverqt::Frame frame(start, state, s);
  frame.show();
  for (QAction* a : frame.findChildren<QAction*>()) {
    const QString t = a->text();
    if (t == "Help &Contents" || t.startsWith("&Problems?") || t.startsWith("&Corvane - ") || t.startsWith("C&orvane"))
      a->trigger();
  }
  frame.action(40014)->trigger();
  driverqt::DialogFiles& files = frame.dialog_files();
  const auto help_of = [&](QDialog& d) { qttest::click(&d, "help"); };
  {
    driverqt::CycleDialog d(state, start.place, s, nullptr, &frame);
    help_of(d);
  }
  {
    driverqt::WaitingDialog d(state.cycle, s, &frame);
    help_of(d);
  }
  {
    driverqt::BasicDialog d(state.basic, start.place.model_name, files, s, frame.input_window(), &frame);
    help_of(d);
  }
  {
    driverqt::SpectralDialog d(state, files, s, &frame);
    help_of(d);
  }
  {
    driverqt::WorkdirDialog d(s, &frame);
    help_of(d);
  }
  for (QAction* a : frame.findChildren<QAction*>())
    if (a->text() == "&About Corvane...") a->trigger();
  auto* about = frame.findChild<QDialog*>("about");
  ASSERT_NE(about, nullptr);
  qttest::click(about, "homePage");
  const std::set<std::string> opened(s.helps.begin(), s.helps.end());
  EXPECT_EQ(opened, std::set<std::string>(std::begin(driverqt::HELP_TOPICS), std::end(driverqt::HELP_TOPICS)));
  for (const std::string& topic : opened) EXPECT_TRUE(fs::is_regular_file(driverqt::help_page(inst.bin, topic))) << topic;

  // The page of the basic-parameter dialog, as a browser shows it.
  QTextBrowser page;
  page.resize(760, 900);
  page.setSource(QUrl::fromLocalFile(QString::fromStdString(driverqt::help_page(inst.bin, driverqt::HELP_BASIC).string())));
  page.show();
  EXPECT_TRUE(page.toPlainText().contains("log Wind Mom. Lum. Relation"));
  keep(&page, "help-basic-parameters.png");
}

TEST(Session, window_plots_open_inside_the_frame_titled_with_the_angstrom_sign) {
  Installation inst(true);
  qttest::ScriptedServices s;
  driver::Startup start;
  start.place = driver::workplace_of(inst.dir / "D-40 Sample run/in.qiv", inst.bin, inst.dir / "Ascii-Bin-DataInput",
                                     "true");
  fs::create_directories(start.place.data_folder());
  // A spectrum with one absorption line in each of the two windows.
  std::string stoflux = "  1002\n\n\n";
  for (const double centre : {4471.5, 6562.8})
    for (int i = 0; i <= 500; ++i) {
      const double lambda = centre - 50.0 + 0.2 * i;
      stoflux += std::to_string(lambda) + " 1 1 " +
                 std::to_string(1.0 - 0.6 * std::exp(-std::pow((lambda - centre) / 1.5, 2))) + "\n";
    }
  put_text(start.place.data_folder() / "STOFLUX", stoflux);
  driver::set_environment(start.place);
  driver::DriverState state;
  driverqt::Frame frame(start, state, s);
  frame.resize(960, 680);
  frame.show();
  frame.start_screen();

  const auto plot_job = [&] {
    bool done = false;
    std::thread job([&] {
      frame.plot({driver::PlotRequest::What::spectrum, "Utilities/CorvanePlot", "Utilities/Mwsrps.plt",
                  "Plot Spectrum"});
      done = true;
    });
    // The prompt stands in front of every earlier plot.
    EXPECT_TRUE(until([&] {
      return frame.listing_view()->prompt().contains("View Plots") && listing_has(frame, "PS-files are also created");
    }));
    EXPECT_EQ(frame.area()->subWindowList(QMdiArea::StackingOrder).back(), frame.listing_window())
        << [&] {
             std::string t;
             for (QMdiSubWindow* w : frame.area()->subWindowList(QMdiArea::StackingOrder))
               t += "[" + w->windowTitle().toStdString() + "]";
             return t;
           }();
    double_click(frame, Qt::LeftButton);
    EXPECT_TRUE(until([&] { return done; }, 60));
    job.join();
    QApplication::processEvents();
  };
  plot_job();
  plot_job();  // a second job's plots after the first one's

  std::vector<QMdiSubWindow*> plots;
  for (QMdiSubWindow* w : frame.area()->subWindowList())
    if (w->windowTitle().startsWith("Star = ")) plots.push_back(w);
  ASSERT_EQ(plots.size(), 4u);
  const QRect inside = frame.area()->viewport()->rect();
  for (QMdiSubWindow* w : plots) {
    EXPECT_TRUE(inside.contains(w->geometry())) << w->windowTitle().toStdString();
    EXPECT_TRUE(w->windowTitle().contains(QString::fromUtf8("\u00C5 from"))) << w->windowTitle().toStdString();
    EXPECT_FALSE(w->windowTitle().contains("\\305"));
  }
  EXPECT_TRUE(fs::exists(start.place.working_directory / "Spwr- 4.ps"));
  keep(&frame, "corvane-frame-plots.png");
  keep(plots.back(), "window-plot-title.png");
  frame.close();
}
