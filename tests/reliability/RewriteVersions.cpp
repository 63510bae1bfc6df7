/*
 * Computes, from the round number k, what each crash-test round writes: a large settings text, a
 * program file with one length-suffixed trailer appended per round, and an image list with its
 * icon files and resource script. The parity of k decides both whether the settings are enciphered
 * and how many icons there are.
 */
#include "tests/reliability/RewriteVersions.h"

#include "lib/FormFunk.h"
#include "platform/gui/ImageList.h"
#include "platform/rtl/AnsiText.h"

#include <QBuffer>
#include <QImageWriter>
#include <QStringList>
#include <QtEndian>

namespace kvt::reliability {

QString settingsText(int k)
{
    // Each of the 3000 entries repeats k, so the texts of two rounds differ in every line, not
    // only in the header.
    QString text = QStringLiteral("[RUNDE]\r\nNR=%1\r\n\r\n[WERTE]\r\n").arg(k);
    for (int i = 0; i < 3000; ++i)
        text += QStringLiteral("Schlüssel%1=Runde %2, Wert %1 – äöüß\r\n").arg(i).arg(k);
    return text + QStringLiteral("\r\n[ENDE]\r\nNR=%1\r\n").arg(k);
}

bool settingsRoundEnciphered(int k)
{
    return k % 2 == 1;
}

QByteArray trailerText(int k)
{
    return kvt::toAnsi(
        QStringLiteral("[CONNECTION]\r\nSERVER=server%1\r\nPORT=%2\r\n\r\n").arg(k).arg(1000 + k));
}

QByteArray programAfter(const QByteArray &program, int k)
{
    QByteArray content = program;
    // With k = 0 the program comes back unchanged.
    for (int round = 1; round <= k; ++round) {
        const QByteArray text = trailerText(round);
        QByteArray length(4, '\0');
        // The length counts its own four bytes: a 50-byte trailer is followed by 54, as four
        // little-endian bytes.
        qToLittleEndian<quint32>(quint32(text.size() + 4), length.data());
        content += text + length;
    }
    return content;
}

int iconCount(int k)
{
    return k % 2 == 1 ? 40 : 39;
}

void fillImageList(TImageList &list, int k)
{
    list.Clear();
    for (int i = 0; i < iconCount(k); ++i)
        list.Add(kvt::drawPictogram(kvt::Pictogram::Generic, 32, 32, k * 41 + i));
}

QByteArray iconFileBytes(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "ico");
    writer.write(picture);
    return bytes;
}

QByteArray resourceScript(int k)
{
    QStringList lines;
    for (int n = 1; n <= iconCount(k); ++n)
        lines << QStringLiteral("%1 ICON \"%2.ico\"").arg(n).arg(n, 2, 10, QLatin1Char('0'));
    return kvt::toAnsi(kvt::joinLinesCrLf(lines));
}

} // namespace kvt::reliability
