#pragma once

// Who and where this process runs: the counterparts of Windows' GetComputerNameW and GetUserNameW.
// Both are read from the system on every call; neither raises.

#include <QString>

#include <optional>

namespace kvt::os {

// The machine's name as a workstation name: the first label of the host name ("praxis01" of
// "praxis01.klinik.local"), the name Windows derives its computer name from. Windows keeps that
// name to 15 characters; callers that need the limit cut it themselves. nullopt when the system
// cannot tell.
std::optional<QString> computerName();

// The login name of the user this process runs as (its effective user id), from the user
// database. nullopt when the id has no entry there (a container user, for instance).
std::optional<QString> userName();

} // namespace kvt::os
