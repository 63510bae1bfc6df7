// The write paths of the engine on tables it made itself: a structure and a sequence of operations
// (append, set values, delete, recall, move, tags, Flush, Pack, reopen) read from the input. After
// every operation the values the table shows are taken as the truth; every reopen must show the
// same records with the same values and deletion marks, every tag the table's records; a refused
// value (EApolloError) leaves the field as it was. Input: a FuzzedDataProvider stream. With
// KVT_FUZZ_TRACE set, every operation is written to the error output (for replaying a finding).

#include "platform/dbf/fuzz/FuzzTables.h"

#include <QDate>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

namespace {

using namespace kvt::dbf;
using namespace kvt::dbf::fuzz;

// The variable is read once, on the first call; unset, nothing is printed.
void trace(const QString &what)
{
    static const bool on = qEnvironmentVariableIsSet("KVT_FUZZ_TRACE");
    if (on)
        std::fprintf(stderr, "%s\n", what.toUtf8().constData());
}

// The expected state of one record: its values from field 1 on, and its deletion mark.
struct Row
{
    std::vector<QVariant> values;
    bool deleted = false;
};

// Gives 1 to 8 fields named F1, F2 and so on; character widths are 1 to 254, every other type 1 to
// 20. A structure the engine refuses ends the run at CreateTable.
std::vector<FieldDef> consumeFields(FuzzedDataProvider &input)
{
    static const char types[] = {'C', 'N', 'F', 'L', 'D', 'M', 'I'};
    std::vector<FieldDef> fields;
    const int count = input.ConsumeIntegralInRange(1, 8);
    for (int i = 0; i < count; ++i) {
        FieldDef f;
        f.name = QStringLiteral("F%1").arg(i + 1);
        f.type = types[input.ConsumeIntegralInRange<size_t>(0, sizeof types - 1)];
        f.width = f.type == 'C' ? input.ConsumeIntegralInRange(1, 254) : input.ConsumeIntegralInRange(1, 20);
        // Only N and F get decimals, at most width − 2: width 5 allows 0 to 3, widths 1 and 2 give
        // 0.
        f.decimals =
            f.type == 'N' || f.type == 'F' ? input.ConsumeIntegralInRange(0, std::max(0, f.width - 2)) : 0;
        fields.push_back(f);
    }
    return fields;
}

QVariant consumeValue(FuzzedDataProvider &input)
{
    // Eight kinds of value, chosen regardless of the field's type, so SetValue may refuse many of
    // them.
    switch (input.ConsumeIntegralInRange(0, 7)) {
    case 0:
        return QVariant();
    case 1:
        return QString::fromStdString(input.ConsumeRandomLengthString(300));
    case 2:
        // Shifting by 0 to 63 spreads magnitudes from the full 64-bit range down to 0 or −1.
        return input.ConsumeIntegral<qint64>() >> input.ConsumeIntegralInRange(0, 63);
    case 3: {
        const double d = input.ConsumeFloatingPoint<double>();
        // Infinity and NaN are replaced by 1.5.
        return std::isfinite(d) ? QVariant(d) : QVariant(1.5);
    }
    case 4:
        return input.ConsumeBool();
    case 5:
        // Julian days −1000000 to 6000000 reach dates before year 1 and after year 9999.
        return QDate::fromJulianDay(input.ConsumeIntegralInRange<qint64>(-1000000, 6000000));
    case 6:
        // Decimal text with two places: −12345 gives "-123.45".
        return QString::number(input.ConsumeIntegralInRange(-99999, 99999) / 100.0, 'f', 2);
    default:
        // fromLatin1 on c_str() stops at the first zero byte.
        return QString::fromLatin1(input.ConsumeBytesAsString(input.ConsumeIntegralInRange(0, 30)).c_str());
    }
}

// Reads through GetValue, the same view the checks compare, so the model holds what the table
// showed rather than what was set.
Row currentRow(DbfTable &t)
{
    Row row;
    for (int i = 1; i <= t.FieldCount(); ++i)
        row.values.push_back(t.GetValue(i));
    row.deleted = t.Deleted();
    return row;
}

QString describe(const Row &row)
{
    QStringList parts;
    for (const QVariant &v : row.values)
        parts << v.toString();
    return parts.join(QLatin1Char('|')) + (row.deleted ? QStringLiteral(" *") : QString());
}

// Natural order (0) first, so Go(r) reaches record r regardless of any tag set before; then every
// tag is checked against the table.
void requireSameRows(DbfTable &t, const std::vector<Row> &model, const char *when)
{
    trace(QStringLiteral("Prüfung: %1 Sätze, Marken %2").arg(model.size()).arg(t.GetIndexNames().join(u',')));
    t.SetOrder(0);
    require(t.QueryRecCount() == model.size(), when,
            QStringLiteral("Satzanzahl %1 statt %2").arg(t.QueryRecCount()).arg(model.size()));
    for (quint32 r = 1; r <= model.size(); ++r) {
        t.Go(r);
        const Row row = currentRow(t);
        require(row.values == model[r - 1].values && row.deleted == model[r - 1].deleted, when,
                QStringLiteral("Satz %1: %2 statt %3").arg(r).arg(describe(row), describe(model[r - 1])));
    }
    checkTagsAgreeWithTable(t);
}

void reopen(DbfTable &t, bool exclusive)
{
    t.Close();
    t.setExclusive(exclusive);
    t.Open();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    MemoryFileSystem files;
    CreateOptions options;
    // Half the runs use 64, the others any size from 1 to 600.
    options.memoBlockSize = input.ConsumeBool() ? 64 : input.ConsumeIntegralInRange(1, 600);
    // About one run in sixteen enciphers the table.
    if (input.ConsumeIntegralInRange(0, 15) == 0)
        options.password = QStringLiteral("geheim");
    // Every opening of an enciphered table derives its key (PBKDF2): few reopens keep runs fast.
    int reopens = options.password.isEmpty() ? 64 : 1;
    const std::vector<FieldDef> fields = consumeFields(input);
    for (const FieldDef &f : fields)
        trace(QStringLiteral("Feld %1 %2 %3.%4")
                  .arg(f.name)
                  .arg(QChar::fromLatin1(f.type))
                  .arg(f.width)
                  .arg(f.decimals));
    try {
        DbfTable::CreateTable(kTable, fields, options, files);
    } catch (const EApolloError &) {
        return 0; // a structure the engine refuses to create
    }
    bool exclusive = input.ConsumeBool();
    DbfTable t(kFolder, QStringLiteral("t.dbf"), files);
    t.SetPassword(options.password);
    t.setExclusive(exclusive);
    t.Open();
    std::vector<Row> model;

    // At most 64 steps; the loop ends early when the input runs out.
    for (int step = 0; step < 64 && input.remaining_bytes() > 0; ++step) {
        switch (input.ConsumeIntegralInRange(0, 11)) {
        case 0:
        case 1:
            trace(QStringLiteral("AppendBlank"));
            t.AppendBlank();
            // The appended record is current, so its blank values become the new model row.
            model.push_back(currentRow(t));
            break;
        case 2:
        case 3:
        case 4: {
            if (t.Eof())
                break;
            const int field = input.ConsumeIntegralInRange(1, t.FieldCount());
            const QVariant value = consumeValue(input);
            // Read before SetValue, so that a refused value can be checked to have changed
            // nothing.
            const QVariant before = t.GetValue(field);
            trace(
                QStringLiteral("Satz %1: SetValue(%2, %3)").arg(t.RecNo()).arg(field).arg(value.toString()));
            try {
                t.SetValue(field, value);
            } catch (const EApolloError &) {
                require(t.GetValue(field) == before, "abgelehnter Wert hat das Feld verändert",
                        value.toString());
            }
            // Whether the value was taken or refused, the row now shown is the expectation; model
            // index RecNo() − 1 holds because record numbers match model positions.
            model[t.RecNo() - 1] = currentRow(t);
            break;
        }
        case 5:
            if (!t.Eof()) {
                trace(QStringLiteral("Satz %1: Delete").arg(t.RecNo()));
                t.Delete();
                model[t.RecNo() - 1].deleted = true;
            }
            break;
        case 6:
            if (!t.Eof()) {
                trace(QStringLiteral("Satz %1: Recall").arg(t.RecNo()));
                t.Recall();
                model[t.RecNo() - 1].deleted = false;
            }
            break;
        case 7: {
            // 0 and model.size() + 1 lie outside the records, so Go is also tried beyond both
            // ends.
            const quint32 to = input.ConsumeIntegralInRange<quint32>(0, quint32(model.size()) + 1);
            trace(QStringLiteral("Go(%1)").arg(to));
            t.Go(to);
            break;
        }
        case 8: {
            // With only three names, later calls meet tags that already exist; refused tags are
            // ignored.
            const QString tag = QStringLiteral("T%1").arg(input.ConsumeIntegralInRange(1, 3));
            const QString field = t.FieldName(input.ConsumeIntegralInRange(1, t.FieldCount()));
            const bool descending = input.ConsumeBool();
            trace(QStringLiteral("IndexTag(%1, %2, %3)").arg(tag, field).arg(descending));
            try {
                t.IndexTag(QString(), tag, field, 0, descending);
            } catch (const EApolloError &) {
            }
            break;
        }
        case 9:
            trace(QStringLiteral("Flush"));
            t.Flush();
            break;
        case 10:
            // Only exclusive openers pack; the model then drops deleted rows so its positions
            // shift like the record numbers.
            if (exclusive) {
                trace(QStringLiteral("Pack"));
                t.Pack();
                std::erase_if(model, [](const Row &row) { return row.deleted; });
            }
            break;
        default:
            // Post-decrement: a budget of 1 allows exactly one reopen here, after which this
            // choice does nothing.
            if (reopens-- <= 0)
                break;
            // The new mode also decides whether later Pack steps run.
            exclusive = input.ConsumeBool();
            trace(QStringLiteral("Schließen, öffnen %1").arg(exclusive ? "exklusiv" : "geteilt"));
            reopen(t, exclusive);
            requireSameRows(t, model, "Tabelle liest sich nach dem Schließen anders");
            break;
        }
    }
    // Checked once more before closing, then after a last reopen that happens whatever budget is
    // left.
    requireSameRows(t, model, "Tabelle zeigt andere Werte als geschrieben");
    reopen(t, exclusive);
    requireSameRows(t, model, "Tabelle liest sich nach dem Schließen anders");
    t.Close();
    return 0;
}
