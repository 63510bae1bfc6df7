#pragma once

// Text at the edges of the system: the "ANSI code page" of the files the suite exchanges (one
// library-wide setting, Windows-1252 by default), a lossless byte <-> character mapping for binary
// data, and text files whose encoding is chosen by their byte-order mark.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kvt {

// Windows code page numbers.
constexpr int CP_WINDOWS_1252 = 1252;
constexpr int CP_UTF8 = 65001;

// The library-wide ANSI code page. setAnsiCodePage raises EArgumentException for a code page that
// this system cannot convert (single-byte code pages known to the C library's iconv, and 65001).
int ansiCodePage();
void setAnsiCodePage(int codePage);
bool isCodePageSupported(int codePage);

// QString <-> bytes in the ANSI code page. Characters the code page cannot hold become "?", one per
// UTF-16 code unit, as the Windows conversion does.
QByteArray toAnsi(const QString &text);
QString fromAnsi(const QByteArray &bytes);
QByteArray toCodePage(const QString &text, int codePage);
QString fromCodePage(const QByteArray &bytes, int codePage);

// Lossless mapping of binary data: byte b <-> character U+00b. rawTextToBytes keeps the low byte of
// each code unit, so it is the exact inverse of bytesToRawText.
QString bytesToRawText(const QByteArray &bytes);
QByteArray rawTextToBytes(const QString &text);

// UTF-16 little-endian code units <-> bytes, every 16-bit value kept (also lone surrogates).
// An odd trailing byte is dropped.
QString fromUtf16LE(const char *data, qsizetype size);
QByteArray toUtf16LE(const QString &text);

enum class TextEncoding : quint8
{
    Ansi,
    Utf8,
    Utf16LE,
    Utf16BE
};

struct DecodedText
{
    QString text;
    TextEncoding encoding = TextEncoding::Ansi;
    qsizetype bomLength = 0;
};

// A byte-order mark for UTF-8, UTF-16 LE or UTF-16 BE selects that encoding (the mark itself is
// not part of the text); without one the ANSI code page is used.
DecodedText decodeText(const QByteArray &bytes);

// Reads a whole file. Raises EFOpenError naming the file when it cannot be opened or read.
QByteArray readFileBytes(const QString &fileName);
DecodedText readTextFile(const QString &fileName);

// Writes a whole file so that a failure half-way leaves the old content in place (written aside,
// then renamed over it). Raises EFCreateError naming the file.
void writeFileBytes(const QString &fileName, const QByteArray &bytes);

// Splits text into lines the way the platform's string lists do: CR LF, a lone CR and a lone LF each
// end a line; a final line break adds no empty line; an empty text has no lines.
QStringList splitLines(const QString &text);

// Joins lines, each followed by CR LF.
QString joinLinesCrLf(const QStringList &lines);

// Removes leading and trailing blanks and control characters (every code unit up to U+0020).
QString trimControl(const QString &text);
QStringView trimControl(QStringView text);

} // namespace kvt
