/*
 * Turns the fast flag into a concrete engine on the pool, owned by the caller.
 */
#include "app/EngineChoice.h"

#include "cluster/exact/ExactEngine.h"
#include "cluster/fast/FastEngine.h"

std::unique_ptr<ClusterEngine> EngineChoice::make(bool fast, const ThreadPool& parallel) {
    if (fast) return std::make_unique<FastEngine>(parallel);
    return std::make_unique<ExactEngine>(parallel);
}
