#pragma once

// A progress bar on standard error for long work, drawn only when standard error is a terminal:
// a script that collects the messages gets none of its control characters.

#include <QString>

namespace kvt::cli {

class ProgressBar
{
public:
    explicit ProgressBar(const QString &label);
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    // Redraws when the shown share changed.
    void update(qint64 done, qint64 total);
    // Work that cannot tell how far it is: the label and "läuft ..." until finish.
    void busy();
    // Clears the line; the next message starts at its beginning.
    void finish();

private:
    QString FLabel;
    bool FActive;
    bool FShown = false;
    int FLastPermille = -1;
};

} // namespace kvt::cli
