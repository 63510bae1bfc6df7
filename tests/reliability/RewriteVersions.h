#pragma once

// The successive contents the crash tests write into one file, numbered 1, 2, 3 ...: the writing
// child makes version k in round k, and the test knows from the last round the child reported
// complete which contents the file may hold after the kill.

#include <QByteArray>
#include <QImage>
#include <QString>

class TImageList;

namespace kvt::reliability {

// Settings text of round k: a section naming k and enough entries (about 150 KB) for the write to
// take a while; odd rounds are saved enciphered, even rounds plain.
QString settingsText(int k);
bool settingsRoundEnciphered(int k);

// The text stored into the program file in round k.
QByteArray trailerText(int k);
// The program file after rounds 1..k: the program with every trailer appended.
QByteArray programAfter(const QByteArray &program, int k);

// The image list exported in round k (32 x 32): 40 pictures in odd rounds, 39 in even ones, each
// drawn for its round; the icon file a picture of the list becomes; the resource script of the
// round.
int iconCount(int k);
void fillImageList(TImageList &list, int k);
QByteArray iconFileBytes(const QImage &picture);
QByteArray resourceScript(int k);

} // namespace kvt::reliability
