// The Tallyglass main window: a picture, the text read from it, and the buttons to open and read.
#ifndef TALLYGLASS_UNIT1_H
#define TALLYGLASS_UNIT1_H

#include <QWidget>

#include "ErrorDisplay.h"
#include "ImageBox.h"
#include "OpenDialog.h"
#include "Tallyread.h"

class QLineEdit;
class QPushButton;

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

 private:
  void createControls();
  void arrangeTabOrder();
  void connectHandlers();
  // A click handler that reports any error it raises and returns to the event loop.
  std::function<void()> guarded(void (TForm1::*handler)());
  void reportError(const QString& message) noexcept;

  TBitmap currentBitmap_;  // owned by the window, replaced only by a successful open
  tallyglass::ErrorDisplay errorDisplay_ = tallyglass::showErrorBox;
};

// The program's main window while it runs.
extern TForm1* Form1;

#endif  // TALLYGLASS_UNIT1_H
