/*
 * Checks a table created with a password. Without the password the file opens and reports its
 * record count, but records can be neither added nor read, and a wrong password gets its own
 * message. Plain text reaches none of the table, memo or index files, and values still decipher
 * after an index order change and after a Pack.
 */
#include "DbfTestSupport.h"
#include "platform/rtl/Exceptions.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace kvt::dbf;
using namespace kvt::dbf::test;

TEST(DbfCipher, EncryptedTableNeedsItsPassword)
{
    TableFolder folder;
    CreateOptions options;
    options.password = QStringLiteral("XTNqrsKB");
    const QString file = folder.createPeople(QStringLiteral("geheim.dbf"), options);
    {
        auto t = folder.open(QStringLiteral("geheim.dbf"));
        EXPECT_TRUE(t->IsEncrypted(0));
        // Appending is refused until the password has been set.
        EXPECT_THROW(t->AppendBlank(), EApolloError);
        t->SetPassword(QStringLiteral("XTNqrsKB"));
        for (int i = 1; i <= 3; ++i)
            addPerson(*t, QStringLiteral("Geheimname%1").arg(i), i, 0, true, QDate(2000, 1, i),
                      QStringLiteral("Geheime Notiz %1").arg(i));
        t->IndexTag(QString(), QStringLiteral("NAME"), QStringLiteral("NAME"), 0, true);
        t->Go(2);
        t->Delete();
        t->Close();
    }
    // Every name and memo contains "Geheim", so finding those bytes in any of the three files
    // would mean plain text was stored.
    for (const QString &name :
         {QStringLiteral("geheim.dbf"), QStringLiteral("geheim.fpt"), QStringLiteral("geheim.kvx")})
        EXPECT_FALSE(kvt::readFileBytes(folder.path(name)).contains("Geheim")) << name.toStdString();

    // Opening works without the password; reading does not.
    auto t = folder.open(QStringLiteral("geheim.dbf"));
    EXPECT_TRUE(t->IsEncrypted());
    EXPECT_EQ(t->QueryRecCount(), 3u);
    EXPECT_THROW(t->GetValue("NAME"), EApolloError);
    t->SetPassword(QStringLiteral("falsch"));
    try {
        t->GetValue("NAME");
        ADD_FAILURE() << "read with a wrong password";
    } catch (const EApolloError &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("Kennwort"))) << e.what();
    }
    t->SetPassword(QStringLiteral("XTNqrsKB"));
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("Geheimname1"));
    EXPECT_EQ(t->GetValue("NOTIZ").toString(), QStringLiteral("Geheime Notiz 1"));
    // The NAME tag was made descending (last argument true), so its top is Geheimname3, read back
    // deciphered.
    t->SetOrder(t->TagArea(QStringLiteral("NAME")));
    t->GoTop();
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("Geheimname3"));
    t->Close();
    // Pack runs on the table reopened exclusively. Record 2 was deleted, so the former record 3 is
    // moved to the end and must decipher there.
    t->setExclusive(true);
    t->Open();
    t->Pack(); // moved records are enciphered under their new number
    t->GoBottom();
    EXPECT_EQ(t->GetValue("NAME").toString(), QStringLiteral("Geheimname3"));
    EXPECT_EQ(t->GetValue("NOTIZ").toString(), QStringLiteral("Geheime Notiz 3"));
}
