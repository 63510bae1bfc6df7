#pragma once

// Writing and reading the binary data packet of TClientDataSet (format in ClientDataSet.h).

#include "platform/data/DataSet.h"

#include <QByteArray>

#include <vector>

QByteArray writeDataPacket(const TFieldDefs &defs, const std::vector<TRecordBuffer> &records);
// Replaces defs and records by the packet's content; on EReadError both are left unchanged.
void readDataPacket(const QByteArray &packet, TFieldDefs &defs, std::vector<TRecordBuffer> &records);
