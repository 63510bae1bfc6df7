/*
 * Keeps a statement's named parameters and extracts ':name' markers from SQL text. parseParameters
 * scans the text once: it copies quoted strings, bracketed or quoted identifiers and comments
 * unchanged, turns every other ':name' into '?', and records the names in order. TParams::setNames
 * then rebuilds the parameter list from those names, with one entry per distinct name, and carries
 * over the values of old entries whose names stay.
 */
#include "platform/sql/UniParams.h"

#include "platform/rtl/Exceptions.h"

TParam *TParams::FindParam(const QString &name) const
{
    for (const auto &param : FItems) {
        // The comparison ignores case, and the first match is returned.
        if (param->Name().compare(name, Qt::CaseInsensitive) == 0)
            return param.get();
    }
    return nullptr;
}

TParam *TParams::ParamByName(const QString &name) const
{
    TParam *param = FindParam(name);
    if (!param)
        throw EDatabaseError(QStringLiteral("Parameter '%1' nicht gefunden").arg(name));
    return param;
}

void TParams::setNames(const QStringList &names)
{
    std::vector<std::unique_ptr<TParam>> items;
    for (const QString &name : names) {
        // Names that differ only in case count as one, and the first spelling is kept: ':Id'
        // followed by ':id' gives a single parameter 'Id'.
        bool seen = false;
        for (const auto &item : items)
            seen = seen || item->Name().compare(name, Qt::CaseInsensitive) == 0;
        if (seen)
            continue;
        auto param = std::make_unique<TParam>(name);
        // The old list is still in FItems until the end, so a value survives under any case of its
        // name.
        if (TParam *old = FindParam(name))
            param->setValue(old->Value());
        items.push_back(std::move(param));
    }
    // Parameters whose names no longer occur are dropped together with their values.
    FItems = std::move(items);
}

namespace kvt::sql {

namespace {

bool isNameStart(QChar ch)
{
    return ch.isLetter() || ch == QLatin1Char('_');
}

bool isNamePart(QChar ch)
{
    return ch.isLetterOrNumber() || ch == QLatin1Char('_');
}

} // namespace

ParsedStatement parseParameters(const QString &sql)
{
    ParsedStatement result;
    result.sql.reserve(sql.size());
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar ch = sql[i];
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"') || ch == QLatin1Char('`') ||
            ch == QLatin1Char('[')) {
            const QChar close = ch == QLatin1Char('[') ? QLatin1Char(']') : ch;
            qsizetype end = i + 1;
            while (end < n && sql[end] != close) {
                // Inside single quotes a backslash skips the next character, so \' does not end
                // the string. The other quote kinds end at the first closing character.
                if (sql[end] == QLatin1Char('\\') && ch == QLatin1Char('\''))
                    ++end;
                ++end;
            }
            // An unterminated quote copies the rest of the text: end stops at n, and mid clamps
            // the length to what is left.
            result.sql += sql.mid(i, end + 1 - i);
            i = end + 1;
        } else if (ch == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            // A line comment runs up to the newline, which the next pass copies as an ordinary
            // character.
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = end < 0 ? n : end;
            result.sql += sql.mid(i, stop - i);
            i = stop;
        } else if (ch == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            // An unterminated block comment runs to the end of the text.
            const qsizetype stop = end < 0 ? n : end + 2;
            result.sql += sql.mid(i, stop - i);
            i = stop;
        } else if (ch == QLatin1Char(':') && i + 1 < n && isNameStart(sql[i + 1]) &&
                   (i == 0 || sql[i - 1] != QLatin1Char(':'))) {
            qsizetype end = i + 1;
            while (end < n && isNamePart(sql[end]))
                ++end;
            // Every occurrence is recorded, so ':a = :a' gives the occurrences [a, a] and two '?'.
            result.occurrences << sql.mid(i + 1, end - i - 1);
            result.sql += QLatin1Char('?');
            i = end;
        } else {
            result.sql += ch;
            ++i;
        }
    }
    return result;
}

} // namespace kvt::sql
