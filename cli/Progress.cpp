/*
 * Draws a progress bar on standard error that redraws only when the shown tenth of a percent
 * changes, and shows a plain "läuft ..." line for work of unknown length. `update` and `busy` set
 * `FShown`; `finish`, also called by the destructor, erases the line and resets the state so a
 * later call draws afresh.
 */
#include "cli/Progress.h"

#include "cli/Console.h"

#include <unistd.h>

namespace kvt::cli {

namespace {

constexpr int kBarWidth = 30;

} // namespace

// Whether standard error is a terminal is checked once, here; when it is not, every later call
// writes nothing.
ProgressBar::ProgressBar(const QString &label) : FLabel(label), FActive(isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::update(qint64 done, qint64 total)
{
    if (!FActive || total <= 0)
        return;
    // The ratio is computed in thousandths and clamped to 0..1000. For example, done 250 of total
    // 1000 gives 250, seven filled cells (250*30/1000) and " 25 %".
    const int permille = int(qBound(qint64(0), done * 1000 / total, qint64(1000)));
    // Unchanged thousandths skip the write, so frequent calls do not flood the terminal.
    if (permille == FLastPermille)
        return;
    FLastPermille = permille;
    const int filled = permille * kBarWidth / 1000;
    writeErr(QStringLiteral("\r%1 [%2%3] %4 % (%5/%6)")
                 .arg(FLabel, QString(filled, u'#'), QString(kBarWidth - filled, u'-'))
                 .arg(permille / 10, 3)
                 .arg(done)
                 .arg(total));
    FShown = true;
}

void ProgressBar::busy()
{
    // The busy line is written once; a bar already shown is left as is.
    if (!FActive || FShown)
        return;
    writeErr(QStringLiteral("\r%1 läuft ...").arg(FLabel));
    FShown = true;
}

void ProgressBar::finish()
{
    if (!FShown)
        return;
    // Erase to the end of the line, so that what follows is not mixed with the bar.
    writeErr(QStringLiteral("\r\x1b[K"));
    FShown = false;
    // Resetting to -1 lets the next `update` draw even at the same value as before.
    FLastPermille = -1;
}

} // namespace kvt::cli
