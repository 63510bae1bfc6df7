#pragma once

// The connect dialog of the data-access layer, used only as a source of labels, lists and the
// provider's connect-dialog service; it never shows a window of its own.

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class TStringList;
class TUniConnection;
class TUniProvider;

// What the connect dialog offers for one provider.
class TConnectDialogService
{
public:
    explicit TConnectDialogService(const TUniProvider &provider) : FProvider(provider) {}

    bool UsernameEnabled() const;
    bool PasswordEnabled() const;
    bool ServerEnabled() const;
    bool DatabaseEnabled() const;
    bool PortEnabled() const;
    // No provider keeps a history of database names.
    bool UseDatabaseHistory() const { return false; }
    // The database to open when connecting only to list the databases.
    QString GetDefaultDatabase() const;
    void GetServerList(QStringList &list) const;

private:
    const TUniProvider &FProvider;
};

class TUniConnectDialog : public QObject
{
public:
    explicit TUniConnectDialog(QObject *owner = nullptr);

    TUniConnection *Connection() const { return FConnection; }
    void setConnection(TUniConnection *value) { FConnection = value; }

    // Label set and texts (the German defaults of the layer; forms replace them).
    QString ProviderLabel() const { return FProviderLabel; }
    void setProviderLabel(const QString &value) { FProviderLabel = value; }
    QString UsernameLabel() const { return FUsernameLabel; }
    void setUsernameLabel(const QString &value) { FUsernameLabel = value; }
    QString PasswordLabel() const { return FPasswordLabel; }
    void setPasswordLabel(const QString &value) { FPasswordLabel = value; }
    QString ServerLabel() const { return FServerLabel; }
    void setServerLabel(const QString &value) { FServerLabel = value; }
    QString PortLabel() const { return FPortLabel; }
    void setPortLabel(const QString &value) { FPortLabel = value; }
    QString DatabaseLabel() const { return FDatabaseLabel; }
    void setDatabaseLabel(const QString &value) { FDatabaseLabel = value; }
    QString Caption() const { return FCaption; }
    void setCaption(const QString &value) { FCaption = value; }
    QString ConnectButton() const { return FConnectButton; }
    void setConnectButton(const QString &value) { FConnectButton = value; }
    QString CancelButton() const { return FCancelButton; }
    void setCancelButton(const QString &value) { FCancelButton = value; }
    int Retries() const { return FRetries; }
    void setRetries(int value) { FRetries = value; }

    // The servers the connection's provider knows on this machine; empty without a provider.
    void GetServerList(QStringList &list) const;
    void GetServerList(TStringList &list) const;

private:
    TUniConnection *FConnection = nullptr;
    QString FProviderLabel = QStringLiteral("Provider");
    QString FUsernameLabel = QStringLiteral("Benutzername");
    QString FPasswordLabel = QStringLiteral("Passwort");
    QString FServerLabel = QStringLiteral("Server");
    QString FPortLabel = QStringLiteral("Port");
    QString FDatabaseLabel = QStringLiteral("Datenbank");
    QString FCaption = QStringLiteral("Verbinden");
    QString FConnectButton = QStringLiteral("Verbinden");
    QString FCancelButton = QStringLiteral("Abbrechen");
    int FRetries = 3;
};

class TUniConnectDialogUtils
{
public:
    // The service of the provider of the dialog's connection; raises EUniError when the dialog
    // has no connection or its provider is not registered.
    static std::unique_ptr<TConnectDialogService> GetConnectDialogService(const TUniConnectDialog &dialog);
    // No provider keeps a database history: items stay as they are.
    static void LoadDatabaseListFromRegistry(const TUniConnectDialog &dialog, QStringList &items);
    static void LoadDatabaseListFromRegistry(const TUniConnectDialog &dialog, TStringList &items);
};
