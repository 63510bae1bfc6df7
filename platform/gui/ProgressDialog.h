#pragma once

// The simple progress display of long file operations: a bar and a fixed text, no file names, no
// cancel button. Shown only when a widget application runs; otherwise it does nothing.

#include <QString>

#include <memory>

class QProgressDialog;

namespace kvt {

class ProgressDialog
{
public:
    explicit ProgressDialog(const QString &text);
    ~ProgressDialog();
    ProgressDialog(const ProgressDialog &) = delete;
    ProgressDialog &operator=(const ProgressDialog &) = delete;

    // True when a widget application exists, so that the dialog can be shown.
    static bool available();

    // Moves the bar and lets the window repaint.
    void setProgress(int done, int total);

    bool isShown() const { return FDialog != nullptr; }

private:
    std::unique_ptr<QProgressDialog> FDialog;
};

} // namespace kvt
