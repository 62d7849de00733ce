// \brief The About dialog and the working-directory dialog of the start.
#include "driver/qt/about_dialog.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "driver/core/tools.hpp"
#include "driver/qt/icons.hpp"

namespace driverqt {

// Builds the About window and the start's choice of a working directory, and answers the questions
// of decide_model with desktop windows. The constructors create the widgets and connect the
// buttons. WorkdirDialog keeps the user's choice in a member, which DesktopStartupDialogs reads
// once the modal dialog has closed. File choice and Help go through DialogServices, while the file
// manager is started as a separate program.
AboutDialog::AboutDialog(std::function<void()> home_page, QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Corvane");
  auto* icon = new QLabel;
  icon->setPixmap(corvane_icon().pixmap(32, 32));
  auto* name = new QLabel("Corvane driver");
  auto* version = new QLabel("Version " + QApplication::applicationVersion());
  version->setAlignment(Qt::AlignCenter);
  auto* home = new QPushButton;
  home->setObjectName("homePage");
  home->setIcon(corvane_icon());
  home->setText("Home page");
  auto* ok = new QPushButton("OK");
  ok->setObjectName("ok");
  ok->setDefault(true);
  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0);
  layout->addWidget(name, 0, 1);
  layout->addWidget(version, 1, 0, 1, 2);
  layout->addWidget(home, 2, 0);
  layout->addWidget(ok, 2, 1);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(home, &QPushButton::clicked, this, [home_page] {
    if (home_page) home_page();
  });
}

// The Help connection keeps a reference to `services`, so that object must outlive the dialog.
WorkdirDialog::WorkdirDialog(DialogServices& services, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Working Directory for an atmospheric Wind Model");
  auto centred = [](const char* text) {
    auto* l = new QLabel(text);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
  };
  auto wrapped = [](const char* text) {
    auto* l = new QLabel(text);
    l->setWordWrap(true);
    return l;
  };
  auto* rerun = new QPushButton("Rerun existing model");
  rerun->setObjectName("rerun");
  auto* create_dir = new QPushButton("Create new directory");
  create_dir->setObjectName("newDirectory");
  auto* create_model = new QPushButton("Create new model");
  create_model->setObjectName("newModel");
  auto* help = new QPushButton("Help");
  help->setObjectName("help");
  // A layout created on the dialog makes the dialog the parent of the widgets added to it, and the
  // parent deletes them; that is why the plain `new` above needs no delete.
  auto* layout = new QGridLayout(this);
  layout->addWidget(centred("Corvane requires a working directory and an Input File (in.QIV) for each model."), 0, 0,
                    1, 2);
  layout->addWidget(centred("Create or choose a sub-folder of your choice as a working directory by choosing one of "
                            "the following methods:"),
                    1, 0, 1, 2);
  layout->addWidget(rerun, 2, 0);
  layout->addWidget(wrapped("A sample input file and a sample directory is choosen. \nChoose this method for a first "
                            "step. "),
                    2, 1);
  layout->addWidget(create_dir, 3, 0);
  layout->addWidget(wrapped("Choose or create a new directory with default parameters.\nYou can customize the "
                            "parameters  later on."),
                    3, 1);
  layout->addWidget(create_model, 4, 0);
  layout->addWidget(wrapped("Copy an existing in.QIV file into a new sub-folder and start the model-run by "
                            "doubel-clicking on the new in.QIV file."),
                    4, 1);
  layout->addWidget(help, 5, 0);
  // The choice is stored before accept() ends the modal loop, because the caller reads it right
  // after. Each connection holds its own copy of this lambda, as the local one is gone when the
  // constructor returns.
  const auto choose = [this](driver::WorkdirMethod m) {
    method_ = m;
    accept();
  };
  connect(rerun, &QPushButton::clicked, this, [choose] { choose(driver::WorkdirMethod::rerun_sample); });
  connect(create_dir, &QPushButton::clicked, this, [choose] { choose(driver::WorkdirMethod::new_directory); });
  connect(create_model, &QPushButton::clicked, this, [choose] { choose(driver::WorkdirMethod::new_model); });
  // Help does not call accept(), so the dialog stays open for a choice.
  connect(help, &QPushButton::clicked, this, [&services] { services.help(HELP_WORKDIR); });
}

driver::WorkdirMethod DesktopStartupDialogs::working_directory_method() {
  WorkdirDialog d(services_);
  // The result of exec() is not needed: Escape leaves method_ at its initial value, and each of
  // the three method buttons has set it.
  d.exec();
  return d.method();
}

std::optional<std::filesystem::path> DesktopStartupDialogs::choose_input_file(const std::filesystem::path& folder,
                                                                              std::string_view proposed) {
  // No window is passed as parent. The flag is true as in BasicDialog::save_grid, where load_grid
  // passes false.
  return services_.choose_file(nullptr, true, "Choose or Create a sub-folder of your choice as a working directory",
                               "Input Files (*.qiv)", folder, QString::fromStdString(std::string(proposed)));
}

void DesktopStartupDialogs::open_file_manager(const std::filesystem::path& models_folder) {
  // start_tool does not wait, so the start goes on while the file manager is open. Its result is
  // dropped: when xdg-open cannot be started, no message appears here.
  driver::start_tool({"xdg-open", models_folder.string()});
}

}  // namespace driverqt
