// \brief The window tests run with a QApplication on Qt's offscreen
// platform unless another platform is asked for.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationVersion("0.1");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
