// xBase expressions: any text compiled against a table of every field type and evaluated on
// every record, as EvalString, as a filter and as an index key. Compiling may refuse with
// EApolloError; an expression that compiled must evaluate to the type it compiled to, and a
// character expression never gives more characters than its known width (index keys would be cut).
// Input: the expression as UTF-8.

#include "platform/dbf/fuzz/FuzzTables.h"

#include <cstdint>

namespace {

using namespace kvt::dbf;
using namespace kvt::dbf::fuzz;

const MemoryFileSystem &sample()
{
    static MemoryFileSystem files;
    static const bool made = (createSampleTable(files), true);
    (void)made;
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    MemoryFileSystem files;
    for (const QString &name : sample().fileNames())
        files.setContent(name, sample().content(name));
    DbfTable t(kFolder, QStringLiteral("t.dbf"), files);
    t.setExclusive(true);
    t.Open();

    Expression expression;
    try {
        expression = t.Compile(text);
    } catch (const EApolloError &) {
        return 0;
    }
    for (t.GoTop(); !t.Eof(); t.Skip(1)) {
        XValue value;
        try {
            value = t.Evaluate(text);
            t.EvalString(text);
        } catch (const EApolloError &) {
            continue; // a run-time error of this record (a date out of range, for instance)
        }
        require(value.type == expression.type(), "Ausdruck liefert einen anderen Typ als übersetzt", text);
        if (value.type == XType::Character && expression.charWidth() >= 1)
            require(value.text.size() <= expression.charWidth(),
                    "Ausdruck liefert mehr Zeichen als seine Breite",
                    text + QStringLiteral(" → ") + value.text);
    }
    try {
        t.SetFilter(text);
        for (t.GoTop(); !t.Eof(); t.Skip(1))
            t.RecNo();
        t.SetFilter(QString());
    } catch (const EApolloError &) {
        t.SetFilter(QString());
    }
    try {
        const int tag = t.IndexTag(QString(), QStringLiteral("FUZZ"), text, 0, false);
        t.SetOrder(tag);
        t.Seek(QStringLiteral("Müller"));
        checkTagsAgreeWithTable(t);
    } catch (const EApolloError &) {
    }
    t.Close();
    return 0;
}
