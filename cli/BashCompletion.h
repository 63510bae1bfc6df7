#pragma once

// The bash completion script of kvt, made from the command table (kvt --bash-completion). It is
// installed as share/bash-completion/completions/kvt, where bash-completion loads it on demand.

#include <QString>

namespace kvt::cli {

QString bashCompletionScript();

} // namespace kvt::cli
