// SPDX-License-Identifier: Apache-2.0
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

#include "ImageLoading.h"

TForm1* Form1 = nullptr;

namespace {

// Geometry as designed at 96 dpi; Qt scales it on denser screens.
constexpr QPoint kFormPosition{167, 130};
constexpr QSize kFormClientSize{858, 559};
constexpr QRect kImage1Rect{32, 16, 860, 180};  // wider than the window: cut off at its right edge
constexpr QRect kEdit1Rect{224, 232, 273, 21};
constexpr QRect kButton4Rect{224, 264, 129, 81};
constexpr QRect kButton7Rect{368, 264, 129, 81};

QFont formFont() {
  QFont font;
  font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("sans-serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

// The window's background takes the colour of button faces.
QPalette formPalette(QPalette palette) {
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  return palette;
}

// Sizes of the icon compiled in, rendered from viewer/tallyglass.svg at build time.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

bool isEnterKey(const QKeyEvent& event) {
  return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) &&
         (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// Hands the window system what is pending (drawing, the cursor) without taking any user input:
// input that comes meanwhile waits until the action has ended.
void flushWithoutInput() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

// The wait cursor over the program's windows while an action runs; shown at once, restored on
// every way out.
class BusyCursor {
 public:
  BusyCursor() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    flushWithoutInput();
  }
  ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Sets a flag for as long as it lives.
class FlagScope {
 public:
  explicit FlagScope(bool& flag) noexcept : flag_(flag) { flag_ = true; }
  ~FlagScope() { flag_ = false; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
};

}  // namespace

namespace tallyglass {

QIcon programIcon() {
  QIcon icon;
  for (const int size : kIconSizes) icon.addFile(QStringLiteral(":/icons/tallyglass-%1.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace tallyglass

TForm1::TForm1(QWidget* parent)
    : QWidget(parent), loader_([](const std::string& fileName, int filterIndex) { return tallyimaging::Load(fileName, filterIndex); }) {
  setWindowTitle(QStringLiteral("Form1"));
  setWindowIcon(tallyglass::programIcon());
  setFont(formFont());
  setPalette(formPalette(palette()));
  setAutoFillBackground(true);
  move(kFormPosition);
  resize(kFormClientSize);
  createControls();
  arrangeTabOrder();
  connectHandlers();
}

void TForm1::createControls() {
  Image1 = new TImage(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(kImage1Rect);

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(kEdit1Rect);

  Button4 = new QPushButton(QStringLiteral("開檔"), this);
  Button4->setObjectName(QStringLiteral("Button4"));
  Button4->setGeometry(kButton4Rect);

  Button7 = new QPushButton(QStringLiteral("解讀"), this);
  Button7->setObjectName(QStringLiteral("Button7"));
  Button7->setGeometry(kButton7Rect);
  Button7->setEnabled(false);

  OpenDialog1 = new tallyglass::TOpenDialog(this);
  OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
  OpenDialog1->SetFilter(QString::fromStdString(tallyimaging::openDialogFilter()));
}

void TForm1::arrangeTabOrder() {
  // Edit1 first, so it has the focus when the window opens.
  setTabOrder(Edit1, Button4);
  setTabOrder(Button4, Button7);
  Edit1->setFocus();
}

void TForm1::connectHandlers() {
  connect(Button4, &QPushButton::clicked, this, guarded(&TForm1::Button4Click));
  connect(Button7, &QPushButton::clicked, this, guarded(&TForm1::Button7Click));
  // Ctrl+O opens a picture from anywhere in the window, as in most desktop programs.
  auto* open = new QAction(this);
  open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  addAction(open);
  connect(open, &QAction::triggered, this, guarded(&TForm1::Button4Click));
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  // Buttons leave Enter to their window (outside dialogs Qt presses them only for Space).
  auto* button = qobject_cast<QPushButton*>(focusWidget());
  if (button && button->isEnabled() && isEnterKey(*event) && !event->isAutoRepeat()) {
    button->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

std::function<void()> TForm1::guarded(void (TForm1::*handler)()) {
  return [this, handler] {
    if (acting_) return;
    const FlagScope acting(acting_);
    try {
      (this->*handler)();
    } catch (const std::exception& error) {
      reportError(QString::fromUtf8(error.what()));
    } catch (...) {
      reportError(QStringLiteral("Unknown error"));
    }
  };
}

void TForm1::reportError(const QString& message) noexcept {
  try {
    errorDisplay_(this, QCoreApplication::applicationName(), message);
  } catch (...) {
    // Nothing is left to tell the user with; the window carries on rather than end in Qt's loop.
  }
}

void TForm1::Button4Click() {
  if (!OpenDialog1->Execute()) return;
  // Where the dialog was, the window shows itself again before the load keeps it busy.
  repaint();
  const BusyCursor busy;
  TBitmap loaded = loader_(QFile::encodeName(OpenDialog1->FileName()).toStdString(), OpenDialog1->FilterIndex());
  // The new picture becomes current only once it is on screen, so that the box always shows the
  // bitmap that decoding reads.
  Image1->StretchDraw(loaded);
  currentBitmap_ = std::move(loaded);
  Button7->setEnabled(true);
}

void TForm1::Button7Click() {
  const BusyCursor busy;
  Edit1->setText(QString::fromLatin1(decoder_(&currentBitmap_)));
}
