// \brief The frame: its tool bar's commands and states, the status bar's
// fields, the prompts, and pictures of the frame and each dialog for the
// documentation (written to the build tree's "screenshots" folder).
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "driver/core/input_file.hpp"
#include "driver/core/startup.hpp"
#include "driver/qt/about_dialog.hpp"
#include "driver/qt/basic_dialog.hpp"
#include "driver/qt/cycle_dialog.hpp"
#include "driver/qt/frame.hpp"
#include "driver/qt/spectral_dialog.hpp"
#include "driver/qt/scripted_services.hpp"
#include "support/model_run.hpp"

namespace fs = std::filesystem;
using testsupport::put_text;

namespace {

// A model beside the installation of the build tree.
struct Model {
  testsupport::ScratchDir dir{"frame"};
  driver::Startup start;
  Model() {
    fs::create_directories(dir / "D-40 Sample run/data");
    fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "data/sample/in.qiv", dir / "D-40 Sample run/in.qiv");
    start.place = driver::workplace_of(dir / "D-40 Sample run/in.qiv", CORVANE_BIN_DIR,
                                       fs::path(CORVANE_SOURCE_DIR) / "data/Ascii-Bin-DataInput", "true");
  }
};

void settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// Saves the picture under the build tree and checks that it shows
// something: a real size and more than a few colours.
void keep(QWidget* w, const char* name) {
  settle();
  const QImage image = w->grab().toImage();
  ASSERT_GT(image.width(), 200) << name;
  ASSERT_GT(image.height(), 100) << name;
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 8u) << name;
  const fs::path dir = fs::path(CORVANE_BIN_DIR).parent_path() / "screenshots";
  fs::create_directories(dir);
  EXPECT_TRUE(image.save(QString::fromStdString((dir / name).string())));
}

}  // namespace

TEST(Frame, status_fields_follow_the_client_width) {
  // Edges for a client width of 600, worked out by hand.
  const std::array<int, 12> edges{75, 290, 292, 332, 372, 374, 403, 434, 436, 525, 582, 600};
  EXPECT_EQ(driverqt::status_field_edges(600), edges);
}

TEST(Frame, tool_bar_commands_and_states) {
  Model m;
  qttest::ScriptedServices s;
  driver::DriverState state;
  driverqt::Frame frame(m.start, state, s);
  frame.show();
  settle();
  EXPECT_EQ(frame.action(40050)->toolTip(), "Run of a complete Model -- input file fixed ");
  EXPECT_EQ(frame.action(40037)->toolTip(), "Choose a SNIa Model -- requires a special input-file!");
  EXPECT_TRUE(frame.action(40036)->isChecked());
  EXPECT_FALSE(frame.action(40038)->isEnabled());
  EXPECT_FALSE(frame.action(40015)->isEnabled()) << "no converged model yet";
  EXPECT_FALSE(frame.action(40052)->isEnabled());
  EXPECT_EQ(frame.status_text(0), "     Ready");

  // The kind changes only the hydrodynamics step; the run flags stay.
  state.flags = {false, false, true, true};
  frame.action(40037)->trigger();
  EXPECT_EQ(state.kind, driver::ModelKind::supernova);
  EXPECT_EQ(state.flags.pre_iteration, true);
  EXPECT_EQ(state.flags.complete_model, false);

  // A job sets the run commands busy and enables them again; the spectral
  // windows only once the converged model is there.
  frame.job_started();
  settle();
  for (int c : {40036, 40037, 40046, 40049, 40050, 40015, 40045, 40051})
    EXPECT_FALSE(frame.action(c)->isEnabled()) << c;
  EXPECT_TRUE(frame.action(40052)->isEnabled());
  EXPECT_TRUE(frame.action(40028)->isEnabled());
  put_text(m.start.place.data_folder() / "INP3", "");
  put_text(m.start.place.data_folder() / "OCCSEQ", "");
  frame.job_finished(true);
  settle();
  for (int c : {40046, 40049, 40050, 40045, 40051, 40015}) EXPECT_TRUE(frame.action(c)->isEnabled()) << c;
  EXPECT_TRUE(frame.action(40037)->isChecked());

  frame.status(1, "Next Step for Wind-Model");
  EXPECT_EQ(frame.status_text(1), "Next Step for Wind-Model");
  frame.prompt(" HERE WE GO - double-click/use Tool Bar ", true);  // the window thread does not wait
  EXPECT_EQ(frame.listing_view()->prompt(), " HERE WE GO - double-click/use Tool Bar ");
  frame.action(40014)->trigger();
  EXPECT_EQ(s.helps, std::vector<std::string>{driverqt::HELP_CONTENTS});
}

TEST(Frame, text_windows_take_text_from_any_thread_in_order) {
  Model m;
  qttest::ScriptedServices s;
  driver::DriverState state;
  driverqt::Frame frame(m.start, state, s);
  std::thread writer([&] {
    for (int i = 0; i < 50; ++i) frame.output_window().write(std::to_string(i) + " ");
  });
  writer.join();
  settle();
  auto* view = qobject_cast<QPlainTextEdit*>(frame.output_subwindow()->widget());
  std::string expected = "Standard OUTPUT:\n================\n";
  for (int i = 0; i < 50; ++i) expected += std::to_string(i) + " ";
  EXPECT_EQ(view->toPlainText().toStdString(), expected);
}

TEST(Screens, frame_windows_and_dialogs) {
  Model m;
  qttest::ScriptedServices s;
  driver::DriverState state;
  driver::set_environment(m.start.place);
  driverqt::Frame frame(m.start, state, s);
  frame.resize(1100, 760);
  frame.show();
  frame.start_screen();
  // The input window after the input file's preparation, the output window
  // with a program's text, and the first prompt.
  driver::PREPINPUT(m.start.place, state, frame, false, true);
  frame.output_window().write("    4468.00  4478.00  0.20\n Mixcomp: abundances written to ABUNDAN\n NORMAL\n");
  frame.prompt(" HERE WE GO - double-click/use Tool Bar ", false);
  frame.status(1, "Start of Wind-Model");
  keep(&frame, "corvane-frame.png");
  keep(frame.input_subwindow(), "corvane-input-window.png");
  keep(frame.output_subwindow(), "corvane-output-window.png");

  driverqt::DialogFiles& files = frame.dialog_files();
  {
    driverqt::CycleDialog d(state, m.start.place, s, nullptr, &frame);
    d.show();
    keep(&d, "dialog-cycle.png");
  }
  {
    driverqt::WaitingDialog d(state.cycle, s, &frame);
    d.show();
    keep(&d, "dialog-waiting-queue.png");
  }
  {
    driverqt::BasicDialog d(state.basic, m.start.place.model_name, files, s, frame.input_window(), &frame);
    d.show();
    d.findChild<QPushButton*>("testSet")->click();
    keep(&d, "dialog-basic-parameters.png");
  }
  {
    driverqt::SpectralDialog d(state, files, s, &frame);
    d.show();
    d.findChild<QListWidget*>("available")->item(2)->setSelected(true);
    keep(&d, "dialog-spectral-windows.png");
  }
  {
    driverqt::AboutDialog d(nullptr, &frame);
    d.show();
    keep(&d, "dialog-about.png");
  }
  {
    driverqt::WorkdirDialog d(s, &frame);
    d.show();
    keep(&d, "dialog-working-directory.png");
  }
  EXPECT_TRUE(s.messages.empty());
}
