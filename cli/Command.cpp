/*
 * Keeps the command table in one function-local static vector, which GroupRegistration
 * constructors fill and commandGroups and findGroup read. The local static is built on first use,
 * so registrations made from static objects in other files work in any initialisation order. Each
 * insertion keeps the groups sorted by spec.order.
 */
#include "cli/Command.h"

#include <algorithm>

namespace kvt::cli {

namespace {

std::vector<CommandGroup> &registry()
{
    static std::vector<CommandGroup> groups;
    return groups;
}

} // namespace

const CommandSpec *CommandGroup::single() const
{
    // A group counts as one command only if it has exactly one command and that command has one
    // word.
    if (commands.size() == 1 && commands.front().words.size() == 1)
        return &commands.front();
    return nullptr;
}

const CommandSpec *CommandGroup::find(const QString &word) const
{
    for (const CommandSpec &command : commands)
        if (command.words.size() == 2 && command.words[1] == word)
            return &command;
    return nullptr;
}

const std::vector<CommandGroup> &commandGroups()
{
    return registry();
}

const CommandGroup *findGroup(const QString &name)
{
    for (const CommandGroup &group : registry())
        if (group.spec.name == name)
            return &group;
    return nullptr;
}

GroupRegistration::GroupRegistration(GroupSpec group, std::vector<CommandSpec> commands)
{
    std::vector<CommandGroup> &groups = registry();
    const int order = group.order;
    // The new group goes before the first group with a larger order, so groups with equal orders
    // stay in registration order. With orders 10 and 20 present, a new 20 lands after the existing
    // 20.
    const auto at = std::find_if(groups.begin(), groups.end(),
                                 [order](const CommandGroup &other) { return other.spec.order > order; });
    groups.insert(at, CommandGroup{std::move(group), std::move(commands)});
}

} // namespace kvt::cli
