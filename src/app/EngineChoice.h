#ifndef ENGINECHOICE_H
#define ENGINECHOICE_H

#include <memory>

#include "cluster/ClusterEngine.h"

// The engine of a run on the run's pool, chosen from --fast: the exact engine
// (ExactEngine) or the fast one (FastEngine). The tie comparison makes the other.
struct EngineChoice {
    static std::unique_ptr<ClusterEngine> make(bool fast, const ThreadPool& parallel);
};

#endif
