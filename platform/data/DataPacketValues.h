#pragma once

// The values of variant-like fields in a data packet (format in ClientDataSet.h): tagged values of a
// fixed list of kinds, and the QDataStream values of version 1 packets. Internal to platform/data.

#include "platform/data/DataPacketStream.h"

#include <QVariant>

namespace kvt::packet {

// Writes the value with its kind; raises EWriteError naming the field for a kind outside the list.
void writeTagged(Writer &w, const QVariant &v, const QString &fieldName);
// Reads a tagged value; raises EReadError for an unknown kind or a malformed value.
QVariant readTagged(Reader &r);
// Decodes the QDataStream (Qt 6.4) serialisation of a QVariant that a version 1 packet holds, for
// the kinds that tagged values know; raises EReadError for any other kind and anything malformed.
// The bytes are parsed here, never handed to QDataStream: its decoders trust the lengths they read.
QVariant readLegacyVariant(const QByteArray &serialised);

} // namespace kvt::packet
