// SPDX-License-Identifier: Apache-2.0
#include "ErrorDisplay.h"

#include <QFileInfo>
#include <QMessageBox>

namespace tallyglass {

void showErrorBox(QWidget* parent, const QString& title, const QString& message) {
  QMessageBox box(QMessageBox::Critical, title, message, QMessageBox::Ok, parent);
  // Messages carry file names, which may look like markup; left to guess, the box would render it.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

QString programTitle(const QString& programPath) { return QFileInfo(programPath).completeBaseName(); }

}  // namespace tallyglass
