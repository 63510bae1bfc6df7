// The data packet of the in-memory table: loads any bytes as a packet, reads every value of every
// record through the field views, and checks that a packet the table accepted is written back so
// that it reads back to the same packet. Everything but a clean load or EReadError is a finding.

#include "fuzz/FuzzSupport.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/Field.h"
#include "platform/data/Fields.h"
#include "platform/rtl/Exceptions.h"

namespace {

void readEveryValue(TClientDataSet &table)
{
    for (table.First(); !table.Eof(); table.Next()) {
        for (TField *field : table.Fields()) {
            field->IsNull();
            field->AsVariant();
            // Views that do not fit the field's type raise conversion errors: expected.
            for (const auto &view :
                 {+[](TField *f) { (void)f->AsString(); }, +[](TField *f) { (void)f->AsInteger(); },
                  +[](TField *f) { (void)f->AsLargeInt(); }, +[](TField *f) { (void)f->AsFloat(); },
                  +[](TField *f) { (void)f->AsBoolean(); }}) {
                try {
                    view(field);
                } catch (const Exception &) {
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    kvt::fuzz::initQt(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TClientDataSet table;
    try {
        table.setData(kvt::fuzz::bytes(data, size));
    } catch (const EReadError &) {
        return 0;
    }
    readEveryValue(table);
    const QByteArray written = table.Data();
    TClientDataSet copy;
    copy.setData(written); // must not raise: our own packet
    const QByteArray again = copy.Data();
    if (again != written) {
        qsizetype at = 0;
        while (at < written.size() && at < again.size() && written[at] == again[at])
            ++at;
        kvt::fuzz::broken("geschriebenes Datenpaket liest sich nicht gleich zurück",
                          QStringLiteral("erster Unterschied bei Byte %1: %2 / %3")
                              .arg(at)
                              .arg(QString::fromLatin1(written.mid(at - 16, 40).toHex(' ')),
                                   QString::fromLatin1(again.mid(at - 16, 40).toHex(' '))));
    }
    return 0;
}
