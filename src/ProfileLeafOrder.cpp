#include "ProfileLeafOrder.h"

#include <algorithm>
#include <cstddef>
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

// One profile leaf: the subtree it stands for, its regions in name order and
// the id of the first.
struct ProfileLeaf {
    Node* proxy;
    const std::vector<double>* profile;
    std::vector<std::string> regions;
    int firstId;
};

}  // namespace

void ProfileLeafOrder::reorder(OptimalLeafOrder& orderer, Distance::Type type, const HierarchicalClusterNode& root,
                               std::vector<std::string>& ordering) {
    const auto shared = sharedProfiles(root);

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
            ProfileLeaf leaf{proxy, profile, {}, std::numeric_limits<int>::max()};
            forEachLeaf(*x, [&leaf](const Node& region) {
                leaf.regions.push_back(region.nodeName);
                leaf.firstId = std::min(leaf.firstId, region.id);
            });
            std::sort(leaf.regions.begin(), leaf.regions.end());
            proxy->nodeName = leaf.regions.front();
            leaves.push_back(std::move(leaf));
            continue;
        }
        pending.push_back({x->right, proxy, true});
        pending.push_back({x->left, proxy, false});
    }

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
    for (const std::string& first : profileOrder) {
        const ProfileLeaf& leaf = leaves[leafNamed.at(first)];
        ordering.insert(ordering.end(), leaf.regions.begin(), leaf.regions.end());
    }
}
