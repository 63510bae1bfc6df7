/*
 * Checks that MessageRecorder answers requests with its set button and records them. It also
 * checks that a nested recorder hands requests back to the outer one when it goes out of scope.
 */
#include "platform/gui/MessageDialog.h"

#include <gtest/gtest.h>

using namespace kvt;

TEST(MessageDialog, RecorderAnswersAndRestoresThePreviousHandler)
{
    MessageRecorder outer(MessageButton::Ok);
    {
        MessageRecorder inner(MessageButton::No);
        // The inner No answer makes confirm return false; confirm asks with Yes and No buttons.
        EXPECT_FALSE(confirm(QStringLiteral("Wirklich speichern?")));
        ASSERT_EQ(inner.requests().size(), 1u);
        EXPECT_EQ(inner.requests()[0].kind, MessageKind::Confirmation);
        EXPECT_EQ(inner.requests()[0].buttons, MessageButton::Yes | MessageButton::No);
        inner.setAnswer(MessageButton::Yes);
        EXPECT_TRUE(confirm(QStringLiteral("Noch einmal?")));
    }
    // Once the inner recorder is destroyed, requests reach the outer one again.
    showError(QStringLiteral("Fehler"), QStringLiteral("Titel"));
    ASSERT_EQ(outer.requests().size(), 1u);
    EXPECT_EQ(outer.requests()[0].text, QStringLiteral("Fehler"));
    EXPECT_EQ(outer.requests()[0].caption, QStringLiteral("Titel"));
}
