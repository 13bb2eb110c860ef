// SPDX-License-Identifier: Apache-2.0
// The Tallyglass main window: a picture, the text read from it, and the buttons to open and read.
#ifndef TALLYGLASS_UNIT1_H
#define TALLYGLASS_UNIT1_H

#include <QIcon>
#include <QWidget>
#include <functional>
#include <string>

#include "ErrorDisplay.h"
#include "ImageBox.h"
#include "OpenDialog.h"
#include "Tallyread.h"

class QLineEdit;
class QPushButton;

namespace tallyglass {

// Reads a picked file into a new bitmap by the dialog's filter entry; throws what loading raises.
using Loader = std::function<TBitmap(const std::string& fileName, int filterIndex)>;
// Reads the barcode of a bitmap; the text belongs to the decoder, as getImage39Code's does.
using Decoder = std::function<const char*(const TBitmap* bitmap)>;

// The program's icon, compiled into the program, in the sizes desktops ask for.
QIcon programIcon();

}  // namespace tallyglass

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  TImage* Image1;
  QLineEdit* Edit1;
  QPushButton* Button4;
  QPushButton* Button7;
  tallyglass::TOpenDialog* OpenDialog1;

  // Open action: pick a file, load it as the picked filter says, show it, allow decoding.
  void Button4Click();
  // Decode action: read the barcode of the current bitmap into Edit1.
  void Button7Click();

  // The picture the decode action reads; empty until a file was opened.
  const TBitmap& CurrentBitmap() const noexcept { return currentBitmap_; }
  // Replaces the message box that reports errors, e.g. by a recorder in tests.
  void SetErrorDisplay(tallyglass::ErrorDisplay display) { errorDisplay_ = std::move(display); }
  // Replaces the picture loading of the open action, e.g. by a slow one in tests.
  void SetLoader(tallyglass::Loader loader) { loader_ = std::move(loader); }
  // Replaces the barcode reading of the decode action.
  void SetDecoder(tallyglass::Decoder decoder) { decoder_ = std::move(decoder); }

 protected:
  // Enter and keypad Enter press the focused button, as Space does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void createControls();
  void arrangeTabOrder();
  void connectHandlers();
  // A handler run for a click or a shortcut: it reports any error it raises and returns to the
  // event loop, and does nothing while another action is still running.
  std::function<void()> guarded(void (TForm1::*handler)());
  void reportError(const QString& message) noexcept;

  TBitmap currentBitmap_;  // owned by the window, replaced only by an open that shows its picture
  tallyglass::ErrorDisplay errorDisplay_ = tallyglass::showErrorBox;
  tallyglass::Loader loader_;
  tallyglass::Decoder decoder_ = getImage39Code;
  bool acting_ = false;  // an action is running
};

// The program's main window while it runs.
extern TForm1* Form1;

#endif  // TALLYGLASS_UNIT1_H
