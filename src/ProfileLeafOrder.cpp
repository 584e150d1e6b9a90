#include "ProfileLeafOrder.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

using Node = HierarchicalClusterNode;

// The profile every region below a node shares, by node; null where they
// differ. Children before parents, without recursion; a node with one child
// stands for that child.
std::unordered_map<const Node*, const std::vector<double>*> sharedProfiles(const Node& root) {
    std::vector<const Node*> preorder, pending{&root};
    while (!pending.empty()) {
        const Node* x = pending.back();
        pending.pop_back();
        preorder.push_back(x);
        for (const Node* child : {x->left, x->right})
            if (child != nullptr) pending.push_back(child);
    }
    std::unordered_map<const Node*, const std::vector<double>*> shared;
    shared.reserve(preorder.size());
    for (auto at = preorder.rbegin(); at != preorder.rend(); ++at) {
        const Node* x = *at;
        if (x->isLeaf()) {
            shared[x] = &x->expr;
            continue;
        }
        if (x->left == nullptr || x->right == nullptr) {
            shared[x] = shared.at(x->left != nullptr ? x->left : x->right);
            continue;
        }
        const std::vector<double>* left = shared.at(x->left);
        const std::vector<double>* right = shared.at(x->right);
        shared[x] = left != nullptr && right != nullptr && *left == *right ? left : nullptr;
    }
    return shared;
}

// One profile leaf: its node in the tree of profiles, the subtree of regions
// it stands for and the id of its first region. The region names are
// gathered only once the profiles are ordered, so that the orderer's tables
// are never held beside a copy of every name.
struct ProfileLeaf {
    Node* proxy;
    const Node* source;
    const std::vector<double>* profile;
    int firstId;
};

}  // namespace

void ProfileLeafOrder::reorder(OptimalLeafOrder& orderer, Distance::Type type, const HierarchicalClusterNode& root,
                               std::vector<std::string>& ordering) {
    auto shared = sharedProfiles(root);

    // The tree of profiles, top down: a node whose regions share a profile
    // becomes a profile leaf, any other inner node keeps its place.
    std::vector<std::unique_ptr<Node>> made;
    std::vector<ProfileLeaf> leaves;
    struct Step {
        const Node* source;
        Node* parent;
        bool isRight;
    };
    std::vector<Step> pending{{&root, nullptr, false}};
    while (!pending.empty()) {
        const Step s = pending.back();
        pending.pop_back();
        const Node* x = s.source;
        while ((x->left == nullptr) != (x->right == nullptr)) x = x->left != nullptr ? x->left : x->right;
        made.push_back(std::make_unique<Node>());
        Node* proxy = made.back().get();
        proxy->id = x->id;
        proxy->height = x->height;
        if (s.parent != nullptr) {
            (s.isRight ? s.parent->right : s.parent->left) = proxy;
            proxy->parent = s.parent;
        }
        if (const std::vector<double>* profile = shared.at(x)) {
            ProfileLeaf leaf{proxy, x, profile, std::numeric_limits<int>::max()};
            const std::string* first = nullptr;
            forEachLeaf(*x, [&leaf, &first](const Node& region) {
                if (first == nullptr || region.nodeName < *first) first = &region.nodeName;
                leaf.firstId = std::min(leaf.firstId, region.id);
            });
            proxy->nodeName = *first;
            leaves.push_back(leaf);
            continue;
        }
        pending.push_back({x->right, proxy, true});
        pending.push_back({x->left, proxy, false});
    }
    decltype(shared)().swap(shared);  // one entry per node of the tree: not kept beside the orderer's tables

    // Profile leaves numbered by the rank of their first region's id.
    std::sort(leaves.begin(), leaves.end(),
              [](const ProfileLeaf& a, const ProfileLeaf& b) { return a.firstId < b.firstId; });
    auto profiles = std::make_shared<std::vector<const std::vector<double>*>>();
    std::unordered_map<std::string_view, std::size_t> leafNamed;
    for (std::size_t r = 0; r < leaves.size(); ++r) {
        leaves[r].proxy->id = static_cast<int>(r);
        profiles->push_back(leaves[r].profile);
        leafNamed.emplace(leaves[r].proxy->nodeName, r);
    }

    orderer.setDist(leafDistances(type, std::move(profiles)));
    orderer.setHierarchicalClusterNode(made.front().get());
    std::vector<std::string> profileOrder;
    orderer.reorder(profileOrder);
    std::vector<std::string> regions;
    for (const std::string& first : profileOrder) {
        regions.clear();
        forEachLeaf(*leaves[leafNamed.at(first)].source,
                    [&regions](const Node& region) { regions.push_back(region.nodeName); });
        std::sort(regions.begin(), regions.end());
        ordering.insert(ordering.end(), std::make_move_iterator(regions.begin()), std::make_move_iterator(regions.end()));
    }
}
