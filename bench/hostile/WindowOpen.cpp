// SPDX-License-Identifier: Apache-2.0
// Opens each file given through the window's open action (TForm1::Button4Click, the dialog
// answered at once with the file and the type its first bytes call for) on Qt's offscreen
// platform, and prints what it gave, how long the open took and the peak growth of the resident
// set meanwhile. The window holds no picture before each open, so the growth is the load's and
// the display's. Usage: hostile_window_open FILE...
#include <QApplication>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "ImageLoading.h"
#include "PeakMemory.h"
#include "Unit1.h"

namespace {

// The dialog's entry for a file: BMP for one that starts with "BM", JPG for the rest.
int filterIndexOfContent(const std::string& fileName) {
  std::ifstream file(fileName, std::ios::binary);
  char head[2] = {};
  file.read(head, sizeof head);
  return head[0] == 'B' && head[1] == 'M' ? tallyimaging::kFilterBmp : tallyimaging::kFilterJpeg;
}

void openOnce(const std::string& fileName) {
  const int filter = filterIndexOfContent(fileName);
  auto form = std::make_unique<TForm1>();
  form->OpenDialog1->SetRunner([&](const tallyglass::DialogRequest&) {
    return std::optional(tallyglass::DialogChoice{QString::fromStdString(fileName), filter});
  });
  QString error;
  form->SetMessageDisplay([&](QWidget*, const tallyglass::Message& message) {
    if (message.kind == tallyglass::Message::Kind::error) error = message.text;
  });
  form->show();
  QCoreApplication::processEvents();
  double milliseconds = 0;
  const double peak = tallybench::peakMebibytes([&] {
    const auto started = std::chrono::steady_clock::now();
    // The open is guarded as a click is: errors go to the error display.
    form->Button4->click();
    milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  });
  const std::string outcome =
      error.isEmpty() ? "shown, " + std::to_string(form->CurrentBitmap().Width()) + " x " + std::to_string(form->CurrentBitmap().Height())
                      : error.toStdString();
  std::printf("%s: %.1f ms, peak %.1f MiB: %s\n", fileName.c_str(), milliseconds, peak, outcome.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  for (int i = 1; i < argc; ++i) openOnce(argv[i]);
  return 0;
}
