// SPDX-License-Identifier: Apache-2.0
#include "MessageDisplay.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>

namespace tallyglass {

namespace {

// What a window manager puts beside a title: its icon and its buttons.
constexpr int kTitleBarExtras = 150;

QMessageBox::Icon iconOf(Message::Kind kind) {
  return kind == Message::Kind::warning ? QMessageBox::Warning : QMessageBox::Critical;
}

// QMessageBox sizes itself from its layout each time it shows, overriding any minimum width set on
// it; a strut in the layout is the width it keeps.
void keepAtLeastWide(QMessageBox& box, int width) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (!grid) {
    box.setMinimumWidth(width);
    return;
  }
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                grid->columnCount());
}

}  // namespace

void showMessageBox(QWidget* parent, const Message& message) {
  QMessageBox box(iconOf(message.kind), message.title, message.text, QMessageBox::Ok, parent);
  // Messages carry file names, which may look like markup; left to guess, the box would render it.
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(message.informativeText);
  // The informative text's label guesses for itself, whatever the box's format.
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) label->setTextFormat(Qt::PlainText);
  keepAtLeastWide(box, messageBoxMinimumWidth(message.title));
  box.exec();
}

int messageBoxMinimumWidth(const QString& title) {
  return QFontMetrics(QFontDatabase::systemFont(QFontDatabase::TitleFont)).horizontalAdvance(title) + kTitleBarExtras;
}

QString programTitle(const QString& programPath) { return QFileInfo(programPath).completeBaseName(); }

}  // namespace tallyglass
