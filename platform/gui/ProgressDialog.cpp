/*
 * Wraps a modal QProgressDialog that exists only when a widget application runs; otherwise FDialog
 * stays null and setProgress returns at once. Both the constructor and setProgress pump events so
 * the window repaints during a blocking operation.
 */
#include "platform/gui/ProgressDialog.h"

#include <QApplication>
#include <QProgressDialog>

namespace kvt {

ProgressDialog::ProgressDialog(const QString &text)
{
    if (!available())
        return;
    FDialog = std::make_unique<QProgressDialog>();
    FDialog->setLabelText(text);
    // No cancel button; a minimum duration of 0 shows the window at once, and without auto close
    // or reset the window stays until this object is destroyed.
    FDialog->setCancelButton(nullptr);
    FDialog->setMinimumDuration(0);
    FDialog->setAutoClose(false);
    FDialog->setAutoReset(false);
    FDialog->setWindowModality(Qt::ApplicationModal);
    FDialog->show();
    QCoreApplication::processEvents();
}

ProgressDialog::~ProgressDialog() = default;

bool ProgressDialog::available()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

void ProgressDialog::setProgress(int done, int total)
{
    if (!FDialog)
        return;
    // A total of zero or less shows a full bar: maximum and value both 1.
    FDialog->setMaximum(total > 0 ? total : 1);
    FDialog->setValue(total > 0 ? done : 1);
    QCoreApplication::processEvents();
}

} // namespace kvt
