#include "cluster/fast/ProfileLeafOrder.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>

namespace {

using Node = HierarchicalClusterNode;

// The tree in preorder, each node with the places of its children (none for
// a missing child) and the profile every region below it shares (null where
// they differ), without recursion; a node with one child stands for that
// child. Children come after their parent, so the profiles are found from
// the end.
struct Place {
    const Node* node;
    std::size_t left, right;
    const std::vector<double>* shared = nullptr;
};
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

std::vector<Place> sharedProfiles(const Node& root) {
    std::vector<Place> places;
    places.reserve(2 * static_cast<std::size_t>(std::max(root.size, 1)));
    struct Pending {
        const Node* node;
        std::size_t parent;
        bool isRight;
    };
    std::vector<Pending> pending{{&root, none, false}};
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        if (next.parent != none) (next.isRight ? places[next.parent].right : places[next.parent].left) = places.size();
        places.push_back({next.node, none, none});
        const std::size_t at = places.size() - 1;
        if (next.node->right != nullptr) pending.push_back({next.node->right, at, true});
        if (next.node->left != nullptr) pending.push_back({next.node->left, at, false});
    }
    for (std::size_t i = places.size(); i-- > 0;) {
        Place& x = places[i];
        if (x.node->isLeaf())
            x.shared = &x.node->expr;
        else if (x.left == none || x.right == none)
            x.shared = places[x.left != none ? x.left : x.right].shared;
        else {
            const std::vector<double>* left = places[x.left].shared;
            const std::vector<double>* right = places[x.right].shared;
            x.shared = left != nullptr && right != nullptr && *left == *right ? left : nullptr;
        }
    }
    return places;
}

// One profile leaf: its node in the tree of profiles, the subtree of regions
// it stands for and the id of its first region. The regions are gathered
// only once the profiles are ordered, so that the orderer's tables are never
// held beside a list of every region.
struct ProfileLeaf {
    Node* proxy;
    const Node* source;
    const std::vector<double>* profile;
    int firstId;
};

// The orderer's limit lowered to at most most for as long as it lives, then
// given back (a failure included).
class LimitWithin {
public:
    LimitWithin(OptimalLeafOrder& ordering, std::size_t most) : orderer(ordering), before(ordering.optimalUpTo()) {
        orderer.setOptimalUpTo(std::min(before, most));
    }
    ~LimitWithin() { orderer.setOptimalUpTo(before); }
    LimitWithin(const LimitWithin&) = delete;
    LimitWithin& operator=(const LimitWithin&) = delete;

private:
    OptimalLeafOrder& orderer;
    std::size_t before;
};

}  // namespace

std::size_t ProfileLeafOrder::leafCount(const HierarchicalClusterNode& root) {
    const std::vector<Place> places = sharedProfiles(root);
    std::size_t leaves = 0;
    std::vector<std::size_t> pending{0};
    while (!pending.empty()) {
        const std::size_t at = pending.back();
        pending.pop_back();
        if (places[at].shared != nullptr) {
            ++leaves;
            continue;
        }
        for (const std::size_t child : {places[at].left, places[at].right})
            if (child != none) pending.push_back(child);
    }
    return leaves;
}

OptimalLeafOrder::Way ProfileLeafOrder::reorder(OptimalLeafOrder& orderer, Distance::Type type,
                                                const HierarchicalClusterNode& root, LeafOrder& ordering,
                                                std::size_t optimalUpTo) {
    std::vector<Place> places = sharedProfiles(root);

    // The tree of profiles, top down: a node whose regions share a profile
    // becomes a profile leaf, any other inner node keeps its place.
    std::vector<std::unique_ptr<Node>> made;
    std::vector<ProfileLeaf> leaves;
    struct Step {
        std::size_t source;
        Node* parent;
        bool isRight;
    };
    std::vector<Step> pending{{0, nullptr, false}};
    while (!pending.empty()) {
        const Step s = pending.back();
        pending.pop_back();
        std::size_t at = s.source;
        while ((places[at].left == none) != (places[at].right == none))
            at = places[at].left != none ? places[at].left : places[at].right;
        const Node* x = places[at].node;
        made.push_back(std::make_unique<Node>());
        Node* proxy = made.back().get();
        proxy->id = x->id;
        proxy->height = x->height;
        if (s.parent != nullptr) {
            (s.isRight ? s.parent->right : s.parent->left) = proxy;
            proxy->parent = s.parent;
        }
        if (const std::vector<double>* profile = places[at].shared) {
            ProfileLeaf leaf{proxy, x, profile, std::numeric_limits<int>::max()};
            forEachLeaf(*x, [&leaf](const Node& region) { leaf.firstId = std::min(leaf.firstId, region.id); });
            leaves.push_back(leaf);
            continue;
        }
        pending.push_back({places[at].right, proxy, true});
        pending.push_back({places[at].left, proxy, false});
    }
    std::vector<Place>().swap(places);  // one entry per node of the tree: not kept beside the orderer's tables

    // Profile leaves numbered by the rank of their first region's id.
    std::sort(leaves.begin(), leaves.end(),
              [](const ProfileLeaf& a, const ProfileLeaf& b) { return a.firstId < b.firstId; });
    // A proxy's id is its leaf's place in leaves: the ordered proxies lead
    // back to their regions without a look-up.
    auto profiles = std::make_shared<std::vector<const std::vector<double>*>>();
    for (std::size_t r = 0; r < leaves.size(); ++r) {
        leaves[r].proxy->id = static_cast<int>(r);
        profiles->push_back(leaves[r].profile);
    }

    orderer.setDist(leafDistances(type, std::move(profiles)));
    orderer.setHierarchicalClusterNode(made.front().get());
    LeafOrder profileOrder;
    OptimalLeafOrder::Way way;
    {
        const LimitWithin limit(orderer, optimalUpTo);
        way = orderer.reorder(profileOrder);
    }
    LeafOrder regions;
    for (const Node* proxy : profileOrder) {
        regions.clear();
        forEachLeaf(*leaves[static_cast<std::size_t>(proxy->id)].source,
                    [&regions](const Node& region) { regions.push_back(&region); });
        std::sort(regions.begin(), regions.end(),
                  [](const Node* a, const Node* b) { return a->nodeName < b->nodeName; });
        ordering.insert(ordering.end(), regions.begin(), regions.end());
    }
    return way;
}
