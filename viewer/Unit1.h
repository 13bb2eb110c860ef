// SPDX-License-Identifier: Apache-2.0
// The Tallyglass main window: a picture, the text read from it, and the buttons to open and read.
#ifndef TALLYGLASS_UNIT1_H
#define TALLYGLASS_UNIT1_H

#include <QIcon>
#include <QWidget>
#include <functional>
#include <string>

#include "ImageBox.h"
#include "MessageDisplay.h"
#include "OpenDialog.h"
#include "Tallyread.h"

class QLineEdit;
class QPushButton;

namespace tallyimaging {
struct LoadEvents;
}

namespace tallyglass {

// Reads a picked file into a new bitmap by the dialog's filter entry, calling events' hooks as
// tallyimaging::Load does; throws what loading raises.
using Loader = std::function<TBitmap(const std::string& fileName, int filterIndex, tallyimaging::LoadEvents* events)>;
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

  // Open action: pick a file, load it as the picked filter says, show it, allow decoding. The
  // window repaints while the file loads, and takes user input only once the action has ended.
  void Button4Click();
  // Decode action: read the barcode of the current bitmap into Edit1.
  void Button7Click();

  // The picture the decode action reads; empty until a file was opened.
  const TBitmap& CurrentBitmap() const noexcept { return currentBitmap_; }
  // Replaces the message box that reports errors and warnings, e.g. by a recorder in tests.
  void SetMessageDisplay(tallyglass::MessageDisplay display) { messageDisplay_ = std::move(display); }
  // Replaces the picture loading of the open action, e.g. by a slow one in tests.
  void SetLoader(tallyglass::Loader loader) { loader_ = std::move(loader); }
  // Replaces the barcode reading of the decode action.
  void SetDecoder(tallyglass::Decoder decoder) { decoder_ = std::move(decoder); }

 protected:
  // Enter and keypad Enter press the focused button, as Space does.
  void keyPressEvent(QKeyEvent* event) override;
  // A close asked for while an action runs is held until it has ended.
  void closeEvent(QCloseEvent* event) override;
  // The first show puts the window on its screen (see placeOnScreen).
  void showEvent(QShowEvent* event) override;
  // The first exposure puts it there again, now that the window manager's frame is known.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createControls();
  void addToolTips();
  void arrangeTabOrder();
  void connectHandlers();
  void addShortcuts(std::initializer_list<QKeySequence> keys, const std::function<void()>& handler);
  // The designed position and size where they fit on the screen the window appears on; moved onto
  // it, and no larger than its free area, where they do not.
  void placeOnScreen();
  // A handler run for a click or a shortcut: it reports any error it raises and returns to the
  // event loop, and does nothing while another action is still running. A close held meanwhile
  // follows once it has ended.
  std::function<void()> guarded(void (TForm1::*handler)());
  void decodeIfEnabled();
  void tell(const tallyglass::Message& message) noexcept;
  QString errorTitle() const;

  TBitmap currentBitmap_;  // owned by the window, replaced only by an open that shows its picture
  tallyglass::MessageDisplay messageDisplay_ = tallyglass::showMessageBox;
  tallyglass::Loader loader_;
  tallyglass::Decoder decoder_ = getImage39Code;
  bool acting_ = false;     // an action is running
  bool closeHeld_ = false;  // a close came while it ran
  bool placed_ = false;     // the first show has placed the window
  bool framePlaced_ = false;  // and its first exposure, with the frame known
};

// The program's main window while it runs.
extern TForm1* Form1;

#endif  // TALLYGLASS_UNIT1_H
