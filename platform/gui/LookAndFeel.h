#pragma once

// Stand-ins for the controller that gives all editors one look and for the localizer that loads
// translated control texts from a language file. Qt draws every control in the application style,
// so the controller only records its kind; the localizer only records what it was given.

#include <QObject>
#include <QString>

enum class TLookAndFeelKind : quint8
{
    lfFlat = 0,
    lfStandard = 1,
    lfUltraFlat = 2,
    lfOffice11 = 3
};

class TLookAndFeelController : public QObject
{
public:
    explicit TLookAndFeelController(QObject *owner = nullptr, const QString &name = QString());
    TLookAndFeelKind Kind() const { return FKind; }
    void setKind(TLookAndFeelKind kind) { FKind = kind; }

private:
    TLookAndFeelKind FKind = TLookAndFeelKind::lfFlat;
};

class TLocalizer : public QObject
{
public:
    explicit TLocalizer(QObject *owner = nullptr, const QString &name = QString());
    bool Active() const { return FActive; }
    void setActive(bool active) { FActive = active; }
    const QString &FileName() const { return FFileName; }
    void setFileName(const QString &fileName) { FFileName = fileName; }
    int Locale() const { return FLocale; }
    void setLocale(int locale) { FLocale = locale; }

private:
    bool FActive = false;
    QString FFileName;
    int FLocale = 0;
};
