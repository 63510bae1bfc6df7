#pragma once

// TStringList: an ordered list of texts with change events, name=value access, CR LF text form and
// files in the ANSI code page.
//
// OnChanging fires before and OnChange after every change of the content. Between BeginUpdate and
// the matching EndUpdate neither fires for single changes; instead the first BeginUpdate fires
// OnChanging and the last EndUpdate fires OnChange (also when nothing changed, as the platform does).
// IndexOf and the name lookups compare without regard to case unless CaseSensitive is set.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

using TNotifyEvent = std::function<void(QObject *sender)>;

class TStringList : public QObject
{
public:
    explicit TStringList(QObject *owner = nullptr);
    explicit TStringList(const QStringList &items, QObject *owner = nullptr);
    ~TStringList() override;

    int Count() const { return int(FItems.size()); }
    // Raise EListError "Listenindex überschreitet das Maximum (n)" for an index out of range.
    const QString &Strings(int index) const;
    void setStrings(int index, const QString &value);
    const QString &operator[](int index) const { return Strings(index); }

    int Add(const QString &text);
    void Append(const QString &text) { Add(text); }
    void AddStrings(const QStringList &items);
    void Insert(int index, const QString &text); // index == Count appends
    void Delete(int index);
    void Clear();
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    void Sort(); // by the same comparison as IndexOf
    void Assign(const TStringList &source);
    void Assign(const QStringList &source);

    int IndexOf(const QString &text) const;
    bool CaseSensitive() const { return FCaseSensitive; }
    void setCaseSensitive(bool value) { FCaseSensitive = value; }

    // name=value lines. Values(name) is empty when no line has that name; setValues with an empty
    // value deletes the line, otherwise it replaces the first line of that name or appends one.
    QChar NameValueSeparator() const { return FNameValueSeparator; }
    void setNameValueSeparator(QChar value) { FNameValueSeparator = value; }
    QString Names(int index) const;
    QString ValueFromIndex(int index) const;
    QString Values(const QString &name) const;
    void setValues(const QString &name, const QString &value);
    int IndexOfName(const QString &name) const;

    // Every line followed by CR LF. setText splits at CR LF, CR and LF; a final break adds no line.
    QString Text() const;
    void setText(const QString &text);

    // Delimited form: items joined by Delimiter; an item holding the delimiter, the quote character,
    // a blank or a control character is quoted (QuoteChar doubled inside). setDelimitedText splits
    // at Delimiter and, unless StrictDelimiter, also at blanks and control characters outside quotes.
    QChar Delimiter() const { return FDelimiter; }
    void setDelimiter(QChar value) { FDelimiter = value; }
    QChar QuoteChar() const { return FQuoteChar; }
    void setQuoteChar(QChar value) { FQuoteChar = value; }
    bool StrictDelimiter() const { return FStrictDelimiter; }
    void setStrictDelimiter(bool value) { FStrictDelimiter = value; }
    QString DelimitedText() const;
    void setDelimitedText(const QString &text);
    QString CommaText() const;              // DelimitedText with ',' and '"'
    void setCommaText(const QString &text); // likewise

    // Files: read with byte-order-mark detection (ANSI without one), written in the ANSI code page
    // without mark, each line ended by CR LF, atomically (write aside, then rename).
    void LoadFromFile(const QString &fileName);
    void SaveToFile(const QString &fileName) const;

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    const TNotifyEvent &OnChange() const { return FOnChange; }
    void setOnChange(TNotifyEvent handler) { FOnChange = std::move(handler); }
    const TNotifyEvent &OnChanging() const { return FOnChanging; }
    void setOnChanging(TNotifyEvent handler) { FOnChanging = std::move(handler); }

    const QStringList &toQStringList() const { return FItems; }

private:
    void checkIndex(int index) const;
    void changing();
    void changed();
    Qt::CaseSensitivity caseSensitivity() const;

    QStringList FItems;
    bool FCaseSensitive = false;
    QChar FNameValueSeparator = QLatin1Char('=');
    QChar FDelimiter = QLatin1Char(',');
    QChar FQuoteChar = QLatin1Char('"');
    bool FStrictDelimiter = false;
    int FUpdateCount = 0;
    TNotifyEvent FOnChange;
    TNotifyEvent FOnChanging;
};
