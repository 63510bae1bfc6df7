/*
 * Forwards the connect dialog's questions to a provider: TConnectDialogService answers from the
 * TUniProvider it was built with, and TUniConnectDialog finds the provider of its current
 * connection through TUniUtils.
 */
#include "platform/sql/ConnectDialog.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/sql/UniConnection.h"
#include "platform/sql/UniProvider.h"

// Each query forwards to the provider held by reference, not by copy.
bool TConnectDialogService::UsernameEnabled() const
{
    return FProvider.UsernameEnabled();
}

bool TConnectDialogService::PasswordEnabled() const
{
    return FProvider.PasswordEnabled();
}

bool TConnectDialogService::ServerEnabled() const
{
    return FProvider.ServerEnabled();
}

bool TConnectDialogService::DatabaseEnabled() const
{
    return FProvider.DatabaseEnabled();
}

bool TConnectDialogService::PortEnabled() const
{
    return FProvider.PortEnabled();
}

QString TConnectDialogService::GetDefaultDatabase() const
{
    return FProvider.DefaultDatabase();
}

void TConnectDialogService::GetServerList(QStringList &list) const
{
    list = FProvider.ServerList();
}

TUniConnectDialog::TUniConnectDialog(QObject *owner) : QObject(owner) {}

void TUniConnectDialog::GetServerList(QStringList &list) const
{
    // Cleared first, so without a connection or a provider the caller gets an empty list rather
    // than its old content.
    list.clear();
    if (!FConnection || !TUniUtils::CanGetProvider(*FConnection))
        return;
    list = TUniUtils::GetProvider(*FConnection).ServerList();
}

void TUniConnectDialog::GetServerList(TStringList &list) const
{
    QStringList servers;
    GetServerList(servers);
    // Goes through the QStringList overload, so both overloads yield the same servers.
    list.Assign(servers);
}

std::unique_ptr<TConnectDialogService>
TUniConnectDialogUtils::GetConnectDialogService(const TUniConnectDialog &dialog)
{
    // Checked here, before GetProvider is asked for a provider.
    if (!dialog.Connection())
        throw EUniError(QStringLiteral("Der Verbindungsdialog hat keine Verbindung"));
    return std::make_unique<TConnectDialogService>(TUniUtils::GetProvider(*dialog.Connection()));
}

void TUniConnectDialogUtils::LoadDatabaseListFromRegistry(const TUniConnectDialog &, QStringList &) {}

void TUniConnectDialogUtils::LoadDatabaseListFromRegistry(const TUniConnectDialog &, TStringList &) {}
