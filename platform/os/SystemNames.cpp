/*
 * Reads host and user names from the C library on each call, giving nullopt instead of an error.
 */
#include "platform/os/SystemNames.h"

#include <cerrno>
#include <climits>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kvt::os {

std::optional<QString> computerName()
{
    char buffer[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating NUL even when the name is
    // cut.
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return std::nullopt;
    const QString name = QString::fromLocal8Bit(buffer).section(QLatin1Char('.'), 0, 0);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<QString> userName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it suggests no size. The buffer then starts at 4096 and doubles on
    // ERANGE up to 1 MiB, after which the error ends in nullopt.
    if (size <= 0)
        size = 4096;
    std::vector<char> buffer(size_t(size), '\0');
    passwd entry{};
    passwd *found = nullptr;
    int error = 0;
    // A user database with long entries (many groups in NSS modules) asks for a larger buffer.
    while ((error = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (size_t(1) << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found || !found->pw_name || !*found->pw_name)
        return std::nullopt;
    return QString::fromLocal8Bit(found->pw_name);
}

} // namespace kvt::os
