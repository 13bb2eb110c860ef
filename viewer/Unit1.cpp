// SPDX-License-Identifier: Apache-2.0
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <chrono>
#include <exception>
#include <optional>

#include "ImageLoading.h"
#include "LoadMessages.h"
#include "ScreenFit.h"

TForm1* Form1 = nullptr;

namespace {

// Geometry as designed at 96 dpi; Qt scales it on denser screens.
constexpr QPoint kFormPosition{167, 130};
constexpr QSize kFormClientSize{858, 559};
constexpr QRect kImage1Rect{32, 16, 860, 180};  // wider than the window: cut off at its right edge
constexpr QRect kEdit1Rect{224, 232, 273, 21};
constexpr QRect kButton4Rect{224, 264, 129, 81};
constexpr QRect kButton7Rect{368, 264, 129, 81};
// Room kept right of and below the controls when the window is made small: the design's own
// margin above the image box.
constexpr int kControlsMargin = 16;

// The smallest client area that shows the edit box and both buttons whole, with the margin beside
// them. The image box may be cut off, as it is at the designed size.
QSize minimumClientSize() {
  const QRect controls = kEdit1Rect | kButton4Rect | kButton7Rect;
  return {controls.x() + controls.width() + kControlsMargin, controls.y() + controls.height() + kControlsMargin};
}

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

// A load's progress hook: the window handles what the window system has pending (exposures,
// resizes, its own repaints), but no user input, whenever this much time has passed since it last
// did, so that it never stays unpainted for long however large the picture. Loaders call it every
// few rows; between the handlings it costs a look at the clock.
class RepaintWhileLoading {
 public:
  static constexpr std::chrono::milliseconds kInterval{15};

  void operator()() noexcept {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kInterval) return;
    try {
      flushWithoutInput();
    } catch (...) {
      // Called from inside the decoder, which nothing may leave by an exception; the load goes on.
    }
    last_ = std::chrono::steady_clock::now();
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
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
    : QWidget(parent),
      loader_([](const std::string& fileName, int filterIndex, tallyimaging::LoadEvents* events) {
        return tallyimaging::Load(fileName, filterIndex, events);
      }) {
  setWindowTitle(QStringLiteral("Form1"));
  setWindowIcon(tallyglass::programIcon());
  setFont(formFont());
  setPalette(formPalette(palette()));
  setAutoFillBackground(true);
  move(kFormPosition);
  resize(kFormClientSize);
  setMinimumSize(minimumClientSize());
  createControls();
  addToolTips();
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

// In English, with the key: where no font has the captions' characters, the buttons show empty
// boxes, and these are what is left to tell them apart.
void TForm1::addToolTips() {
  Button4->setToolTip(QStringLiteral("Open a picture (Ctrl+O)"));
  Button7->setToolTip(QStringLiteral("Read the barcode (Ctrl+D)"));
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
  // From anywhere in the window, as in most desktop programs.
  addShortcuts({QKeySequence(Qt::CTRL | Qt::Key_O)}, guarded(&TForm1::Button4Click));
  addShortcuts({QKeySequence(Qt::CTRL | Qt::Key_D), QKeySequence(Qt::Key_F5)}, guarded(&TForm1::decodeIfEnabled));
  addShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)}, [this] { close(); });
}

void TForm1::addShortcuts(std::initializer_list<QKeySequence> keys, const std::function<void()>& handler) {
  auto* action = new QAction(this);
  action->setShortcuts(QList<QKeySequence>(keys));
  addAction(action);
  connect(action, &QAction::triggered, this, handler);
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

void TForm1::closeEvent(QCloseEvent* event) {
  if (acting_) {
    // Closing now would pull the window from under the action; it closes once that has ended.
    closeHeld_ = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (placed_) return;
  placed_ = true;
  placeOnScreen();
  if (QWindow* window = windowHandle()) window->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && !framePlaced_ && watched == windowHandle() && windowHandle()->isExposed()) {
    // Window managers tell the size of their frame only once the window is mapped.
    framePlaced_ = true;
    watched->removeEventFilter(this);
    placeOnScreen();
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::placeOnScreen() {
  const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
  QScreen* screen = QGuiApplication::screenAt(QRect(pos(), size().grownBy(frame)).center());
  if (!screen) screen = this->screen();
  if (!screen) return;
  const tallyglass::Placement placement =
      tallyglass::fitOnScreen({pos(), size()}, minimumSize(), frame, screen->availableGeometry());
  if (placement.clientSize != size()) resize(placement.clientSize);
  if (placement.framePosition != pos()) move(placement.framePosition);
}

std::function<void()> TForm1::guarded(void (TForm1::*handler)()) {
  return [this, handler] {
    if (acting_) return;
    {
      const FlagScope acting(acting_);
      try {
        (this->*handler)();
      } catch (const std::exception& error) {
        tell({tallyglass::Message::Kind::error, errorTitle(), QString::fromUtf8(error.what()), QString()});
      } catch (...) {
        tell({tallyglass::Message::Kind::error, errorTitle(), QStringLiteral("Unknown error"), QString()});
      }
    }
    if (closeHeld_) {
      closeHeld_ = false;
      close();
    }
  };
}

QString TForm1::errorTitle() const { return QCoreApplication::applicationName(); }

void TForm1::tell(const tallyglass::Message& message) noexcept {
  try {
    messageDisplay_(this, message);
  } catch (...) {
    // Nothing is left to tell the user with; the window carries on rather than end in Qt's loop.
  }
}

void TForm1::Button4Click() {
  if (!OpenDialog1->Execute()) return;
  const QString fileName = OpenDialog1->FileName();
  const int filterIndex = OpenDialog1->FilterIndex();
  // Where the dialog was, the window shows itself again before the load keeps it busy.
  repaint();
  std::optional<BusyCursor> busy(std::in_place);
  tallyimaging::LoadEvents events;
  events.progress = RepaintWhileLoading();
  TBitmap loaded;
  try {
    loaded = loader_(QFile::encodeName(fileName).toStdString(), filterIndex, &events);
  } catch (const std::exception& error) {
    busy.reset();  // the user answers the box with the usual cursor
    tell(tallyglass::loadErrorMessage(error, errorTitle(), fileName, filterIndex));
    return;
  }
  // The new picture becomes current only once it is on screen, so that the box always shows the
  // bitmap that decoding reads.
  Image1->StretchDraw(loaded);
  currentBitmap_ = std::move(loaded);
  Button7->setEnabled(true);
  Button7->setFocus();
  busy.reset();
  if (events.endedEarly) tell(tallyglass::endedEarlyMessage(errorTitle(), fileName));
}

void TForm1::decodeIfEnabled() {
  if (Button7->isEnabled()) Button7Click();
}

void TForm1::Button7Click() {
  const BusyCursor busy;
  Edit1->setText(QString::fromLatin1(decoder_(&currentBitmap_)));
}
