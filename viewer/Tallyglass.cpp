// SPDX-License-Identifier: Apache-2.0
#include <QApplication>

#include "Unit1.h"

// Runs the main window in Qt's event loop; declared after the application object, the window is
// destroyed before it.
int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QCoreApplication::setApplicationName(tallyglass::programTitle(QString::fromLocal8Bit(argv[0])));
  QApplication::setWindowIcon(tallyglass::programIcon());  // for the dialogs and message boxes too
  QGuiApplication::setDesktopFileName(QStringLiteral("tallyglass"));
  TForm1 mainForm;
  Form1 = &mainForm;
  mainForm.show();
  const int exitCode = QApplication::exec();
  // Cleared while mainForm still exists, so the global is not left dangling.
  Form1 = nullptr;
  return exitCode;
}
