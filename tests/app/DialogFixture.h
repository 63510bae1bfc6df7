#pragma once

// A connection dialog on a program file of its own in a temporary folder, with every message box
// recorded, and helpers that act on the dialog's components the way the user does.

#include "app/U_TForm_sql_settings.h"
#include "platform/gui/MessageDialog.h"
#include "platform/rtl/AnsiText.h"
#include "tests/support/TestDatabase.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <memory>

namespace kvt::test {

inline QByteArray le32(quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    return QByteArray(bytes, 4);
}

// The stored settings text as the dialog writes it.
inline QString settingsText(const QString &provider, const QString &user, const QString &server,
                            const QString &database, int port)
{
    return QStringLiteral("[CONNECTION]\r\nPROVIDERNAME=%1\r\nUSERNAME=%2\r\nSERVER=%3\r\nDATABASE=%"
                          "4\r\nPORT=%5\r\n\r\n")
        .arg(provider, user, server, database)
        .arg(port);
}

inline QByteArray trailer(const QString &text)
{
    const QByteArray bytes = kvt::toAnsi(text);
    return bytes + le32(quint32(bytes.size() + 4));
}

class DialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        program = dir.filePath(QStringLiteral("verbinto"));
        writeProgram({});
    }

    // The program file: some bytes of "code", the fresh build's four zero bytes, then trailers.
    void writeProgram(const QByteArray &trailers)
    {
        kvt::writeFileBytes(program, QByteArray("\x7F"
                                                "ELF program code",
                                                17) +
                                         le32(0) + trailers);
    }

    // A dialog as setSQLServerSettings prepares it, without the modal run.
    std::unique_ptr<TForm_sql_settings> openDialog()
    {
        auto dialog = createForm<TForm_sql_settings>(nullptr, program);
        dialog->setRestartHandler([this](const QString &file) { restarted << file; });
        dialog->SetEditMode(false);
        return dialog;
    }

    static void pickProvider(TForm_sql_settings &dialog, const QString &provider)
    {
        const int index = dialog.edProvider->findText(provider);
        ASSERT_GE(index, 0) << provider.toStdString();
        dialog.edProvider->setCurrentIndex(index);
        emit dialog.edProvider->activated(index);
    }

    // Types into the inputs (edits raise their change event; combo boxes as typed text).
    static void typeInputs(TForm_sql_settings &dialog, const QString &user, const QString &password,
                           const QString &server, const QString &port, const QString &database)
    {
        dialog.edUserName->setText(user);
        dialog.edPassword->setText(password);
        typeInto(*dialog.edServer, server);
        dialog.edPort->setText(port);
        typeInto(*dialog.edDatabase, database);
    }

    static void typeInto(TComboBox &combo, const QString &text)
    {
        combo.setEditText(text);
        emit combo.lineEdit()->textEdited(text);
    }

    void typeMariaDb(TForm_sql_settings &dialog, const MySqlConfig &db, const QString &password)
    {
        pickProvider(dialog, QStringLiteral("MySQL"));
        typeInputs(dialog, db.user, password, db.host, QString::number(db.port), db.database);
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const kvt::MessageRequest &request : messages.requests())
            texts << request.text;
        return texts;
    }

    static QStringList marks(const TForm_sql_settings &dialog)
    {
        QStringList result;
        for (int row = 0; row < dialog.ListView1->ItemCount(); ++row)
            result << dialog.ListView1->SubItem(row, 1);
        return result;
    }

    QTemporaryDir dir;
    QString program;
    QStringList restarted;
    kvt::MessageRecorder messages;
};

} // namespace kvt::test
