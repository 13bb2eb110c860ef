#include "ErrorDisplay.h"

#include <QFileInfo>
#include <QMessageBox>

namespace tallyglass {

void showErrorBox(QWidget* parent, const QString& title, const QString& message) {
  QMessageBox::critical(parent, title, message);
}

QString programTitle(const QString& programPath) { return QFileInfo(programPath).completeBaseName(); }

}  // namespace tallyglass
