/*
 * Feeds splitShellWords a table of strings covering blanks, both quote kinds, backslash escapes,
 * empty quoted words and an unclosed quote.
 */
#include "platform/os/Shell.h"

#include <gtest/gtest.h>

using kvt::os::splitShellWords;

namespace {

TEST(Shell, SplitsParametersLikeAShell)
{
    // Single quotes keep backslashes, double quotes and $ literally. Inside double quotes a
    // backslash escapes only a quote or a backslash, so "C:\Daten" keeps its backslash. An
    // unclosed quote runs to the end of the text, and $HOME and *.txt are not expanded.
    const struct
    {
        const char *text;
        QStringList words;
    } cases[] = {
        {"", {}},
        {"  a   b  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"'x \"y\" $z' w", {"x \"y\" $z", "w"}},
        {"\"q\\\"uote\\\\\" \"C:\\Daten\"", {"q\"uote\\", "C:\\Daten"}},
        {"a\\ b", {"a b"}},
        {"\"\" ''", {"", ""}},
        {"pre\"mid dle\"post", {"premid dlepost"}},
        {"$HOME *.txt", {"$HOME", "*.txt"}},
        {"'open", {"open"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(splitShellWords(QString::fromUtf8(c.text)), c.words) << c.text;
}

} // namespace
